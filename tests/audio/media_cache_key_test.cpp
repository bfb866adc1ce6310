// The media cache key: SipHash-1-3 of the path text, size and modification time.
#include "audio/media_cache_key.h"

#include <fcntl.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace {

using audio::FileStamp;
using audio::media_cache_key;

// The digest is written out because the next test compares keys only with each other: a change of
// hash, field order or field width would pass there and fail here.
TEST(MediaCacheKey, MatchesTheKnownValueOfAPathSizeAndTime) {
  EXPECT_EQ(media_cache_key("/home/u/Music/interview.mov", FileStamp{987654321, 1712345678, 123456789}),
            "bb28faa0020d54fe");
}

TEST(MediaCacheKey, ChangesWithEachPartAndKeepsTheFormOf16HexDigits) {
  const FileStamp stamp{1000, 1700000000, 5};
  const std::string base = media_cache_key("/a/b.m4a", stamp);
  EXPECT_EQ(base.size(), 16u);
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(media_cache_key("/a/./b.m4a", stamp), base) << "the path text is used as given";
  EXPECT_NE(media_cache_key("/a/b.m4a", FileStamp{1001, 1700000000, 5}), base);
  EXPECT_NE(media_cache_key("/a/b.m4a", FileStamp{1000, 1700000001, 5}), base);
  // One nanosecond is enough to change the key, so a file rewritten within the same second does
  // not keep its old one.
  EXPECT_NE(media_cache_key("/a/b.m4a", FileStamp{1000, 1700000000, 6}), base);
  // The same input gives the same key again, so no random seed or call count takes part.
  EXPECT_EQ(media_cache_key("/a/b.m4a", stamp), base);
}

TEST(MediaCacheKey, TakesNanosecondsFromTheFileAndZeroBefore1970) {
  testing_support::TempDir folder;
  const auto path = folder / "f";
  testing_support::write_text(path, "12345");
  // UTIME_OMIT leaves the access time alone; the second entry sets the modification time, the one
  // file_stamp reads.
  const timespec times[2] = {{0, UTIME_OMIT}, {1712345678, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat metadata {};
  ASSERT_EQ(::stat(path.c_str(), &metadata), 0);
  const FileStamp stamp = audio::file_stamp(metadata);
  EXPECT_EQ(stamp.size_bytes, 5u);
  EXPECT_EQ(stamp.modified_secs, 1712345678u);
  EXPECT_EQ(stamp.modified_nanos, 123456789u);

  // One day before 1970. Seconds clamp to zero, and the 500 nanoseconds go with them instead of
  // being kept beside a zero second.
  const timespec early[2] = {{0, UTIME_OMIT}, {-86400, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), early, 0), 0);
  ASSERT_EQ(::stat(path.c_str(), &metadata), 0);
  const FileStamp before_1970 = audio::file_stamp(metadata);
  EXPECT_EQ(before_1970.modified_secs, 0u);
  EXPECT_EQ(before_1970.modified_nanos, 0u);
}

}  // namespace
