// Fragment headers without data, taken out of a recorded MP4 by its top-level boxes alone.
#include "audio/recorded_mp4.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A box of `type` with `body`, its size in 32 bits.
std::string box(const std::string& type, const std::string& body = "") {
  const auto size = static_cast<std::uint32_t>(8 + body.size());
  std::string bytes{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                    static_cast<char>(size)};
  return bytes + type + body;
}

std::string repaired(const std::string& file) {
  const std::vector<std::uint8_t> bytes(file.begin(), file.end());
  const auto kept = audio::without_headers_lacking_data(bytes);
  return {kept.begin(), kept.end()};
}

TEST(RecordedMp4, DropsOnlyFragmentHeadersThatNoDataFollows) {
  const std::string head = box("ftyp", "iso6") + box("moov", "track");
  const std::string first = box("moof", "1") + box("mdat", "one");
  const std::string last = box("moof", "2") + box("mdat", "two");
  // A 64-bit size (1, then the size after the type) and a last box of size 0, running to the end.
  const std::string wide_mdat = std::string("\0\0\0\1mdat", 8) + std::string("\0\0\0\0\0\0\0\x13", 8) + "two";
  const std::string open_mdat = std::string("\0\0\0\0mdat", 8) + "two";
  struct Case {
    const char* what;
    std::string recorded;
    std::string expected;
  };
  const Case cases[] = {
      {"the last header written twice", head + first + box("moof", "2") + last, head + first + last},
      {"a header written twice mid-stream", head + box("moof", "1") + first + last, head + first + last},
      {"a header at the very end", head + first + box("moof", "3"), head + first},
      {"a clean recording", head + first + last, head + first + last},
      {"a 64-bit size", head + box("moof", "2") + box("moof", "2") + wide_mdat, head + box("moof", "2") + wide_mdat},
      {"a box running to the end", head + box("moof", "2") + box("moof", "2") + open_mdat,
       head + box("moof", "2") + open_mdat},
  };
  for (const auto& c : cases) EXPECT_EQ(repaired(c.recorded), c.expected) << c.what;
}

TEST(RecordedMp4, LeavesBytesItCannotWalkAsTheyAre) {
  const std::string moof_pair = box("moof", "2") + box("moof", "2");
  const std::string cases[] = {
      "",
      std::string("\1\2\3\4", 4),
      moof_pair + std::string("\0\0\0\4mdat", 8),               // a size below a header's
      moof_pair + std::string("\0\0\1\0mdat", 8) + "short",     // a size past the end
      moof_pair + std::string("\0\0\0\1mdat\0\0", 10),          // a 64-bit size cut short
      moof_pair + box("mdat", "x") + std::string("\0\0\0", 3),  // a trailing partial header
  };
  for (const auto& recorded : cases) EXPECT_EQ(repaired(recorded), recorded) << recorded.size() << " bytes";
}

}  // namespace
