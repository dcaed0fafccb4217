// The library as the application drives it: through the four C functions and the status callback.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ostrel_core_api.h"
#include "support/net_client.h"

namespace {

using ostrel::test::canConnect;
using ostrel::test::freePort;
using ostrel::test::Listener;

// Collects what the core posts, and from which thread.
struct StatusLog {
  // The callback can run on core threads, so every field is read and written only under this
  // mutex.
  std::mutex mutex;
  std::vector<std::string> messages;
  std::vector<std::thread::id> threads;
  std::int64_t lastPort = 0;
};
// A global, because the callback is a plain function pointer with no context argument.
StatusLog statusLog;

// Records the JSON text, the calling thread and the port the core passed back. It returns true for
// every message.
bool recordStatus(std::int64_t port, const char* json) {
  std::lock_guard lock(statusLog.mutex);
  statusLog.messages.emplace_back(json);
  statusLog.threads.push_back(std::this_thread::get_id());
  statusLog.lastPort = port;
  return true;
}

// Handed to setupOnce, pairing the header's API version with recordStatus.
OstrelCoreApi api{OSTREL_CORE_API_VERSION, &recordStatus};
// The core must pass this value back as the first callback argument, as the first test checks.
constexpr std::int64_t kStatusPort = 4242;

std::string status(const char* name) { return std::string(R"({"status":")") + name + "\"}"; }

// Builds a mixed inbound on proxyPort, a "select" selector with only "direct", and a controller on
// controllerPort.
std::string config(std::uint16_t proxyPort, std::uint16_t controllerPort) {
  return R"({"log":{"level":"info"},
    "inbounds":[{"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":)" +
         std::to_string(proxyPort) + R"(}],
    "outbounds":[{"type":"selector","tag":"select","outbounds":["direct"]},{"type":"direct","tag":"direct"}],
    "route":{"final":"select"},
    "experimental":{"clash_api":{"external_controller":"127.0.0.1:)" +
         std::to_string(controllerPort) + R"("}}})";
}

class Lifecycle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setupOnce(&api);
    // Runs once for the whole suite. Every test shares these directories and kStatusPort.
    setup("/tmp/base", "/tmp/working", "/tmp/temp", kStatusPort, 1);
  }
  void SetUp() override { clearLog(); }
  // Every test must end stopped. stop() must answer "" even when the core is already stopped.
  void TearDown() override { EXPECT_STREQ(stop(), ""); }

  static void clearLog() {
    std::lock_guard lock(statusLog.mutex);
    statusLog.messages.clear();
    statusLog.threads.clear();
  }
  static std::vector<std::string> messages() {
    std::lock_guard lock(statusLog.mutex);
    return statusLog.messages;
  }

  // Each test gets two fresh ports from freePort().
  std::uint16_t proxyPort_ = freePort();
  std::uint16_t controllerPort_ = freePort();
};

TEST_F(Lifecycle, StartListensAndStopClosesWithStatusInOrder) {
  ASSERT_STREQ(startWithContent(config(proxyPort_, controllerPort_).c_str(), 1), "");
  EXPECT_TRUE(canConnect(proxyPort_));
  EXPECT_TRUE(canConnect(controllerPort_));
  // Both statuses have already been posted by the time startWithContent returns.
  EXPECT_EQ(messages(), (std::vector{status("Starting"), status("Started")}));

  ASSERT_STREQ(stop(), "");
  EXPECT_FALSE(canConnect(proxyPort_));
  EXPECT_FALSE(canConnect(controllerPort_));
  EXPECT_EQ(messages(), (std::vector{status("Starting"), status("Started"), status("Stopping"), status("Stopped")}));

  std::lock_guard lock(statusLog.mutex);
  EXPECT_EQ(statusLog.lastPort, kStatusPort);
  // No status is posted from the test's own thread.
  for (const auto& thread : statusLog.threads) EXPECT_NE(thread, std::this_thread::get_id());
}

