#pragma once

#include "app_test_env.h"

#include "engine/clock.h"
#include "settings.h"

#include <QCoreApplication>
#include <QString>
#include <QTcpServer>

#include <functional>

// A local port nobody listens on right now: free to listen on, and connections to it are refused at once.
inline quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Points one setting elsewhere, for instance at a local server, until settings are overridden again.
inline void overrideSetting(QString Settings::*setting, const QString &value) {
    Settings settings = Settings::get();
    settings.*setting = value;
    Settings::override(settings);
}

// A server that hangs: it accepts connections and never answers.
class SilentServer {
public:
    SilentServer() { server_.listen(QHostAddress::LocalHost, 0); }
    // "http://127.0.0.1:<port><path>"
    [[nodiscard]] QString url(const QString &path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    // True once a client has connected (the event loop must run for it to be seen).
    [[nodiscard]] bool contacted() const { return server_.hasPendingConnections(); }

private:
    QTcpServer server_;
};

// Once `silent` is contacted, runs the virtual clock to `limit`: `done` must still be false 1 ms before
// the limit and turn true at it.
inline ::testing::AssertionResult givesUpAt(VirtualClock &clock, const SilentServer &silent, Clock::Duration limit,
                                            const std::function<bool()> &done) {
    if (!waitUntil([&] { return silent.contacted(); })) return ::testing::AssertionFailure() << "never contacted";
    clock.advance(limit - Clock::Duration(1));
    QCoreApplication::processEvents();
    if (done()) return ::testing::AssertionFailure() << "gave up before the limit";
    clock.advance(Clock::Duration(1));
    if (!waitUntil(done)) return ::testing::AssertionFailure() << "did not give up at the limit";
    return ::testing::AssertionSuccess();
}
