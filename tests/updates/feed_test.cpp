// The update check against a real HTTP server on the loopback interface.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "support/fake_app.h"
#include "support/loopback_server.h"
#include "updates/updates.h"

namespace {

using testing_support::LoopbackServer;

// The check asks for this path first, and for kSecond only if this one answers 404. It carries the
// full platform key, while kSecond keeps just the part before the dash, so these tests fit a Linux
// x86-64 build only.
constexpr const char* kFirst = "/murmelo/linux-x86_64/latest.json";
constexpr const char* kSecond = "/murmelo/linux/latest.json";

// The base has no trailing slash and ends in the same "/murmelo" that kFirst and kSecond begin
// with. If the two drift apart, the handlers are registered under paths the check does not ask
// for.
updates::FeedSettings feed_at(const std::string& origin, long stall_secs = 30) {
  return {.base_url = origin + "/murmelo", .stall_secs = stall_secs};
}

// The check against the feed at `origin`.
common::Result<common::Json> check_at(const std::string& origin, long stall_secs = 30) {
  // Goes straight to the library with its own settings. Tests that need a server per case use
  // this, because the app of the fixture is given the settings of a single server.
  return updates::check_for_updates(MURMELO_VERSION, feed_at(origin, stall_secs));
}

// Tests going through the app register handlers with serve(), then call start(), then check(). The
// others use only check_at() with local servers and leave these members idle.
class Feed : public ::testing::Test {
 protected:
  // Serves the handlers registered so far; the command finds the feed as start-up registers it.
  void start() {
    // The server is started before base_url() is read, an order the tests with local servers keep
    // as well.
    server.start();
    app.state().manage(std::make_shared<updates::FeedSettings>(feed_at(server.base_url())));
  }
  void serve(const char* path, int status, std::string body = "") {
    // Status and body are captured by value, because serve() has returned and its arguments are
    // gone by the time a request arrives.
    server.server().Get(path, [this, status, body](const httplib::Request&, httplib::Response& response) {
      ++requests;
      response.status = status;
      response.set_content(body, "application/json");
    });
  }
  common::Result<common::Json> check() { return app.invoke("check_for_updates", "{}"); }

  LoopbackServer server;
  // Raised by handlers on the server's threads and read by the test's thread, hence atomic. Only
  // handlers registered through serve() count.
  std::atomic<int> requests{0};
  testing_support::FakeApp app;
};

TEST_F(Feed, A404MovesOnToTheNextAddress) {
  serve(kFirst, 404);
  serve(kSecond, 200, R"({"version":"1.27.0","downloadPath":"murmelo_1.27.0_amd64.deb"})");
  start();
  const auto result = check();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["manifestUrl"], server.base_url() + kSecond);
  // Holds as long as MURMELO_VERSION is lower than 1.27.0.
  EXPECT_EQ((*result)["updateAvailable"], true);
  EXPECT_EQ((*result)["currentVersion"], MURMELO_VERSION);
  // The relative downloadPath is resolved against the directory of the manifest that answered,
  // "linux", and not that of the first address tried.
  EXPECT_EQ((*result)["downloadUrl"], server.base_url() + "/murmelo/linux/murmelo_1.27.0_amd64.deb");
}

TEST_F(Feed, EveryAddressMissingNamesTheLastOne) {
  serve(kFirst, 404);
  serve(kSecond, 404);
  start();
  EXPECT_EQ(check().error(), "update feed not found at " + server.base_url() + kSecond);
}

TEST_F(Feed, AnotherStatusEndsTheCheckAtOnce) {
  serve(kFirst, 500);
  // A check that wrongly went on would succeed here with 9.9.9. The request count of 1 shows that
  // this address was not even asked.
  serve(kSecond, 200, R"({"version":"9.9.9"})");
  start();
  EXPECT_EQ(check().error(), "update check failed with status 500 Internal Server Error");
  EXPECT_EQ(requests.load(), 1);
}

TEST_F(Feed, RedirectsAreFollowed) {
  // Registered directly, since serve() can set a status and a body but no redirect target.
  server.server().Get(kFirst, [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/elsewhere/latest.json");
  });
  serve("/elsewhere/latest.json", 200, R"({"version":"1.26.14"})");
  start();
  const auto result = check();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["updateAvailable"], false);
  // The manifest keeps the address that was asked for, not the one the redirect led to.
  EXPECT_EQ((*result)["manifestUrl"], server.base_url() + kFirst);
}

