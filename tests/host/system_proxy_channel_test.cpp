/*
 * Drives the app delegate's setSystemProxy method channel end to end against fake networksetup and
 * osascript scripts, which are chosen through environment variables and share one temporary state
 * directory. Each test writes control files there: services holds the listing, fail and
 * fail-privileged hold command names to fail, and deny refuses the password prompt. It then calls
 * the channel and blocks for the reply, and reads calls.log to learn which commands ran, plainly
 * or through the script runner. Printed progress is captured from stdout and compared as well.
 */
#include "app_delegate.h"
#include "captured_output.h"
#include "engine/method_channel.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>
#include <string>
#include <vector>

namespace {
using Command = std::vector<std::string>; // "admin" first when it ran through the script runner
using Commands = std::vector<Command>;

// The listing's leading note line; the cases below show that a name starting with an asterisk is
// skipped when a service is picked.
const QByteArray kNote = "An asterisk (*) denotes that a network service is disabled.\n";

// The well-formed argument map; isOpen true switches the three proxies on at this host and port,
// false switches them off.
QVariantMap request(bool isOpen) { return {{"host", "127.0.0.1"}, {"port", 13566}, {"isOpen", isOpen}}; }

// The host's delegate against the fake network tools of tests/host/fakes, which record every call.
class SystemProxyChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fakes keep every file in this directory, so nothing later can be checked without it.
        ASSERT_TRUE(state_.isValid());
        qputenv("OSTREL_NETWORKSETUP", FAKE_TOOLS_DIR "/networksetup");
        qputenv("OSTREL_OSASCRIPT", FAKE_TOOLS_DIR "/osascript");
        qputenv("FAKE_TOOL_STATE", state_.path().toUtf8());
        // The default listing names Ethernet before Wi-Fi, so tests that keep it show that Wi-Fi
        // is preferred regardless of order.
        write("services", kNote + "Ethernet\nWi-Fi\n");
        // The delegate is built and launched only after the variables point at the fakes; the last
        // test shows that a reply without a delegate is false.
        delegate_ = std::make_unique<AppDelegate>(nullptr);
        delegate_->applicationDidFinishLaunching();
    }
    // The variables are process-wide and are cleared for the next test; QTemporaryDir removes the
    // state directory with the fixture.
    void TearDown() override {
        qunsetenv("OSTREL_NETWORKSETUP");
        qunsetenv("OSTREL_OSASCRIPT");
        qunsetenv("FAKE_TOOL_STATE");
    }

    // Truncation lets a test rewrite a control file midway and have only the new content count.
    void write(const QString &name, const QByteArray &content) {
        QFile file(QDir(state_.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    void remove(const QString &name) { QFile::remove(QDir(state_.path()).filePath(name)); }

    static MethodResult call(const QString &method, const QVariant &arguments) {
        // A fresh channel on the name the delegate answers; waitFor blocks on the coroutine until
        // the reply comes back.
        const MethodChannel channel(QStringLiteral("com.brenvale.system_proxy"));
        return QCoro::waitFor(channel.invokeMethod(method, arguments));
    }
    // Calls setSystemProxy and answers its boolean reply (false also for an error reply, which fails the test).
    static bool setSystemProxy(const QVariant &arguments) {
        const MethodResult reply = call(QStringLiteral("setSystemProxy"), arguments);
        EXPECT_TRUE(reply.isSuccess()) << reply.code.toStdString() << ": " << reply.message.toStdString();
        EXPECT_EQ(reply.value.typeId(), QMetaType::Bool);
        return reply.value.toBool();
    }

    // Every call the fake network tool saw, the service listing included, then forgets them.
    Commands allCalls() {
        Commands seen;
        QFile log(QDir(state_.path()).filePath("calls.log"));
        if (!log.open(QIODevice::ReadOnly)) return seen;
        // Records are separated by byte 0x1E; chopped(1) drops each record's final byte before its
        // arguments are split on 0x1F.
        for (const QByteArray &record : log.readAll().split('\x1e')) {
            if (record.isEmpty()) continue;
            Command command;
            for (const QByteArray &argument : record.chopped(1).split('\x1f')) command.push_back(argument.toStdString());
            seen.push_back(command);
        }
        // Deleting the log makes the next read return only the calls made after this one.
        log.remove();
        return seen;
    }
    // The configuring commands, without the service listing.
    Commands commands() {
        Commands configuring;
        // Every setSystemProxy call lists the services first, so the listing is filtered out to
        // leave only the configuring commands.
        for (Command &command : allCalls())
            if (command != Command{"-listallnetworkservices"}) configuring.push_back(std::move(command));
        return configuring;
    }

    QTemporaryDir state_;
    std::unique_ptr<AppDelegate> delegate_;
};

// Off runs no address commands, only the three state commands in the order SOCKS, HTTP, HTTPS,
// after the listing.
TEST_F(SystemProxyChannelTest, SwitchingOffRunsTheThreeStateCommandsOnTheActiveService) {
    write("services", kNote + "Wi-Fi\n");
    EXPECT_TRUE(setSystemProxy(request(false)));
    EXPECT_EQ(allCalls(), (Commands{{"-listallnetworkservices"},
                                    {"-setsocksfirewallproxystate", "Wi-Fi", "off"},
                                    {"-setwebproxystate", "Wi-Fi", "off"},
                                    {"-setsecurewebproxystate", "Wi-Fi", "off"}}));
}

// On sets each proxy's address and then enables it, in the order HTTP, HTTPS, SOCKS, on Wi-Fi from
// the default listing.
TEST_F(SystemProxyChannelTest, SwitchingOnSetsAndEnablesEachProxyInOrderAndSaysSo) {
    CapturedOutput out(stdout);
    EXPECT_TRUE(setSystemProxy(request(true)));
    EXPECT_EQ(out.finish(), "Active interface: Wi-Fi\n"
                            "Configuring proxy for interface: Wi-Fi, isOpen=true\n"
                            "HTTP set=true on=true\n"
                            "HTTPS set=true on=true\n"
                            "SOCKS set=true on=true\n"
                            "configureSystemProxy result: true\n"
                            "setSystemProxy: true\n");
    EXPECT_EQ(commands(), (Commands{{"-setwebproxy", "Wi-Fi", "127.0.0.1", "13566"},
                                    {"-setwebproxystate", "Wi-Fi", "on"},
                                    {"-setsecurewebproxy", "Wi-Fi", "127.0.0.1", "13566"},
                                    {"-setsecurewebproxystate", "Wi-Fi", "on"},
                                    {"-setsocksfirewallproxy", "Wi-Fi", "127.0.0.1", "13566"},
                                    {"-setsocksfirewallproxystate", "Wi-Fi", "on"}}));
}

// A starred Wi-Fi falls to Ethernet; neither name falls back to the first listed service; spaces
// and CR around a name are trimmed; only starred or no services give nil; bytes that are not UTF-8
// fail the whole listing even with Wi-Fi present.
TEST_F(SystemProxyChannelTest, PicksWiFiThenEthernetThenTheFirstEnabledService) {
    const struct {
        QByteArray services;
        std::string chosen; // "" for none
        std::string line;
    } cases[] = {
        {"Ethernet\nWi-Fi\n", "Wi-Fi", "Active interface: Wi-Fi"},
        {kNote + "*Wi-Fi\nEthernet\n", "Ethernet", "Active interface: Ethernet"},
        {kNote + "USB 10/100 LAN\nThunderbolt Bridge\n", "USB 10/100 LAN",
         "Active interface fallback: USB 10/100 LAN"},
        {"  Wi-Fi \r\n\n", "Wi-Fi", "Active interface: Wi-Fi"},
        {"*Ethernet\n" + kNote, "", "Active interface fallback: nil\n无法获取网络接口"},
        {"", "", "Active interface fallback: nil\n无法获取网络接口"},
        {"Wi-Fi\n\xff\xfe\n", "", "无法获取网络接口"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.services.toStdString());
        write("services", c.services);
        CapturedOutput out(stdout);
        const bool result = setSystemProxy(request(false));
        const std::string printed = out.finish();
        // Only the expected line or lines and the newline after them are compared, since the
        // output that follows differs between cases.
        EXPECT_EQ(printed.substr(0, c.line.size() + 1), c.line + "\n");
        if (c.chosen.empty()) {
            EXPECT_FALSE(result);
            EXPECT_EQ(commands(), Commands{});
        } else {
            EXPECT_TRUE(result);
            const Commands ran = commands();
            // Switching off runs the three state commands, and each must name the chosen service
            // as its first argument.
            ASSERT_EQ(ran.size(), 3U);
            for (const Command &command : ran) EXPECT_EQ(command[1], c.chosen);
        }
    }
}

// Only -setwebproxystate fails, so only it is run again under admin, right after the plain
// attempt; the reply stays true because the retry succeeds.
TEST_F(SystemProxyChannelTest, OnlyAFailedCommandIsRetriedWithAdministratorRights) {
    write("fail", "-setwebproxystate");
    EXPECT_TRUE(setSystemProxy(request(false)));
    EXPECT_EQ(commands(), (Commands{{"-setsocksfirewallproxystate", "Wi-Fi", "off"},
                                    {"-setwebproxystate", "Wi-Fi", "off"},
                                    {"admin", "-setwebproxystate", "Wi-Fi", "off"},
                                    {"-setsecurewebproxystate", "Wi-Fi", "off"}}));

    // When the retry fails as well, the other commands still run and the reply is false.
    write("fail-privileged", "-setwebproxystate");
    CapturedOutput out(stdout);
    EXPECT_FALSE(setSystemProxy(request(false)));
    // The summary line reports each proxy's outcome; only HTTP failed, because its plain attempt
    // and its retry both failed.
    EXPECT_NE(out.finish().find("Disable states -> SOCKS=true HTTP=false HTTPS=true\n"), std::string::npos);
    // Four commands: the three plain ones plus the one failed retry; the other commands ran
    // despite HTTP's failure.
    EXPECT_EQ(commands().size(), 4U);

    // A user who cancels the password prompt fails each command that needed it.
    remove("fail-privileged");
    // Two names in one file fail both commands; with deny present their retries are refused, so
    // HTTP's address and SOCKS's enabling fail while every other step succeeds.
    write("fail", "-setwebproxy -setsocksfirewallproxystate");
    write("deny", "");
    CapturedOutput on(stdout);
    EXPECT_FALSE(setSystemProxy(request(true)));
    const std::string printed = on.finish();
    EXPECT_NE(printed.find("HTTP set=false on=true\nHTTPS set=true on=true\nSOCKS set=true on=false\n"
                           "configureSystemProxy result: false\n"),
              std::string::npos);
}

// The name is packed with quotes, backslashes, substitutions and separators. Every command fails,
// so each of the six is retried, giving 12 records in pairs. Each retry must carry exactly the
// arguments of its plain attempt, and the marker files would appear if any substitution were run
// by a shell.
TEST_F(SystemProxyChannelTest, AServiceNameReachesTheToolAsOneUnchangedArgumentOnBothPaths) {
    const std::string name = R"(Wi "Fi" 'x' $(touch $FAKE_TOOL_STATE/pwned) `touch $FAKE_TOOL_STATE/pwned2` \ \\n \" ${HOME} ; rm -rf nothing & |)";
    write("services", kNote + QByteArray::fromStdString(name) + "\n");
    write("fail", "-setwebproxy -setwebproxystate -setsecurewebproxy -setsecurewebproxystate "
                  "-setsocksfirewallproxy -setsocksfirewallproxystate");
    EXPECT_TRUE(setSystemProxy(request(true)));
    const Commands ran = commands();
    ASSERT_EQ(ran.size(), 12U);
    for (size_t i = 0; i < ran.size(); i += 2) {
        Command privileged = ran[i + 1];
        ASSERT_EQ(privileged.front(), "admin");
        privileged.erase(privileged.begin());
        EXPECT_EQ(privileged, ran[i]);
        EXPECT_EQ(ran[i][1], name);
    }
    EXPECT_FALSE(QFile::exists(QDir(state_.path()).filePath("pwned")));
    EXPECT_FALSE(QFile::exists(QDir(state_.path()).filePath("pwned2")));
}

// Each case breaks one rule: missing isOpen, isOpen as text, port as text, missing host, host as a
// number, a list in place of a map, and no arguments. Each gets the same error without details,
// and not even the listing runs.
TEST_F(SystemProxyChannelTest, MistypedArgumentsGetTheErrorReplyAndRunNothing) {
    const QVariant cases[] = {
        QVariantMap{{"host", "127.0.0.1"}, {"port", 13566}},
        QVariantMap{{"host", "127.0.0.1"}, {"port", 13566}, {"isOpen", "false"}},
        QVariantMap{{"host", "127.0.0.1"}, {"port", "13566"}, {"isOpen", false}},
        QVariantMap{{"port", 13566}, {"isOpen", false}},
        QVariantMap{{"host", 127}, {"port", 13566}, {"isOpen", false}},
        QVariantList{"127.0.0.1", 13566, false},
        QVariant(),
    };
    for (const QVariant &arguments : cases) {
        SCOPED_TRACE(QJsonDocument::fromVariant(QVariantList{arguments}).toJson(QJsonDocument::Compact).toStdString());
        const MethodResult reply = call(QStringLiteral("setSystemProxy"), arguments);
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.code, "INVALID_ARGUMENTS");
        EXPECT_EQ(reply.message, "Expected host and port");
        EXPECT_FALSE(reply.details.isValid());
    }
    EXPECT_EQ(allCalls(), Commands{});
}

TEST_F(SystemProxyChannelTest, AnotherMethodIsNotImplemented) {
    // Method names match exactly, letter case included.
    EXPECT_TRUE(call(QStringLiteral("clearSystemProxy"), request(false)).isNotImplemented());
    EXPECT_TRUE(call(QStringLiteral("setsystemproxy"), request(false)).isNotImplemented());
    EXPECT_EQ(allCalls(), Commands{});
}

TEST_F(SystemProxyChannelTest, WithoutTheToolOrTheDelegateTheReplyIsFalseAtOnce) {
    // A missing tool fails at the listing step, before any command runs, and nothing goes through
    // the script runner.
    qputenv("OSTREL_NETWORKSETUP", QDir(state_.path()).filePath("no-such-tool").toUtf8());
    CapturedOutput out(stdout);
    EXPECT_FALSE(setSystemProxy(request(false)));
    const std::string printed = out.finish();
    EXPECT_EQ(printed.rfind("getActiveNetworkInterface error: ", 0), 0U) << printed;
    EXPECT_NE(printed.find("\n无法获取网络接口\nsetSystemProxy: false\n"), std::string::npos) << printed;
    EXPECT_FALSE(QFile::exists(QDir(state_.path()).filePath("scripts.log")));

    // The tool is restored so that the second half tests only the missing delegate, which answers
    // false with just the final line.
    qputenv("OSTREL_NETWORKSETUP", FAKE_TOOLS_DIR "/networksetup");
    delegate_.reset();
    CapturedOutput gone(stdout);
    EXPECT_FALSE(setSystemProxy(request(false)));
    EXPECT_EQ(gone.finish(), "setSystemProxy: false\n");
    EXPECT_EQ(allCalls(), Commands{});
}
} // namespace