// Each error names where it went wrong: a byte offset for bad JSON, or a field path for a bad
// value. A configuration refused before starting posts no status.
TEST_F(Lifecycle, MalformedConfigurationIsRefusedWithoutStatus) {
  const struct {
    std::string config;
    std::string error;
  } cases[] = {
      {"{\"outbounds\": [}]", "invalid JSON at byte 16"},
      {R"({"outbounds":[{"type":"direct","tag":"d"}],"route":{"final":"nowhere"}})", "route.final: unknown outbound \"nowhere\""},
      {R"({"inbounds":[{"type":"mixed","listen":"127.0.0.1","listen_port":"13566"}]})", "inbounds[0].listen_port: expected an integer"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(std::string(startWithContent(c.config.c_str(), 1)).find(c.error), std::string::npos) << c.config;
  }
  EXPECT_TRUE(messages().empty());
}

// The Listener holds one of the two ports. The error must name which place is busy and say "in
// use". Status goes straight from Starting to Stopped, and the other port must not be left
// listening.
TEST_F(Lifecycle, BusyPortIsAnErrorAndLeavesTheCoreStopped) {
  for (const bool controllerBusy : {false, true}) {
    Listener busy(controllerBusy ? controllerPort_ : proxyPort_);
    ASSERT_GT(busy.port(), 0);
    const std::string error = startWithContent(config(proxyPort_, controllerPort_).c_str(), 1);
    const std::string place = controllerBusy ? "external_controller" : "inbounds[0]";
    EXPECT_NE(error.find(place), std::string::npos) << error;
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    EXPECT_EQ(messages(), (std::vector{status("Starting"), status("Stopped")}));
    EXPECT_FALSE(canConnect(controllerBusy ? proxyPort_ : controllerPort_));  // nothing half-open stays
    // busy is destroyed at the end of each pass, so after the loop both ports are free and a
    // normal start succeeds.
    clearLog();
  }
  EXPECT_STREQ(startWithContent(config(proxyPort_, controllerPort_).c_str(), 1), "");
}

// Starting while running performs a full stop and start, with all four statuses, and releases the
// old proxy port.
TEST_F(Lifecycle, StartWhileStartedRestartsWithTheNewConfiguration) {
  ASSERT_STREQ(startWithContent(config(proxyPort_, controllerPort_).c_str(), 1), "");
  const std::uint16_t newProxyPort = freePort();
  ASSERT_STREQ(startWithContent(config(newProxyPort, controllerPort_).c_str(), 1), "");
  EXPECT_FALSE(canConnect(proxyPort_));
  EXPECT_TRUE(canConnect(newProxyPort));
  EXPECT_EQ(messages(), (std::vector{status("Starting"), status("Started"), status("Stopping"), status("Stopped"),
                                     status("Starting"), status("Started")}));
}

TEST_F(Lifecycle, MalformedRestartKeepsTheRunningCore) {
  ASSERT_STREQ(startWithContent(config(proxyPort_, controllerPort_).c_str(), 1), "");
  // "[]" is rejected. The running core keeps its port and posts no further status.
  EXPECT_STRNE(startWithContent("[]", 1), "");
  EXPECT_TRUE(canConnect(proxyPort_));
  EXPECT_EQ(messages(), (std::vector{status("Starting"), status("Started")}));
}

TEST_F(Lifecycle, StopWhileStoppedAnswersEmptyAndPostsNothing) {
  EXPECT_STREQ(stop(), "");
  EXPECT_STREQ(stop(), "");
  EXPECT_TRUE(messages().empty());
}

TEST_F(Lifecycle, StopEndsOpenRelaysAndTrafficStreams) {
  ASSERT_STREQ(startWithContent(config(proxyPort_, controllerPort_).c_str(), 1), "");
  ostrel::test::Client traffic(controllerPort_);
  traffic.send("GET /traffic HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(controllerPort_) + "\r\n\r\n");
  EXPECT_EQ(traffic.receive().substr(0, 12), "HTTP/1.1 200");
  // The CONNECT target accepts but never sends, so the relay stays open until stop() ends it.
  Listener server;  // accepts from its backlog, never answers
  ostrel::test::Client relay(proxyPort_);
  relay.send("CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(relay.receive().substr(0, 12), "HTTP/1.1 200");

  EXPECT_STREQ(stop(), "");
  EXPECT_TRUE(traffic.closedByPeer());
  EXPECT_TRUE(relay.closedByPeer());
}

TEST_F(Lifecycle, MissingConfigurationTextIsAnError) {
  // A null content pointer is reported as an error, not dereferenced, and posts no status.
  EXPECT_STRNE(startWithContent(nullptr, 1), "");
  EXPECT_TRUE(messages().empty());
}

}  // namespace