TEST_F(Feed, BadManifestsAreRefused) {
  struct Case {
    std::string body;
    std::string error;
  };
  // The blank version is a valid string, so it is refused only once its spaces are discounted. The
  // last body is 2 << 20 = 2,097,152 spaces: it is no JSON either, so the expected error shows
  // that the size is judged before the content.
  const Case cases[] = {
      {R"({"version":"1.0","version":"2.0"})", "invalid update manifest: duplicate field `version`"},
      {R"({"version":"   "})", "invalid update manifest: missing version"},
      {std::string(2 << 20, ' '), "invalid update manifest: body too large"},
  };
  for (const auto& c : cases) {
    LoopbackServer local;
    local.server().Get(kFirst, [&](const httplib::Request&, httplib::Response& response) {
      response.set_content(c.body, "application/json");
    });
    local.start();
    EXPECT_EQ(check_at(local.base_url()).error(), c.error);
  }
  LoopbackServer garbage;
  garbage.server().Get(kFirst, [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html>", "text/html");
  });
  garbage.start();
  // Only the prefix is compared, which leaves the parser's own wording free to change.
  const auto error = check_at(garbage.base_url()).error();
  EXPECT_TRUE(error.starts_with("invalid update manifest: ")) << error;
}

TEST_F(Feed, AManifestBodyCutShortIsAnInvalidManifest) {
  // The 2xx head arrived, so the request was sent: what failed is reading the manifest.
  const std::string part = R"({"version":"1.)";
  const std::function<void(httplib::Response&)> cut_bodies[] = {
      [&](httplib::Response& response) {  // shorter than its Content-Length
        // The head promises 14 + 100 = 114 bytes. The first call sends the 14 bytes of `part`; the
        // second comes with offset 14 and returns false, so 100 bytes never arrive.
        response.set_content_provider(part.size() + 100, "application/json",
                                      [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                        if (offset > 0) return false;  // drops the connection
                                        return sink.write(part.data(), part.size());
                                      });
      },
      [&](httplib::Response& response) {  // chunked, without its last chunk
        // There is no length to fall short of here. Returning false without sink.done() leaves out
        // the closing chunk, which is the only sign that the body is incomplete.
        response.set_chunked_content_provider("application/json", [&](std::size_t offset, httplib::DataSink& sink) {
          if (offset > 0) return false;
          return sink.write(part.data(), part.size());
        });
      },
  };
  for (const auto& cut_body : cut_bodies) {
    LoopbackServer local;
    local.server().Get(kFirst, [&](const httplib::Request&, httplib::Response& response) { cut_body(response); });
    local.start();
    const auto result = check_at(local.base_url());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("invalid update manifest: ")) << result.error();
  }
}

TEST_F(Feed, AnErrorHeadDecidesWhateverHappensToItsBody) {
  // A 404 still moves on and a 500 still stops with its status when the body behind them breaks off.
  const auto cut_body = [](int status) {
    return [status](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      // Six of the 100 promised bytes are sent. At offset 6 the condition is false and the
      // connection breaks off.
      response.set_content_provider(100, "text/html", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        return offset == 0 && sink.write("<html>", 6);
      });
    };
  };
  LoopbackServer moving_on;
  moving_on.server().Get(kFirst, cut_body(404));
  moving_on.server().Get(kSecond, [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"version":"1.27.0","downloadPath":"murmelo_1.27.0_amd64.deb"})", "application/json");
  });
  moving_on.start();
  const auto found = check_at(moving_on.base_url());
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ((*found)["manifestUrl"], moving_on.base_url() + kSecond);

  // No handler exists for kSecond, which the server would answer with 404. A check that moved on
  // would therefore report a missing feed instead of status 500.
  LoopbackServer failing;
  failing.server().Get(kFirst, cut_body(500));
  failing.start();
  const auto stopped = check_at(failing.base_url());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "update check failed with status 500 Internal Server Error");
}

TEST_F(Feed, AStalledServerHitsTheLimit) {
  // Silent before its head, the server never answered the request; silent in the body, the manifest
  // could not be read.
  struct Case {
    bool head_first;
    const char* error_start;
  };
  for (const auto& c : {Case{false, "update check failed: "}, Case{true, "invalid update manifest: "}}) {
    LoopbackServer local;
    local.server().Get(kFirst, [&](const httplib::Request&, httplib::Response& response) {
      // The server writes the head only after the handler returns, so sleeping here holds back the
      // whole answer. Four seconds of silence is well beyond the limit of one second passed to
      // check_at() below.
      if (!c.head_first) std::this_thread::sleep_for(std::chrono::seconds(4));
      response.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
        // Six bytes go out behind the head, then the body falls silent, so the limit strikes while
        // the manifest is being read.
        sink.write("{\"vers", 6);
        std::this_thread::sleep_for(std::chrono::seconds(4));
        sink.done();
        return true;
      });
    });
    local.start();
    const auto result = check_at(local.base_url(), 1);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
  }
}

TEST_F(Feed, AnUnreachableServerIsASendFailure) {
  // Nothing may listen on this port, or the test loses its meaning: the connection has to fail
  // before any HTTP answer exists.
  const auto result = check_at("http://127.0.0.1:9");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("update check failed: ")) << result.error();
}

}  // namespace
