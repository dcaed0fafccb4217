// Pointing a throw-away desktop's proxy settings at the local proxy and putting them back, each time
// through a fresh object, as after a crash: only the state file links the two.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "desktop_proxy/desktop_proxy.h"
#include "support/desktop_settings.h"

namespace {

using ostrel::desktop_proxy::DesktopProxy;
using ostrel::desktop_proxy::Outcome;
using ostrel::test::ThrowAwayDesktop;

// A kioslaverc holding a manual proxy (ProxyType=1) plus an unrelated [Other] section. Restoring
// must bring back both.
constexpr const char* kManualKde = R"([Proxy Settings]
ProxyType=1
httpProxy=http://proxy.corp 3128
socksProxy=
NoProxyFor=corp.example

[Other]
keep=this
)";

constexpr const char* kKdeWithoutProxy = "[General]\nsomething=else\n";

// An empty whileDown is skipped. userKeys are laid over the saved gsettings snapshot to form the
// expected result. An empty userKdeLine means kioslaverc must come back byte for byte.
struct Case {
  const char* name;
  std::function<void(const ThrowAwayDesktop&)> before;  // the user's settings before connecting
  std::function<void(const ThrowAwayDesktop&)> whileDown;  // what the user changes after a crash
  std::map<std::string, std::string> userKeys;            // gsettings keys that must keep the user's change
  std::string userKdeLine;                                // a kioslaverc line that must stay
};

class DesktopProxyTest : public ::testing::Test {
 protected:
  std::string stateFile() const { return desktop_.folder() + "/desktop-proxy.json"; }
  ThrowAwayDesktop desktop_;
};

