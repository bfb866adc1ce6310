// Link import through the dispatcher against HTTP servers on 127.0.0.1.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "common/json.h"
#include "https_file_server.h"
#include "ingest/ingest.h"
#include "support/fake_app.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

namespace fs = std::filesystem;
using common::Json;
using testing_support::read_text;
using testing_support::write_text;

// A TCP port that listens and never accepts: any connection to it stays in its queue to be counted.
class SilentListener {
 public:
  // Binds to port 0 so that the kernel chooses the port, then reads it back. The backlog of 16 is
  // where unaccepted connections wait until connections() counts them.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 16) != 0) {
      throw std::runtime_error("could not listen on a loopback port");
    }
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }
  // Connections made so far (the kernel completes them without us).
  int connections() const {
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    // Non-blocking mode makes accept return -1 once the queue is empty, which ends the loop
    // instead of hanging the test. Counting also drains the queue, so a later call reports only
    // connections made since this one.
    int count = 0;
    for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0; ++count) ::close(client);
    return count;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Fills a body with bytes that depend on their position, so lost, repeated or swapped pieces show
// up in a comparison. The i * 7 part alone would repeat every 256 bytes; i / 251 shifts it. Byte 0
// is 0, but byte 256 is (1792 + 1) & 0xFF = 1.
std::string pattern_body(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return body;
}

// Gives each test its own data home, a loopback HTTP server with one route per kind of answer, and
// a fake app through which the command is invoked. Every route counts its requests in requests_,
// so a test can prove that a refusal came before any network traffic.
class LinkImport : public ::testing::Test {
 protected:
  // temp_ is declared before data_home_ and so already exists when its path goes into
  // XDG_DATA_HOME. The variable has to be set before the first import, as that is how downloads
  // land inside the temporary folder.
  LinkImport() : data_home_("XDG_DATA_HOME", temp_.path().string()) {
    auto& server = server_.server();
    server.Get("/media/talk.mp3", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      response.set_content(body_, "audio/mpeg");
    });
    server.Get("/stream.WAV", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      // The content provider is called after this handler has returned, so it holds its own shared
      // copy of the body rather than a reference to a local.
      const auto body = std::make_shared<std::string>(body_);
      // Chunked transfer sends no Content-Length, so the client cannot know the total in advance.
      // Pieces are at most 16384 bytes, and done() marks a proper end of the body, unlike a
      // dropped connection.
      response.set_chunked_content_provider("audio/wav", [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        sink.write(body->data() + offset, std::min<std::size_t>(body->size() - offset, 16384));
        return true;
      });
    });
    server.Get("/cut.mp3", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      const auto body = std::make_shared<std::string>(body_);
      // Announces the full 600000 bytes but delivers half. The first call, at offset 0, writes
      // 300000 bytes; the next, at offset 300000, returns false and the client is left with an
      // incomplete body.
      response.set_content_provider(body->size(), "audio/mpeg",
                                    [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset >= body->size() / 2) return false;  // drops the connection
                                      sink.write(body->data() + offset, body->size() / 2);
                                      return true;
                                    });
    });
    server.Get("/empty.ogg", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      response.set_content("", "audio/ogg");
    });
    server.Get("/missing.mp3", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      response.status = 404;
      response.set_content("no such file", "text/plain");
    });
    server.Get("/odd.mp3", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      // 599 has no registered reason phrase, so this route exercises the fallback text for unknown
      // codes.
      response.status = 599;
      response.set_content("odd", "text/plain");
    });
    server.Get("/moved.mp3", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      response.set_redirect(server_.base_url() + "/media/talk.mp3", 302);
    });
    server.Get("/to-ftp.mp3", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      // Points at the silent listener, so any attempt to follow the redirect would leave a
      // connection there to be counted.
      response.set_redirect("ftp://127.0.0.1:" + std::to_string(listener_.port()) + "/talk.mp3", 302);
    });
    server.Get("/to-https.mp3", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      // The handler runs on a server thread while the test thread assigns https_target_, so both
      // sides take the mutex.
      std::lock_guard lock(mutex_);
      response.set_redirect(https_target_, 302);
    });
    server.Get("/to-file.mp3", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      // The target is a file that really exists and can be read, so a refusal cannot be mistaken
      // for a missing file.
      response.set_redirect("file://" + secret_.string(), 302);
    });
    server_.start();
    write_text(secret_, "not for the network");
  }

  // Goes through the app's command dispatch by name instead of calling the import function
  // directly, so argument handling and the shape of the JSON result are covered as well.
  common::Result<Json> import(const std::string& job_id, const std::string& url) {
    return app_.invoke("ingest_url", Json{{"jobId", job_id}, {"url", url}});
  }
  std::string link(const std::string& path) const { return server_.base_url() + path; }
  fs::path downloads() const { return temp_.path() / "Murmelo" / "downloads"; }
  std::vector<std::string> downloaded_files() const {
    std::vector<std::string> names;
    // directory_iterator throws on a missing folder. Returning an empty list lets tests ask for
    // "no files" whether or not the import got as far as creating downloads.
    if (!fs::exists(downloads())) return names;
    for (const auto& entry : fs::directory_iterator(downloads())) names.push_back(entry.path().filename().string());
    return names;
  }
  std::vector<Json> progress() const {
    std::vector<Json> payloads;
    for (const auto& event : app_.events_named("ingest:progress")) payloads.push_back(event.payload);
    return payloads;
  }

  // Members are destroyed in reverse order, and this order relies on it. The app and the server go
  // first, while the body, counter, mutex and listener that the route handlers use are still
  // alive; the environment is restored before the temporary folder goes. Add new members that
  // handlers use above server_.
  testing_support::TempDir temp_;
  testing_support::ScopedEnv data_home_;
  fs::path secret_ = temp_.path() / "secret.txt";
  std::string body_ = pattern_body(600000);
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::string https_target_;  // where /to-https.mp3 sends the client
  SilentListener listener_;
  testing_support::LoopbackServer server_;
  testing_support::FakeApp app_;
};

