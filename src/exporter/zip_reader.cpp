/*
 * Reads archives from the back: the end record gives the place of the central directory, the
 * directory gives the list of entries, and an entry's local header gives the start of its data.
 * open does the first two steps and keeps the list; find selects from it, open_entry sets up the
 * state for one entry, read streams it, and close_entry judges the result. Sizes, method and CRC
 * come from the directory, while the local header is used only to confirm the entry and locate its
 * data. find and open_entry close the entry before them, so either may return that entry's
 * failure.
 */
#include "exporter/zip_reader.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "common/files.h"
#include "common/os_error.h"

namespace exporter::zip {

using common::fail;
using common::Result;
using common::Status;

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralEntrySignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kCentralEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kLongestComment = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// A 32-bit size or offset with this value is a marker: the real number stands in the entry's ZIP64
// extra field.
constexpr std::uint32_t kInZip64Field = 0xFFFFFFFF;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
// A bundle's directory holds two entries; this allows a few hundred thousand.
constexpr std::uint64_t kLargestDirectory = 16 << 20;
// Bounds the compressed data held in memory for an entry to 64 KiB at a time.
constexpr std::size_t kInputChunk = 1 << 16;

constexpr std::string_view kDamaged = "not a ZIP archive, or its central directory is damaged";
constexpr std::string_view kSplit = "archives split over several disks are not supported";

// Little-endian fields of a record held in memory; reading past its end yields zeros and marks it.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : bytes_(bytes) {}

  // Builds the value from its last byte down, so the bytes 34 12 give 0x12, then 0x1234. A field
  // that does not fit moves the position to the end and sets the overrun mark, which stays set;
  // callers can therefore read a whole run of fields and check once.
  std::uint64_t take(std::size_t width) {
    if (width > bytes_.size() - std::min(at_, bytes_.size())) {
      overrun_ = true;
      at_ = bytes_.size();
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes_[at_ + i]);
    at_ += width;
    return value;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint64_t u64() { return take(8); }
  // Returns a view into the record, not a copy, so the underlying bytes must outlive it. A count
  // that does not fit yields an empty view, never a shortened one.
  std::string_view bytes(std::size_t count) {
    if (count > bytes_.size() - std::min(at_, bytes_.size())) {
      overrun_ = true;
      at_ = bytes_.size();
      return {};
    }
    const std::string_view part = bytes_.substr(at_, count);
    at_ += count;
    return part;
  }
  void skip(std::size_t count) { (void)bytes(count); }
  std::size_t position() const { return at_; }
  bool overrun() const { return overrun_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool overrun_ = false;
};

// Reads `count` bytes at `offset`; fewer only at the end of the file.
Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  MU_TRY(const std::size_t got, common::read_fully_at(fd, offset, bytes.data(), count));
  bytes.resize(got);
  return bytes;
}

// Serves only the error text for methods that open_entry refuses; the number is printed beside the
// name, so "unknown" still identifies the method.
std::string method_name(std::uint16_t method) {
  switch (method) {
    case 1: return "Shrink";
    case 6: return "Implode";
    case 9: return "Deflate64";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "XZ";
    case 98: return "PPMd";
    case 99: return "AES encryption";
    default: return "unknown";
  }
}

// Where the central directory lies: its offset and size as recorded, and how many bytes stand
// before the archive itself (a self-extracting stub), which every recorded offset leaves out.
struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t prefix = 0;
};

// The end record: the last signature in the file's final 64 KiB that leaves room for its record.
std::optional<std::size_t> find_end_record(std::string_view tail) {
  if (tail.size() < kEndSize) return std::nullopt;
  // Starts at the last position with 22 bytes after it and walks back to 0. For a tail of 100
  // bytes the first position tried is 78. Searching is needed because a comment of unknown length
  // may follow the record.
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (Fields(tail.substr(at, 4)).u32() == kEndSignature) return at;
  }
  return std::nullopt;
}

