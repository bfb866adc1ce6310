// What a link import makes of the link and the job id before it fetches anything.
#include "ingest/url_names.h"

#include <gtest/gtest.h>

#include "common/http_stream.h"
#include "ingest/ingest.h"

namespace {

TEST(StreamingSites, RefusesTheFiveDomainsAnywhereInTheLinkWithTheirLetterCase) {
  struct Case {
    const char* url;
    bool refused;
  };
  for (const Case& link : std::vector<Case>{
           {"https://www.youtube.com/watch?v=abc", true},
           {"https://youtu.be/abc", true},
           {"https://example.com/file.mp3?from=youtu.be", true},
           {"https://vimeo.com/123", true},
           {"https://www.twitch.tv/videos/1", true},
           {"https://soundcloud.com/artist/track", true},
           {"https://example.com/file.mp3?from=YOUTU.BE", false},
           {"https://example.com/youtube.mp3", false},
           {"https://media.example.org/talk.m4a", false},
       }) {
    EXPECT_EQ(ingest::is_streaming_site_link(link.url), link.refused) << link.url;
  }
}

// The query is cut off first, so the slash and dot in "?token=a/b.c" do not count, but a fragment
// stays: clip.mp4#t=10 keeps its tail and yields no extension. Extensions are lowercased, beyond
// ASCII too, and measured in bytes: "äö" has four and passes, "ÄÖÜ" has six and does not. A bare
// host is its own last segment, so example.org gives "org", while a trailing slash leaves nothing
// and the display name falls back to "download".
TEST(LinkNames, TakeTheExtensionAndDisplayNameFromTheLastSegmentBeforeTheQuery) {
  struct Case {
    const char* url;
    std::optional<std::string> extension;
    std::string display_name;
  };
  for (const Case& link : std::vector<Case>{
           {"https://example.com/media/Talk.MP3?token=a/b.c", "mp3", "Talk.MP3"},
           {"https://example.com/media/recording", std::nullopt, "recording"},
           {"https://example.com/media/archive.tar.gzipped", std::nullopt, "archive.tar.gzipped"},
           {"https://example.com/a/clip.mp4#t=10", std::nullopt, "clip.mp4#t=10"},
           {"https://example.com/a/clip.webm", "webm", "clip.webm"},
           {"https://example.com/podcasts/", std::nullopt, "download"},
           {"https://example.org", "org", "example.org"},
           {"https://example.com/a%20b.wav", "wav", "a%20b.wav"},
           {"https://example.com/name.", std::nullopt, "name."},
           {"https://example.com/Straße.ÄÖ", "äö", "Straße.ÄÖ"},
           {"https://example.com/x.ÄÖÜ", std::nullopt, "x.ÄÖÜ"},  // six bytes
           {"no-slash-at-all.FLAC", "flac", "no-slash-at-all.FLAC"},
       }) {
    EXPECT_EQ(ingest::extension_from_url(link.url), link.extension) << link.url;
    EXPECT_EQ(ingest::filename_from_url(link.url), link.display_name) << link.url;
  }
}

TEST(LinkNames, NameTheFileByTheJobIdsLastComponentAndRefuseOneWithoutAName) {
  EXPECT_EQ(ingest::file_stem_from_job_id("job_lq1x2_ing_abc123").value(), "job_lq1x2_ing_abc123");
  EXPECT_EQ(ingest::file_stem_from_job_id("../../etc/job_1").value(), "job_1");
  EXPECT_EQ(ingest::file_stem_from_job_id("imports/nested/job_2").value(), "job_2");
  // An empty id, a trailing slash and a final "." or ".." all leave no usable file name. They are
  // refused rather than replaced by an invented one.
  for (const char* unusable : {"", "jobs/", ".", "..", "a/.", "a/.."}) {
    const auto stem = ingest::file_stem_from_job_id(unusable);
    ASSERT_FALSE(stem.has_value()) << unusable;
    EXPECT_NE(stem.error().find("unusable job id"), std::string::npos) << stem.error();
  }
}

TEST(LinkNames, StatusTextsCarryTheStandardPhraseOrSayItIsUnknown) {
  EXPECT_EQ(ingest::http_status_error(404), "HTTP 404 Not Found");
  EXPECT_EQ(ingest::http_status_error(503), "HTTP 503 Service Unavailable");
  EXPECT_EQ(ingest::http_status_error(599), "HTTP 599 <unknown status code>");
  EXPECT_EQ(ingest::http_status_error(299), "HTTP 299 <unknown status code>");
}

// The byte counts at which a body arriving in `chunk`-byte pieces sends intermediate events.
std::vector<std::uint64_t> events_for(std::uint64_t body, std::uint64_t chunk) {
  // A new throttle for each simulated download, since it remembers the count at which it last let
  // an event through.
  common::ProgressThrottle throttle;
  std::vector<std::uint64_t> sent;
  for (std::uint64_t count = 0; count < body;) {
    // Capped at the body size, so the last piece may be shorter. due() receives the running total,
    // not the size of the piece.
    count = std::min(body, count + chunk);
    if (throttle.due(count)) sent.push_back(count);
  }
  return sent;
}

TEST(ProgressThrottle, SendsAnEventOnlyAfterMoreThan256KiBSinceTheLastOne) {
  struct Case {
    std::uint64_t body;
    std::uint64_t chunk;
    std::vector<std::uint64_t> events;
  };
  // The distance must exceed 262144, not just reach it. With 16384-byte pieces, 16 of them make
  // exactly 262144 and send nothing; the 17th gives 278528. The next event comes 17 pieces later
  // at 557056, and the remaining 42944 bytes are too few for another. The final done event is not
  // part of these lists.
  for (const Case& download : std::vector<Case>{
           {100000, 16384, {}},
           {600000, 16384, {278528, 557056}},
           {262144, 16384, {}},
           {262145, 262145, {262145}},
           {262145, 1, {262145}},
           {1048576, 524288, {524288, 1048576}},
       }) {
    EXPECT_EQ(events_for(download.body, download.chunk), download.events)
        << download.body << " bytes in chunks of " << download.chunk;
  }
}

}  // namespace
