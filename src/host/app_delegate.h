#pragma once

#include <QObject>

class MethodChannel;
class HostWindow;

// Owns the system proxy channel and decides what closing the window does.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(HostWindow *mainWindow);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // Closing the last window leaves the application running; the tray's Quit ends it.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    static bool applicationSupportsSecureRestorableState() { return true; }

private:
    HostWindow *mainWindow_;
    MethodChannel *channel_ = nullptr;
};
