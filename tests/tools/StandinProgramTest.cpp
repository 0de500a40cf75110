// Runs the zub-standin program and uploads a metric batch to it through the library's transport.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metrics/ZORDeviceUtil.h"
#include "metrics/ZORMetricsTransport.h"
#include "platform/HttpClient.h"
#include "proto/DeviceMetricsMessage.0.2.pb.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace {

constexpr int kHangGuardMillis = 30000;

// The program as a child process whose standard output the test reads.
class StandinProcess {
 public:
  explicit StandinProcess(const std::vector<std::string>& arguments) {
    // Everything the child needs is made before the fork: it only calls exec then.
    std::string program = std::string(ZUB_BINARY_DIR) + "/tools/standin/zub-standin";
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv{program.data()};
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  ~StandinProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // Reads until the output holds `text`; false when the program ends or the guard runs out.
  bool readUntil(const std::string& text) {
    while (output_.find(text) == std::string::npos) {
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, kHangGuardMillis) <= 0) return false;
      char buffer[4096];
      ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // Asks the program to stop and returns its exit status (-1 when it did not exit normally).
  int terminate() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

TEST(StandinProgramTest, PrintsTheMetricsUrlAndEveryUploadItReceives) {
  StandinProcess standin({"--print-metrics"});
  ASSERT_TRUE(standin.readUntil(" (ZUB_METRICS_URL)\n")) << standin.output();
  const std::string& out = standin.output();
  const size_t start = out.find("metrics: ");
  ASSERT_NE(start, std::string::npos) << out;
  const std::string url = out.substr(start + 9, out.find(" (ZUB_METRICS_URL)") - start - 9);
  EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;

  metrics::MetricBatchMessage batch;
  batch.set_deviceserialnumber("PROGRAM-SERIAL");
  batch.set_devicetype("QX7TRM2PLW8NVB");
  auto* entry = batch.add_metricentry();
  entry->set_timestamp(42);
  entry->set_program("DedeZIDaz");
  entry->set_source("ZubApplication");
  std::string bytes;
  batch.SerializeToString(&bytes);

  auto deviceUtil = std::make_shared<ZORDeviceUtil>();
  deviceUtil->setDeviceType(std::string("QX7TRM2PLW8NVB"));
  auto network = std::make_shared<const ZORNetworkConfiguration>(
      std::make_shared<const std::vector<int>>(std::vector<int>{0}), url, url);
  ZORMetricsTransport transport(
      network, deviceUtil, platform::HttpClient::create({}), [] { return 1; }, [] { return 1; });
  EXPECT_EQ(transport.transmitMetricBatchData(bytes), ZORMetricTransportResultSuccess);

  EXPECT_TRUE(standin.readUntil("source: \"ZubApplication\"")) << standin.output();
  EXPECT_NE(standin.output().find("POST /metricsBatch -> 200"), std::string::npos);
  EXPECT_NE(standin.output().find("deviceSerialNumber: \"PROGRAM-SERIAL\""), std::string::npos);
  EXPECT_EQ(standin.terminate(), 0);
}

// The speech service's recognizer is named on its own line; a recognizer that was asked for and
// cannot be made stops the program at once.
TEST(StandinProgramTest, NamesItsRecognizerOrRefusesToStartWithoutIt) {
  testsupport::TempDir noModel;
  struct Case {
    const char* recognizer;
    bool modelInstalled;
    const char* line;  // nullptr: the program exits with status 1
  };
  const Case cases[] = {
      {"", true, "speech recognition: pocketsphinx ("},
      {"fixed", true, "speech recognition: fixed"},
      {"", false, "speech recognition: fixed"},
      {"pocketsphinx", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.recognizer) + (c.modelInstalled ? " with the model" : " without"));
    testsupport::ScopedEnvironment environment;
    environment.set("ZUB_STANDIN_RECOGNIZER", c.recognizer);
    if (!c.modelInstalled) environment.set("ZUB_POCKETSPHINX_MODEL", noModel.path().string());
    StandinProcess standin({});
    if (c.line) {
      EXPECT_TRUE(standin.readUntil(c.line)) << standin.output();
      EXPECT_EQ(standin.terminate(), 0);
    } else {
      EXPECT_FALSE(standin.readUntil("speech recognition:")) << standin.output();
      EXPECT_EQ(standin.terminate(), 1);
    }
  }
}

}  // namespace
