#pragma once

#include "engine/standard_codec.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

class MethodChannel;
class HostWindow;

// Owns the system proxy channel and decides what closing the window does. The channel switches the
// proxies of the active network service with the network services tool; a command that fails is run
// once more with administrator rights.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(HostWindow *mainWindow);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // Closing the last window leaves the application running; the tray's Quit ends it.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    static bool applicationSupportsSecureRestorableState() { return true; }

    // Answers one call of the system proxy channel; a gone delegate answers false and runs nothing.
    static MethodResult handleSystemProxyCall(const QPointer<AppDelegate> &delegate, const MethodCall &call);

    bool configureSystemProxy(const QString &host, qint64 port, bool isOpen);
    std::optional<QString> getActiveNetworkInterface();
    bool setWebProxy(const QString &interface, const QString &host, qint64 port);
    bool setSecureWebProxy(const QString &interface, const QString &host, qint64 port);
    bool setSocksProxy(const QString &interface, const QString &host, qint64 port);
    bool runNetworksetup(const QStringList &arguments);
    bool runNetworksetupWithPrivileges(const QStringList &arguments);

    // The shell command line that runs the tool at `tool` with `arguments`, each taken literally.
    static QString shellCommandLine(const QString &tool, const QStringList &arguments);
    // The one AppleScript statement that runs `commandLine` with administrator rights.
    static QString privilegedScript(const QString &commandLine);

private:
    // Unprivileged first; only a failure is retried with administrator rights.
    bool runWithFallback(const QStringList &arguments);
    bool setProxyState(const char *option, const QString &interface, bool on);

    HostWindow *mainWindow_;
    MethodChannel *channel_ = nullptr;
};