// Each case uses its own ThrowAwayDesktop rather than the fixture's. point() and restore() run on
// separate DesktopProxy objects that share only the state file path.
TEST_F(DesktopProxyTest, PointsEveryKeyThenPutsBackWhatItSaved) {
  const Case cases[] = {
      {"manual proxy set before",
       [](const ThrowAwayDesktop& d) {
         d.set("org.gnome.system.proxy mode", "'manual'");
         d.set("org.gnome.system.proxy.http host", "'proxy.corp'");
         d.set("org.gnome.system.proxy.http port", "3128");
         d.set("org.gnome.system.proxy ignore-hosts", "['corp.example']");
         d.writeKioslaverc(kManualKde);
       },
       {}, {}, {}},
      {"nothing set before",
       [](const ThrowAwayDesktop& d) { d.writeKioslaverc(kKdeWithoutProxy); },
       {}, {}, {}},
      {"user changed keys while we were down",
       [](const ThrowAwayDesktop& d) { d.writeKioslaverc(kManualKde); },
       [](const ThrowAwayDesktop& d) {
         d.set("org.gnome.system.proxy.https host", "'mine.example'");
         std::string text = d.readKioslaverc();
         const std::string ours = "socksProxy=socks://127.0.0.1 13566";
         text.replace(text.find(ours), ours.size(), "socksProxy=socks://mine.example 1080");
         d.writeKioslaverc(text);
       },
       {{"org.gnome.system.proxy.https host", "'mine.example'"}},
       "socksProxy=socks://mine.example 1080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThrowAwayDesktop desktop;
    c.before(desktop);
    const auto gnomeBefore = desktop.gsettingsProxyKeys();
    const std::string kdeBefore = desktop.readKioslaverc();
    const std::string state = desktop.folder() + "/desktop-proxy.json";

    const auto pointed = DesktopProxy(state).point("127.0.0.1", 13566);
    ASSERT_EQ(pointed.outcome, Outcome::Done) << pointed.message;
    EXPECT_EQ(desktop.get("org.gnome.system.proxy mode"), "'manual'");
    for (const char* schema : {"http", "https", "socks"}) {
      EXPECT_EQ(desktop.get(std::string("org.gnome.system.proxy.") + schema + " host"), "'127.0.0.1'");
      EXPECT_EQ(desktop.get(std::string("org.gnome.system.proxy.") + schema + " port"), "13566");
    }
    const std::string ignored = desktop.get("org.gnome.system.proxy ignore-hosts");
    // Each local range must appear in ignore-hosts. Only presence is checked, not order.
    for (const char* local : {"'localhost'", "'127.0.0.0/8'", "'::1'", "'192.168.0.0/16'"})
      EXPECT_NE(ignored.find(local), std::string::npos) << local << " in " << ignored;
    const std::string kde = desktop.readKioslaverc();
    // NoProxyFor is checked only as a prefix, so anything point() appends after the first two
    // entries is allowed.
    for (const char* line : {"ProxyType=1\n", "httpProxy=http://127.0.0.1 13566\n", "httpsProxy=http://127.0.0.1 13566\n",
                             "socksProxy=socks://127.0.0.1 13566\n", "NoProxyFor=localhost,127.0.0.0/8,"})
      EXPECT_NE(kde.find(line), std::string::npos) << line << " in\n" << kde;
    struct stat info {};
    ASSERT_EQ(::stat(state.c_str(), &info), 0);
    // The state file must be readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    if (c.whileDown) c.whileDown(desktop);
    const auto restored = DesktopProxy(state).restore();
    ASSERT_EQ(restored.outcome, Outcome::Done) << restored.message;

    auto expected = gnomeBefore;
    // Keys the user changed after point() keep the user's value. Every other key must match the
    // snapshot taken before point().
    for (const auto& [key, value] : c.userKeys) expected[key] = value;
    EXPECT_EQ(desktop.gsettingsProxyKeys(), expected);
    if (c.userKdeLine.empty()) {
      EXPECT_EQ(desktop.readKioslaverc(), kdeBefore);
    } else {
      const std::string after = desktop.readKioslaverc();
      EXPECT_NE(after.find(c.userKdeLine), std::string::npos) << after;
      // Alongside the user's own socks line, the other lines of the original manual setup and the
      // [Other] section must come back.
      EXPECT_NE(after.find("httpProxy=http://proxy.corp 3128\n"), std::string::npos) << after;
      EXPECT_NE(after.find("[Other]\nkeep=this\n"), std::string::npos) << after;
    }
    // access() fails only when the file is gone, so a full restore must delete the state.
    EXPECT_NE(::access(state.c_str(), F_OK), 0) << "the state is forgotten once all is back";
  }
}

// The second point() runs while state from the first is still on disk. The saved values must stay
// those from before the first point, not the first run's 13566 settings, so restore brings 'auto'
// back.
TEST_F(DesktopProxyTest, LeftOverStateIsPutBackBeforePointingAgain) {
  desktop_.set("org.gnome.system.proxy mode", "'auto'");
  ASSERT_EQ(DesktopProxy(stateFile()).point("127.0.0.1", 13566).outcome, Outcome::Done);
  // The run dies here; the next one points again without restoring first.
  ASSERT_EQ(DesktopProxy(stateFile()).point("127.0.0.1", 14000).outcome, Outcome::Done);
  EXPECT_EQ(desktop_.get("org.gnome.system.proxy.http port"), "14000");
  ASSERT_EQ(DesktopProxy(stateFile()).restore().outcome, Outcome::Done);
  EXPECT_EQ(desktop_.get("org.gnome.system.proxy mode"), "'auto'") << "the first run's saved mode survives";
}

TEST_F(DesktopProxyTest, KdeProgramsAreToldToRereadOnTheSessionBus) {
  const std::string recorder = desktop_.folder() + "/dbus-send";
  const std::string recorded = desktop_.folder() + "/dbus-send.args";
  // The fake dbus-send appends each argument on its own line, so the expected text below is the
  // exact argument list. These environment variables stay set for later tests in the same process.
  std::ofstream(recorder) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >>'" << recorded << "'\n";
  ::chmod(recorder.c_str(), 0700);
  ::setenv("OSTREL_DBUS_SEND", recorder.c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  desktop_.writeKioslaverc(kManualKde);

  ASSERT_EQ(DesktopProxy(stateFile()).point("127.0.0.1", 13566).outcome, Outcome::Done);
  std::ifstream file(recorded);
  std::string args((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args, "--session\n--type=signal\n/KIO/Scheduler\norg.kde.KIO.Scheduler.reparseSlaveConfiguration\nstring:\n");
}

TEST_F(DesktopProxyTest, DesktopWithoutProxySettingsIsNotAvailable) {
  ::setenv("OSTREL_GSETTINGS", (desktop_.folder() + "/no-such-tool").c_str(), 1);
  const auto pointed = DesktopProxy(stateFile()).point("127.0.0.1", 13566);
  EXPECT_EQ(pointed.outcome, Outcome::NotAvailable);
  EXPECT_NE(pointed.message.find("no desktop proxy settings found"), std::string::npos) << pointed.message;
  EXPECT_EQ(DesktopProxy(stateFile()).restore().outcome, Outcome::NotAvailable);
  EXPECT_FALSE(DesktopProxy(stateFile()).hasSavedState()) << "nothing changed, nothing to keep";
}

TEST_F(DesktopProxyTest, FailedRestoreKeepsTheStateForTheNextRun) {
  ASSERT_EQ(DesktopProxy(stateFile()).point("127.0.0.1", 13566).outcome, Outcome::Done);
  ::setenv("OSTREL_GSETTINGS", (desktop_.folder() + "/no-such-tool").c_str(), 1);
  EXPECT_EQ(DesktopProxy(stateFile()).restore().outcome, Outcome::Failed);
  EXPECT_TRUE(DesktopProxy(stateFile()).hasSavedState());
  ::unsetenv("OSTREL_GSETTINGS");
  EXPECT_EQ(DesktopProxy(stateFile()).restore().outcome, Outcome::Done);
  EXPECT_EQ(desktop_.get("org.gnome.system.proxy mode"), "'none'");
}

}  // namespace
