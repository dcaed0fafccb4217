/*
 * Drives the host's one window through a guarded pointer, so each method does nothing once the
 * widget is gone. waitUntilReadyToShow sets state and geometry before show(), and the size it
 * applies is remembered for later setResizable(false) calls. quit runs the optional handler once,
 * then closes the window and ends the application through destroy.
 */
#include "window_manager.h"

#include "plugin_registry.h"
#include "plugins/plugins.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <exception>

WindowManager::WindowManager(QWidget *window) : window_(window) {}

QWidget *WindowManager::window() const { return window_; }

QCoro::Task<> WindowManager::waitUntilReadyToShow(WindowOptions options) {
    if (!window_) co_return;
    if (options.titleBarHidden) window_->setWindowFlag(Qt::FramelessWindowHint, false);
    // A window that was left maximised, minimised or full screen opens in its normal state.
    window_->setWindowState(window_->windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    if (options.size.isValid()) {
        // Remembered so setResizable(false) pins this size rather than whatever size the window
        // has at that moment.
        fixedSize_ = options.size;
        // Limits are lifted first so an earlier fixed size does not clamp the resize.
        window_->setMinimumSize(0, 0);
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window_->resize(options.size);
    }
    if (options.center) {
        QRect area;
        // A registered ScreenInfoPlugin picks the area for this window, else the primary screen;
        // with neither, the window stays where it is.
        if (auto *screens = PluginRegistry::instance().find<ScreenInfoPlugin>())
            area = screens->availableGeometry(window_);
        else if (QScreen *screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        if (area.isValid()) {
            QRect frame(QPoint(), window_->size());
            frame.moveCenter(area.center());
            window_->move(frame.topLeft());
        }
    }
    window_->setAttribute(Qt::WA_TranslucentBackground, options.transparentBackground);
    window_->setWindowFlag(Qt::Tool, options.skipTaskbar);
    co_return;
}

void WindowManager::show() {
    if (!window_) return;
    window_->show();
    window_->raise();
}

void WindowManager::focus() {
    if (window_) window_->activateWindow();
}

void WindowManager::setResizable(bool resizable) {
    if (!window_) return;
    if (resizable) {
        window_->setMinimumSize(0, 0);
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        window_->setFixedSize(fixedSize_.isValid() ? fixedSize_ : window_->size());
    }
}

void WindowManager::close() {
    if (window_) window_->close();
}

void WindowManager::destroy() {
    if (window_) window_->deleteLater();
    // The application is asked to quit even when no window is left.
    QCoreApplication::quit();
}

void WindowManager::setQuitHandler(std::function<QCoro::Task<>()> handler) { quitHandler_ = std::move(handler); }

QCoro::Task<> WindowManager::quit() {
    // quitting_ is only ever set, so a repeated request, during or after the handler, returns at
    // once.
    if (quitting_) co_return;
    quitting_ = true;
    if (quitHandler_) {
        try {
            co_await quitHandler_();
        } catch (const std::exception &e) {
            qWarning("quit: %s", e.what()); // the application still ends
        }
    }
    close();
    destroy();
}
