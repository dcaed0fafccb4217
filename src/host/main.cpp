#include "app_delegate.h"
#include "console.h"
#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "engine/registry.h"
#include "engine/window_manager.h"
#include "host_window.h"
#include "single_instance.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

// SIGTERM and SIGINT end the application the way the tray's Quit does.
void quitOnSignals(QObject *context) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[1], &byte, 1);
        notifier->setEnabled(false);
        if (auto *window = PluginRegistry::instance().find<WindowManager>()) detach(window->quit());
        else QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
// A later start of the application asked for the window.
void bringForward(QWidget *window) {
    printLine(QStringLiteral("Another start of Ostrel: bringing the window forward"));
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ostrel"));
    QApplication::setApplicationVersion(QStringLiteral(OSTREL_VERSION));
    app.setProperty("buildNumber", QStringLiteral(OSTREL_BUILD_NUMBER));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    // One application per user: a later start hands over to the running one and leaves.
    SingleInstance instance;
    QPointer<HostWindow> window;
    if (!instance.claim([&window] {
            if (window) bringForward(window);
        }))
        return instance.activateRunning() ? 0 : 1;
    // Destroying the window ends the application, so it lives on the heap and deletes itself.
    window = new HostWindow;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    AppDelegate delegate(window);
    quitOnSignals(&app);
    if (!window->awakeFromNib()) return 1;
    delegate.applicationDidFinishLaunching();
    const int status = QApplication::exec();
    // Services and plug-ins hold Qt objects: release them while the application object still exists.
    ServiceRegistry::instance().reset();
    PluginRegistry::instance().reset();
    return status;
}