TEST_F(LinkImport, DownloadsABodyWithALengthIntoDownloadsWithThrottledProgress) {
  const auto result = import("job_abc_ing_123456", link("/media/talk.mp3?token=1"));
  ASSERT_TRUE(result.has_value()) << result.error();
  // The file name joins the job id to the extension from the link's path; the query "?token=1"
  // plays no part in it.
  const fs::path file = downloads() / "job_abc_ing_123456.mp3";
  EXPECT_EQ(common::dump_compact(*result), common::dump_compact(Json{{"localPath", file.string()},
                                                                     {"sourceType", "url"},
                                                                     {"sourceUrl", link("/media/talk.mp3?token=1")},
                                                                     {"displayName", "talk.mp3"}}));
  // The comparison above builds its expected value with the same Json type, so it could not reveal
  // a type that sorts its keys. Checking the first key pins the order separately.
  EXPECT_EQ(result->begin().key(), "localPath") << "keys in the order of the result";
  EXPECT_EQ(read_text(file), body_);
  EXPECT_EQ(downloaded_files(), std::vector<std::string>{"job_abc_ing_123456.mp3"});

  const auto events = progress();
  // At least one intermediate event and the final one. The loop below leaves out the last event,
  // because that one is sent whatever the distance from its predecessor.
  ASSERT_GE(events.size(), 2u);
  std::uint64_t last = 0;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const auto downloaded = events[i]["downloaded"].get<std::uint64_t>();
    // Each intermediate event must lie more than 256 KiB beyond the previous one, the first being
    // measured from 0. A body of 600000 bytes therefore allows at most two of them, since a third
    // would need 3 * 262145 = 786435 bytes.
    EXPECT_GT(downloaded - last, 262144u);
    EXPECT_EQ(events[i]["total"], 600000);
    EXPECT_EQ(events[i]["done"], false);
    EXPECT_EQ(events[i]["jobId"], "job_abc_ing_123456");
    last = downloaded;
  }
  EXPECT_EQ(common::dump_compact(events.back()),
            R"({"jobId":"job_abc_ing_123456","downloaded":600000,"total":600000,"done":true})");
}

TEST_F(LinkImport, ABodyWithoutALengthReportsTotalZeroUntilTheFinalEvent) {
  const auto result = import("job_chunked", link("/stream.WAV"));
  ASSERT_TRUE(result.has_value()) << result.error();
  // The link ends in .WAV but the file in .wav: the extension is lowercased on the way.
  EXPECT_EQ(read_text(downloads() / "job_chunked.wav"), body_);
  const auto events = progress();
  ASSERT_GE(events.size(), 2u);
  // Zero stands for "unknown" while the body is arriving. The final event then reports the number
  // of bytes received as the total.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i]["total"], 0);
  EXPECT_EQ(common::dump_compact(events.back()),
            R"({"jobId":"job_chunked","downloaded":600000,"total":600000,"done":true})");
}

TEST_F(LinkImport, AnEmptyBodyGivesAnEmptyFileAndOneFinalEvent) {
  const auto result = import("job_empty", link("/empty.ogg"));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(fs::file_size(downloads() / "job_empty.ogg"), 0u);
  const auto events = progress();
  // No bytes means nothing for the throttle to report, yet the final event must still be sent so
  // that a listener learns the job is finished.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(common::dump_compact(events[0]), R"({"jobId":"job_empty","downloaded":0,"total":0,"done":true})");
}

