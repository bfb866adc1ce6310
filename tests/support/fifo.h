#pragma once
// A named pipe (FIFO) for tests of code that must refuse one: a reader that opens it waits for a
// writer for ever. The FIFO can be released, which lets such a waiting reader go on to the end of
// the stream, so a test of a fault never hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

namespace testing_support {

class Fifo {
 public:
  explicit Fifo(std::filesystem::path path);
  ~Fifo();
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Opens and closes the other end: a reader waiting to open it gets in, then sees the end.
  void release() const;

 private:
  std::filesystem::path path_;
};

// Answers what `call` gives. A call still waiting after `limit` fails the test (saying it waited on
// `what`), and `release` is called until the call has come back.
template <class T>
T answer_without_hanging(const std::function<void()>& release, const std::string& what, const std::function<T()>& call,
                         std::chrono::seconds limit = std::chrono::seconds(10)) {
  auto answer = std::async(std::launch::async, call);
  if (answer.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "the call waited on " << what;
    while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) release();
  }
  return answer.get();
}

// The same for a call that may wait on `fifo`.
template <class T>
T answer_without_hanging(const Fifo& fifo, const std::function<T()>& call,
                         std::chrono::seconds limit = std::chrono::seconds(10)) {
  return answer_without_hanging<T>([&fifo] { fifo.release(); }, "the FIFO " + fifo.path().string(), call, limit);
}

}  // namespace testing_support
