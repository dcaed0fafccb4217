/*
 * Loads the application library, registers the platform plug-ins with this window and queues the
 * library's entry point. The plug-ins are registered even when loading fails, before false is
 * returned.
 */
#include "host_window.h"

#include "engine/plugin_registry.h"
#include "register_generated_plugins.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QTimer>

#include <cstdio>

QString HostWindow::appLibraryPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libApp.so"));
}

HostWindow::HostWindow(QWidget *parent) : QWidget(parent) {}

HostWindow::~HostWindow() = default;

bool HostWindow::awakeFromNib() {
    app_ = new QLibrary(appLibraryPath(), this);
    const bool loaded = app_->load();
    const auto entry = loaded ? reinterpret_cast<void (*)()>(app_->resolve("ostrelAppMain")) : nullptr;
    // The geometry is saved before registration and put back afterwards, so registering leaves the
    // frame as it was.
    const QRect frame = geometry();
    RegisterGeneratedPlugins(PluginRegistry::instance(), this);
    setGeometry(frame);
    if (!entry) {
        std::fprintf(stderr, "cannot run the application library %s: %s\n", qPrintable(appLibraryPath()),
                     qPrintable(app_->errorString()));
        return false;
    }
    // The entry runs once the caller has entered the event loop, not inside this call.
    QTimer::singleShot(0, this, [entry] { entry(); });
    return true;
}