TEST_F(LinkImport, AnErrorStatusFailsWithItsPhraseAndLeavesNoFile) {
  struct Case {
    const char* path;
    const char* error;
  };
  for (const Case& answer :
       std::vector<Case>{{"/missing.mp3", "HTTP 404 Not Found"}, {"/odd.mp3", "HTTP 599 <unknown status code>"}}) {
    // Both cases reuse one job id, so a file left behind by either would show in the check after
    // the loop.
    const auto result = import("job_status", link(answer.path));
    ASSERT_FALSE(result.has_value()) << answer.path;
    EXPECT_EQ(result.error(), answer.error);
  }
  // An error answer carries a body too ("no such file"). It must neither be saved as if it were
  // media nor be reported as progress.
  EXPECT_TRUE(downloaded_files().empty());
  EXPECT_TRUE(progress().empty());
}

TEST_F(LinkImport, ABodyCutShortFailsAsANetworkErrorAndRemovesItsPartialFile) {
  const auto result = import("job_cut", link("/cut.mp3"));
  ASSERT_FALSE(result.has_value());
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
  // message is left open because it comes from the transfer layer.
  EXPECT_EQ(result.error().rfind("Network error: ", 0), 0u) << result.error();
  EXPECT_TRUE(downloaded_files().empty());
  // Intermediate events are allowed here: the 300000 bytes that may arrive exceed the 262144-byte
  // threshold. Only a done event would be wrong, as it would announce a file that has been
  // removed.
  for (const auto& event : progress()) EXPECT_EQ(event["done"], false) << "no final event after a failure";
}

TEST_F(LinkImport, FollowsHttpRedirectsButNoneToAnotherScheme) {
  const auto moved = import("job_moved", link("/moved.mp3"));
  ASSERT_TRUE(moved.has_value()) << moved.error();
  EXPECT_EQ(read_text(downloads() / "job_moved.mp3"), body_);
  // The redirect ends at talk.mp3, but both the display name and the saved extension come from the
  // link the user supplied.
  EXPECT_EQ((*moved)["displayName"], "moved.mp3") << "named after the link as given";

  // The first request is plain HTTP and allowed, so these cases show that the scheme limit also
  // holds for redirect targets and not just for the link itself.
  for (const char* path : {"/to-ftp.mp3", "/to-file.mp3"}) {
    const auto refused = import("job_refused", link(path));
    ASSERT_FALSE(refused.has_value()) << path;
    EXPECT_EQ(refused.error().rfind("Network error: ", 0), 0u) << refused.error();
  }
  // An error alone could also come from a failed FTP exchange. An empty queue shows that no
  // connection was even opened.
  EXPECT_EQ(listener_.connections(), 0) << "the ftp server was never contacted";
  EXPECT_FALSE(fs::exists(downloads() / "job_refused.mp3"));
}

TEST_F(LinkImport, FollowsRedirectsBetweenHttpAndHttpsAndChecksTheCertificate) {
  ingest_testing::HttpsFileServer tls;
  ASSERT_TRUE(tls.ready());
  tls.serve_body("/secure/talk.mp3", body_);
  // Sends the client from HTTPS back to the plain HTTP server, the opposite direction to
  // /to-https.mp3.
  tls.serve_redirect("/back.mp3", link("/media/talk.mp3"));
  {
    std::lock_guard lock(mutex_);
    https_target_ = tls.base_url() + "/secure/talk.mp3";
  }

  // This must run before the settings are registered below. At this point nothing makes the
  // self-signed certificate acceptable, so the import has to fail.
  const auto untrusted = import("job_untrusted", tls.base_url() + "/secure/talk.mp3");
  ASSERT_FALSE(untrusted.has_value()) << "a certificate nobody vouches for is refused";
  EXPECT_EQ(untrusted.error().rfind("Network error: ", 0), 0u) << untrusted.error();

  app_.state().manage(std::make_shared<ingest::IngestSettings>(ingest::IngestSettings{.ca_file = tls.certificate()}));
  const auto up = import("job_up", link("/to-https.mp3"));
  ASSERT_TRUE(up.has_value()) << up.error();
  EXPECT_EQ(read_text(downloads() / "job_up.mp3"), body_);
  const auto down = import("job_down", tls.base_url() + "/back.mp3");
  ASSERT_TRUE(down.has_value()) << down.error();
  EXPECT_EQ(read_text(downloads() / "job_down.mp3"), body_);
  // Just job_up and job_down: the refused job_untrusted left no file.
  EXPECT_EQ(downloaded_files().size(), 2u);
}