Result<Directory> read_directory_location(int fd, std::uint64_t file_size) {
  // The end record plus the longest possible comment is 22 + 65535 = 65557 bytes, so a record
  // further from the end cannot be valid. A smaller file is read whole.
  const std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kEndSize + kLongestComment));
  const std::uint64_t tail_start = file_size - tail_size;
  MU_TRY(const std::string tail, read_at(fd, tail_start, tail_size));
  const auto end_at = find_end_record(tail);
  if (!end_at) return fail(std::string(kDamaged));

  Fields end(std::string_view(tail).substr(*end_at, kEndSize));
  end.skip(4);
  const std::uint16_t disk = end.u16();
  const std::uint16_t directory_disk = end.u16();
  end.skip(4);  // entries on this disk and in all
  Directory directory;
  directory.size = end.u32();
  directory.offset = end.u32();
  const std::uint64_t end_record_at = tail_start + *end_at;
  std::uint64_t directory_end = end_record_at;  // where the directory stops: the first end record

  // A ZIP64 archive puts its own end record, and a locator pointing at it, just before the plain one.
  std::string locator_bytes;
  if (end_record_at >= kZip64LocatorSize) {
    MU_TRY(locator_bytes, read_at(fd, end_record_at - kZip64LocatorSize, kZip64LocatorSize));
  }
  // Without a locator the archive is a plain one, and the 32-bit values read above stand. With
  // one, the ZIP64 record replaces both, and its disk numbers are checked instead of the plain
  // record's.
  if (locator_bytes.size() == kZip64LocatorSize && Fields(locator_bytes).u32() == kZip64LocatorSignature) {
    const std::uint64_t locator_at = end_record_at - kZip64LocatorSize;
    if (locator_at < kZip64EndSize) return fail(std::string(kDamaged));
    // The record is looked for directly before the locator, not at the offset the locator holds,
    // since that offset would leave out any bytes in front of the archive.
    const std::uint64_t record_at = locator_at - kZip64EndSize;
    MU_TRY(const std::string record_bytes, read_at(fd, record_at, kZip64EndSize));
    Fields record(record_bytes);
    if (record.u32() != kZip64EndSignature) return fail(std::string(kDamaged));
    record.skip(8 + 2 + 2);  // record size, versions
    const std::uint32_t disk64 = record.u32();
    const std::uint32_t directory_disk64 = record.u32();
    record.skip(16);  // entries on this disk and in all
    directory.size = record.u64();
    directory.offset = record.u64();
    if (record.overrun()) return fail(std::string(kDamaged));
    if (disk64 != 0 || directory_disk64 != 0) return fail(std::string(kSplit));
    directory_end = record_at;
  } else if (disk != 0 || directory_disk != 0) {
    return fail(std::string(kSplit));
  }
  // The size is compared first so that the subtraction in the second test, and those for the
  // prefix, cannot wrap below zero.
  if (directory.size > directory_end || directory.offset > directory_end - directory.size) {
    return fail(std::string(kDamaged));
  }
  // The directory ends where the first end record begins, so any gap between its real and recorded
  // start is the prefix. With the end record at 1000, a size of 100 and a recorded offset of 850,
  // the directory really starts at 900 and the prefix is 50.
  directory.prefix = directory_end - directory.size - directory.offset;
  // open allocates a buffer of this size, so the limit has to hold before it returns there.
  if (directory.size > kLargestDirectory) return fail("the archive's central directory is too large");
  return directory;
}

// Replaces the sizes and the offset recorded as 0xFFFFFFFF by those of the ZIP64 extra field,
// which holds exactly those, in this order.
Status apply_zip64_fields(std::string_view extra, std::uint32_t recorded_compressed,
                          std::uint32_t recorded_uncompressed, std::uint32_t recorded_offset,
                          Reader::CentralEntry& entry) {
  const bool wants_any = recorded_compressed == kInZip64Field || recorded_uncompressed == kInZip64Field ||
                         recorded_offset == kInZip64Field;
  if (!wants_any) return {};
  Fields fields(extra);
  // Walks the extra field's blocks, each an id, a length and that many bytes, until the ZIP64 one
  // turns up. A block longer than what remains sets the overrun mark and ends the walk.
  while (!fields.overrun() && fields.position() + 4 <= extra.size()) {
    const std::uint16_t id = fields.u16();
    const std::uint16_t length = fields.u16();
    Fields data(fields.bytes(length));
    if (id != kZip64ExtraId) continue;
    // Uncompressed comes before compressed here, unlike in the parameter list. Only marked values
    // are present: if just the compressed size is marked, the first 8 bytes are that size. Reading
    // an unmarked value would shift the ones after it.
    if (recorded_uncompressed == kInZip64Field) entry.uncompressed_size = data.u64();
    if (recorded_compressed == kInZip64Field) entry.compressed_size = data.u64();
    if (recorded_offset == kInZip64Field) entry.local_header = data.u64();
    if (data.overrun()) break;
    return {};
  }
  return fail("an entry's ZIP64 sizes are missing");
}

