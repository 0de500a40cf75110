// The shared client's network thread winds its transfers down when the process exits, before the
// TLS library's own exit handler frees what those transfers use.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "platform/HttpClient.h"
#include "platform/InputStream.h"
#include "support/TestHttpServer.h"

namespace platform {
namespace {

// A request body that never has bytes: its upload stays in flight until someone closes it. The
// network thread's first touch (setting the wake-up) is reported through `started`; closing it
// writes a line to standard error, which the parent process reads.
class HeldBody : public InputStream {
 public:
  void open() override { status_ = StreamStatus::Open; }
  void close() override {
    status_ = StreamStatus::Closed;
    static const char kLine[] = "held body closed\n";
    (void)!write(STDERR_FILENO, kLine, sizeof kLine - 1);
  }
  StreamStatus streamStatus() const override { return status_; }
  long read(uint8_t*, size_t) override { return 0; }
  bool hasBytesAvailable() const override { return false; }
  void setReadabilityHandler(std::function<void()> handler) override {
    if (handler && !started_.exchange(true)) startedPromise_.set_value();
  }

  std::future<void> started() { return startedPromise_.get_future(); }

 private:
  std::atomic<StreamStatus> status_{StreamStatus::NotOpen};
  std::atomic<bool> started_{false};
  std::promise<void> startedPromise_;
};

void exitWithAnUploadInFlight() {
  // Never torn down: a server closing at exit would end the upload by itself.
  auto* server = new testsupport::TestHttpServer();
  if (!server->start()) std::_Exit(3);
  auto body = std::make_shared<HeldBody>();
  std::future<void> started = body->started();
  HttpRequest request;
  request.url = server->url("/held");
  request.method = "POST";
  request.bodyStream = body;
  auto task = HttpClient::shared()->start(request, nullptr);
  if (started.wait_for(std::chrono::seconds(30)) != std::future_status::ready) std::_Exit(4);
  std::exit(0);
}

TEST(HttpClientShutdownDeathTest, AnUploadInFlightAtExitIsClosedOnTheWayOut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exitWithAnUploadInFlight(), testing::ExitedWithCode(0), "held body closed");
}

}  // namespace
}  // namespace platform