TEST_F(LinkImport, RefusesOtherSchemesGivenDirectly) {
  // The file link points to a readable file and the ftp link to a listening port, so these two
  // would have something to reach if their scheme were let through.
  for (const std::string& url : {"file://" + secret_.string(), "ftp://127.0.0.1:" + std::to_string(listener_.port()),
                                 std::string("gopher://127.0.0.1/x.mp3")}) {
    const auto refused = import("job_scheme", url);
    ASSERT_FALSE(refused.has_value()) << url;
    EXPECT_EQ(refused.error().rfind("Network error: ", 0), 0u) << refused.error();
  }
  EXPECT_EQ(listener_.connections(), 0);
  EXPECT_TRUE(downloaded_files().empty());
}

TEST_F(LinkImport, RefusesStreamingSitesAndUnusableArgumentsBeforeAnyRequest) {
  struct Case {
    std::string job_id;
    std::string url;
    std::string error;
  };
  const std::string refusal =
      "Streaming sites (YouTube, Vimeo, etc.) aren't supported in v1. Use a direct file URL ending in .mp3, .m4a, "
      ".wav, etc.";
  // The two NUL cases pass an explicit length, because a string built from a plain literal would
  // stop at the NUL. "job\0.mp3" is 8 bytes and "\0/x" is 3.
  for (const Case& call : std::vector<Case>{
           {"job_1", link("/media/talk.mp3?via=youtu.be"), refusal},
           {"job_1", "https://vimeo.com/1", refusal},
           {"jobs/", link("/media/talk.mp3"), "unusable job id \"jobs/\": it names no file"},
           {"..", link("/media/talk.mp3"), "unusable job id \"..\": it names no file"},
           {std::string("job\0.mp3", 8), link("/media/talk.mp3"), "job id contains a NUL byte"},
           {"job_2", link("/media/talk.mp3") + std::string("\0/x", 3), "link contains a NUL byte"},
       }) {
    const auto result = import(call.job_id, call.url);
    ASSERT_FALSE(result.has_value()) << call.url;
    EXPECT_EQ(result.error(), call.error);
  }
  // The first case contains youtu.be only in its query and points at a working route, so a check
  // made after the request would raise this counter.
  EXPECT_EQ(requests_, 0);
  // The downloads folder is absent as well, so the arguments must be checked before anything is
  // created on disk.
  EXPECT_FALSE(fs::exists(downloads())) << "nothing created";

  // The counterpart to the first case: the same link with the name in capitals goes through, which
  // also proves that the route works and that the refusal came from the text of the link.
  const auto capitals = import("job_3", link("/media/talk.mp3?via=YOUTU.BE"));
  EXPECT_TRUE(capitals.has_value()) << "the test respects letter case";
}

TEST_F(LinkImport, AJobIdWithSlashesNamesAFileDirectlyInDownloads) {
  // Only the last component, job_9, is used. Joined as it stands, the id would climb two levels up
  // from downloads and leave the data folder.
  const auto result = import("../../outside/job_9", link("/media/talk.mp3"));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["localPath"], (downloads() / "job_9.mp3").string());
  EXPECT_EQ(downloaded_files(), std::vector<std::string>{"job_9.mp3"});
  // Two levels above downloads is temp_ itself, so this is where an unshortened id would have put
  // its folder.
  EXPECT_FALSE(fs::exists(temp_.path() / "outside"));
}

TEST_F(LinkImport, ReplacesAnExistingFileAndAPlantedLinkWithoutWritingThroughIt) {
  fs::create_directories(downloads());
  write_text(downloads() / "job_old.mp3", "old bytes");
  // A link already sits at the name the download will take. Opening that name for writing would
  // follow it and overwrite secret_, so the import has to replace the directory entry itself.
  fs::create_symlink(secret_, downloads() / "job_link.mp3");

  ASSERT_TRUE(import("job_old", link("/media/talk.mp3")).has_value());
  ASSERT_TRUE(import("job_link", link("/media/talk.mp3")).has_value());

  EXPECT_EQ(read_text(downloads() / "job_old.mp3"), body_);
  // is_symlink looks at the entry without following it, so this shows that a regular file now
  // stands where the link was.
  EXPECT_FALSE(fs::is_symlink(downloads() / "job_link.mp3"));
  EXPECT_EQ(read_text(downloads() / "job_link.mp3"), body_);
  EXPECT_EQ(read_text(secret_), "not for the network") << "the link's target is untouched";
}

}  // namespace
