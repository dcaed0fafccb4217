// The core with set_system_proxy, driven through its C interface: the desktop points at the inbound while
// it runs, and gets back what it had when the core stops or is killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop_proxy/desktop_proxy.h"
#include "ostrel_core_api.h"
#include "support/desktop_settings.h"
#include "support/net_client.h"

namespace {

using ostrel::desktop_proxy::DesktopProxy;
using ostrel::desktop_proxy::Outcome;
using ostrel::desktop_proxy::stateFileIn;
using ostrel::test::freePort;
using ostrel::test::ThrowAwayDesktop;

// The status callback for the core API, which accepts every message and discards it.
bool ignoreStatus(std::int64_t, const char*) { return true; }
OstrelCoreApi api{OSTREL_CORE_API_VERSION, &ignoreStatus};

// Builds a mixed inbound on the given port with the set_system_proxy flag, plus a direct outbound;
// for port 8080 and true, the inbound reads "listen_port":8080,"set_system_proxy":true.
std::string config(std::uint16_t proxyPort, bool setSystemProxy) {
  return R"({"inbounds":[{"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":)" +
         std::to_string(proxyPort) + R"(,"set_system_proxy":)" + (setSystemProxy ? "true" : "false") + R"(}],
    "outbounds":[{"type":"direct","tag":"direct"}]})";
}

class SystemProxy : public ::testing::Test {
 protected:
  // Seeds the throw-away desktop with a manual proxy and a KDE file with ProxyType=0, so restoring
  // has real values to bring back. Both are snapshotted before the core starts.
  void SetUp() override {
    desktop_.set("org.gnome.system.proxy mode", "'manual'");
    desktop_.set("org.gnome.system.proxy.http host", "'proxy.corp'");
    desktop_.set("org.gnome.system.proxy.http port", "3128");
    desktop_.writeKioslaverc("[Proxy Settings]\nProxyType=0\n");
    before_ = desktop_.gsettingsProxyKeys();
    kdeBefore_ = desktop_.readKioslaverc();
    setupOnce(&api);
    // All three folder arguments are the throw-away folder, which is also where the killed-core
    // test looks for the state file.
    setup(desktop_.folder().c_str(), desktop_.folder().c_str(), desktop_.folder().c_str(), 1, 1);
  }

  void expectPointedAtUs() const {
    const std::string port = std::to_string(port_);
    for (const char* schema : {"http", "https", "socks"}) {
      EXPECT_EQ(desktop_.get(std::string("org.gnome.system.proxy.") + schema + " host"), "'127.0.0.1'");
      EXPECT_EQ(desktop_.get(std::string("org.gnome.system.proxy.") + schema + " port"), port);
    }
    EXPECT_EQ(desktop_.get("org.gnome.system.proxy mode"), "'manual'");
    // On the KDE side, only the SOCKS line with the inbound's port is checked.
    EXPECT_NE(desktop_.readKioslaverc().find("socksProxy=socks://127.0.0.1 " + port + "\n"), std::string::npos);
  }
  void expectAsBefore() const {
    EXPECT_EQ(desktop_.gsettingsProxyKeys(), before_);
    EXPECT_EQ(desktop_.readKioslaverc(), kdeBefore_);
  }

  ThrowAwayDesktop desktop_;
  // A port that was free when the fixture was built, used as the inbound's listen port.
  std::uint16_t port_ = freePort();
  std::map<std::string, std::string> before_;
  std::string kdeBefore_;
};

TEST_F(SystemProxy, PointsTheDesktopWhileRunningAndRestoresOnStop) {
  ASSERT_STREQ(startWithContent(config(port_, true).c_str(), 1), "");
  expectPointedAtUs();
  ASSERT_STREQ(stop(), "");
  expectAsBefore();
}

TEST_F(SystemProxy, LeavesTheDesktopAloneWithoutTheFlag) {
  ASSERT_STREQ(startWithContent(config(port_, false).c_str(), 1), "");
  expectAsBefore();
  ASSERT_STREQ(stop(), "");
}

// OSTREL_GSETTINGS names a tool that does not exist and the KDE file is removed, so neither
// desktop can be changed; the core must start anyway and its inbound must still accept
// connections.
TEST_F(SystemProxy, StartsAnywayOnADesktopWithoutProxySettings) {
  ::setenv("OSTREL_GSETTINGS", (desktop_.folder() + "/no-such-tool").c_str(), 1);
  ::unlink(desktop_.kioslavercPath().c_str());
  EXPECT_STREQ(startWithContent(config(port_, true).c_str(), 1), "");
  EXPECT_TRUE(ostrel::test::canConnect(port_));
  EXPECT_STREQ(stop(), "");
}

// A core killed while connected leaves the state file; what the application runs at its next start
// puts every key back.
TEST_F(SystemProxy, KilledCoreIsRestoredFromItsStateFile) {
  // The pipe carries one byte from the child, 1 when its core started and 0 otherwise, so the
  // parent waits for the start before checking the desktop.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child starts the core and then sleeps in pause() forever, never returning into the test
  // framework; the parent ends it with SIGKILL.
  if (child == 0) {
    const bool started = std::string(startWithContent(config(port_, true).c_str(), 1)).empty();
    const char byte = started ? 1 : 0;
    [[maybe_unused]] const auto written = ::write(ready[1], &byte, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(byte, 1) << "the child's core did not start";
  if (byte == 1) expectPointedAtUs();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // SIGKILL gives the core no chance to clean up, so the desktop still points at the dead inbound.
  expectPointedAtUs();

  // The restore runs in the parent, from the state file that the killed core left in the
  // throw-away folder.
  const auto restored = DesktopProxy(stateFileIn(desktop_.folder())).restore();
  EXPECT_EQ(restored.outcome, Outcome::Done) << restored.message;
  expectAsBefore();
}

}  // namespace