Result<std::vector<Reader::CentralEntry>> read_entries(std::string_view directory, std::uint64_t prefix) {
  std::vector<Reader::CentralEntry> entries;
  Fields fields(directory);
  while (fields.position() < directory.size()) {
    // Taking the fixed part as its own record leaves the outer position at the name, which is
    // followed by the extra field and the comment.
    Fields fixed(fields.bytes(kCentralEntrySize));
    if (fields.overrun() || fixed.u32() != kCentralEntrySignature) return fail(std::string(kDamaged));
    Reader::CentralEntry entry;
    fixed.skip(4);  // versions
    entry.flags = fixed.u16();
    entry.method = fixed.u16();
    fixed.skip(4);  // time and date
    entry.crc = fixed.u32();
    const std::uint32_t compressed = fixed.u32();
    const std::uint32_t uncompressed = fixed.u32();
    const std::uint16_t name_length = fixed.u16();
    const std::uint16_t extra_length = fixed.u16();
    const std::uint16_t comment_length = fixed.u16();
    fixed.skip(2 + 2 + 4);  // disk, internal and external attributes
    const std::uint32_t offset = fixed.u32();
    entry.compressed_size = compressed;
    entry.uncompressed_size = uncompressed;
    entry.local_header = offset;
    entry.name = std::string(fields.bytes(name_length));
    const std::string_view extra = fields.bytes(extra_length);
    fields.skip(comment_length);
    // One check covers the name, the extra field and the comment, because the overrun mark stays
    // set once a length ran past the directory.
    if (fields.overrun()) return fail(std::string(kDamaged));
    MU_CHECK(apply_zip64_fields(extra, compressed, uncompressed, offset, entry));
    // Must follow the ZIP64 step, which overwrites the offset with the recorded one. From here on
    // the value is a true position in the file.
    entry.local_header += prefix;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

// The entry being read: where its data is, how much is left, and the inflater for a Deflate entry.
struct Reader::OpenEntry {
  std::uint64_t next_input = 0;  // file offset of the entry data not read yet
  std::uint64_t input_left = 0;
  std::uint64_t output_left = 0;  // what the entry may still yield
  std::uint32_t expected_crc = 0;
  std::uint32_t crc = 0;
  bool deflated = false;
  // Set only after inflateInit2 succeeded, so the destructor never ends a stream that was not
  // started.
  bool inflater_ready = false;
  bool stream_ended = false;  // the Deflate stream's last block was read
  bool read_to_end = false;
  // zlib's internal state points back at this struct, so it must not change address once
  // initialised; the entry therefore lives on the heap and only its pointer moves.
  z_stream stream{};
  // Holds the bytes that stream.next_in points into, so it may be replaced only once avail_in is
  // 0.
  std::string input;

  ~OpenEntry() {
    if (inflater_ready) inflateEnd(&stream);
  }
};

Reader::Reader(common::Fd file, std::uint64_t file_size, std::vector<CentralEntry> entries)
    : file_(std::move(file)), file_size_(file_size), entries_(std::move(entries)) {}

// Defined here, where OpenEntry is complete, because the unique_ptr to it cannot be destroyed with
// the type merely declared.
Reader::~Reader() = default;

// Moving the vector hands over its buffer, so selected_ still points at the same entry, now owned
// by the new Reader. The old one is left with nothing selected.
Reader::Reader(Reader&& other) noexcept
    : file_(std::move(other.file_)),
      file_size_(other.file_size_),
      entries_(std::move(other.entries_)),
      selected_(std::exchange(other.selected_, nullptr)),
      open_(std::move(other.open_)) {}

Result<Reader> Reader::open(const std::filesystem::path& path) {
  common::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return fail(common::os_error_text(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail(common::os_error_text(errno));
  const auto file_size = static_cast<std::uint64_t>(info.st_size);
  MU_TRY(const Directory directory, read_directory_location(file.fd, file_size));
  MU_TRY(const std::string bytes,
         read_at(file.fd, directory.prefix + directory.offset, static_cast<std::size_t>(directory.size)));
  // A short read means that the file ended before the directory did, for instance because it
  // shrank after its size was taken.
  if (bytes.size() != directory.size) return fail(std::string(kDamaged));
  MU_TRY(std::vector<CentralEntry> entries, read_entries(bytes, directory.prefix));
  return Reader(std::move(file), file_size, std::move(entries));
}

Status Reader::find(std::string_view name) {
  MU_CHECK(close_entry());
  // Cleared before the search, so that after a failed find open_entry reports that nothing is
  // selected instead of opening the earlier entry. With duplicate names the first in the directory
  // wins.
  selected_ = nullptr;
  for (const CentralEntry& entry : entries_) {
    if (entry.name == name) {
      selected_ = &entry;
      return {};
    }
  }
  return fail("file not found in archive");
}

Result<EntryInfo> Reader::open_entry() {
  MU_CHECK(close_entry());
  if (selected_ == nullptr) return fail("no entry selected");
  const CentralEntry& entry = *selected_;
  if ((entry.flags & 1U) != 0) return fail("entry is encrypted");
  if (entry.method != kStored && entry.method != kDeflated) {
    return fail("unsupported compression method " + std::to_string(entry.method) + " (" + method_name(entry.method) +
                "): only stored and Deflate-compressed entries are read");
  }
  // Stored data is copied byte for byte, so the sizes must agree; copy_stored relies on this when
  // it takes its count from the output still due.
  if (entry.method == kStored && entry.compressed_size != entry.uncompressed_size) {
    return fail("a stored entry declares two different sizes");
  }

  MU_TRY(const std::string header_bytes, read_at(file_.fd, entry.local_header, kLocalHeaderSize));
  Fields header(header_bytes);
  if (header_bytes.size() != kLocalHeaderSize || header.u32() != kLocalHeaderSignature) {
    return fail("entry header damaged");
  }
  header.skip(2 + 2);  // version, flags
  if (header.u16() != entry.method) return fail("entry header damaged");
  header.skip(4 + 4 + 4 + 4);  // time and date, CRC-32 and sizes: the directory's count
  // The name and extra lengths are taken from the local header because its extra field may differ
  // in length from the directory's. A header at 0 with an 8-byte name and no extra field puts the
  // data at 0 + 30 + 8 = 38. The two reads may run in either order, as the sum is the same.
  const std::uint64_t data_start = entry.local_header + kLocalHeaderSize + header.u16() + header.u16();
  // The start is checked first so that the subtraction cannot wrap; a sum of start and size could
  // overflow with a 64-bit size.
  if (data_start > file_size_ || entry.compressed_size > file_size_ - data_start) {
    return fail("entry data runs past the end of the archive");
  }

  auto opened = std::make_unique<OpenEntry>();
  opened->next_input = data_start;
  opened->input_left = entry.compressed_size;
  opened->output_left = entry.uncompressed_size;
  opened->expected_crc = entry.crc;
  opened->crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  opened->deflated = entry.method == kDeflated;
  if (opened->deflated) {
    // Negative window bits select a raw Deflate stream, as ZIP entries carry no zlib header or
    // checksum. That is why the CRC is computed separately in read.
    if (inflateInit2(&opened->stream, -MAX_WBITS) != Z_OK) return fail("out of memory");
    opened->inflater_ready = true;
  }
  open_ = std::move(opened);
  return EntryInfo{entry.uncompressed_size};
}

namespace {

// Reads the next chunk of compressed data into `entry.input`.
Status refill(int fd, Reader::OpenEntry& entry) {
  // inflate_some calls this only with input left, so at least one byte is wanted. The position and
  // the remainder advance only after a full read.
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(entry.input_left, kInputChunk));
  MU_TRY(entry.input, read_at(fd, entry.next_input, wanted));
  if (entry.input.size() != wanted) return fail("unexpected end of the archive");
  entry.next_input += wanted;
  entry.input_left -= wanted;
  entry.stream.next_in = reinterpret_cast<Bytef*>(entry.input.data());
  entry.stream.avail_in = static_cast<uInt>(entry.input.size());
  return {};
}

// Returns as soon as some output exists, even if the buffer is not full. A result of 0 thus means
// that the stream has ended, provided that capacity is above 0.
Result<std::size_t> inflate_some(int fd, Reader::OpenEntry& entry, char* buffer, std::size_t capacity) {
  entry.stream.next_out = reinterpret_cast<Bytef*>(buffer);
  entry.stream.avail_out = static_cast<uInt>(capacity);
  // One inflate call may consume input and yield nothing, for example within a block header, so
  // the loop goes on until a byte comes out or the stream ends.
  while (entry.stream.avail_out == capacity && !entry.stream_ended) {
    if (entry.stream.avail_in == 0) {
      if (entry.input_left == 0) return fail("truncated deflate stream");
      MU_CHECK(refill(fd, entry));
    }
    const int status = inflate(&entry.stream, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      entry.stream_ended = true;
    } else if (status == Z_DATA_ERROR || status == Z_NEED_DICT) {
      return fail("corrupt deflate stream");
    } else if (status == Z_MEM_ERROR) {
      return fail("out of memory");
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      return fail("corrupt deflate stream");
    }
  }
  return capacity - entry.stream.avail_out;
}

Result<std::size_t> copy_stored(int fd, Reader::OpenEntry& entry, char* buffer, std::size_t capacity) {
  MU_TRY(const std::string bytes, read_at(fd, entry.next_input, capacity));
  if (bytes.size() != capacity) return fail("unexpected end of the archive");
  std::copy(bytes.begin(), bytes.end(), buffer);
  entry.next_input += capacity;
  entry.input_left -= capacity;
  return capacity;
}

// After the declared size was inflated: whether the stream also ends there.
Result<bool> stream_ends_here(int fd, Reader::OpenEntry& entry) {
  char probe = 0;
  // The last block's end may not have been consumed when the declared size was reached. Asking for
  // one more byte makes zlib read on: no byte and an ended stream means that the sizes agree,
  // while a byte means that the data goes on.
  MU_TRY(const std::size_t more, inflate_some(fd, entry, &probe, 1));
  return more == 0 && entry.stream_ended;
}

}  // namespace

Result<std::size_t> Reader::read(char* buffer, std::size_t capacity) {
  if (!open_) return fail("no entry is open");
  OpenEntry& entry = *open_;
  // Capping at the output still due enforces the declared size. The 1 GiB limit keeps the count
  // within zlib's 32-bit lengths.
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>({capacity, entry.output_left, 1U << 30}));
  if (wanted == 0) {
    entry.read_to_end = true;
    return 0;
  }
  std::size_t got = 0;
  if (entry.deflated) {
    MU_TRY(got, inflate_some(file_.fd, entry, buffer, wanted));
  } else {
    MU_TRY(got, copy_stored(file_.fd, entry, buffer, wanted));
  }
  // A Deflate stream may end before the declared size is reached; the CRC check in close_entry
  // then decides whether the data was whole.
  if (got == 0) entry.read_to_end = true;
  entry.output_left -= got;
  entry.crc =
      static_cast<std::uint32_t>(crc32(entry.crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(got)));
  return got;
}

Status Reader::close_entry() {
  if (!open_) return {};
  // Taking the entry out first means that it is closed whichever check fails, and that a second
  // call succeeds with nothing to do.
  const std::unique_ptr<OpenEntry> entry = std::move(open_);
  // An entry abandoned early has only a partial CRC, so nothing is checked. The mark is set by a
  // read that returns 0, so a caller must read until then to have the data verified.
  if (!entry->read_to_end) return {};
  if (entry->crc != entry->expected_crc) return fail("CRC-32 mismatch");
  if (entry->deflated && !entry->stream_ended) {
    MU_TRY(const bool ends, stream_ends_here(file_.fd, *entry));
    if (!ends) return fail("entry inflates beyond its declared size");
  }
  return {};
}

}  // namespace exporter::zip
