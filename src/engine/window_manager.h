#pragma once

#include "engine_export.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>

class QWidget;

struct WindowOptions {
    QSize size;
    bool center = true;
    bool titleBarHidden = false;
    bool transparentBackground = false;
    bool skipTaskbar = false;
};

// The window layer over the host's one window. Destroying the window ends the application.
class OSTREL_ENGINE_EXPORT WindowManager : public QObject {
    Q_OBJECT
public:
    explicit WindowManager(QWidget *window);

    [[nodiscard]] QWidget *window() const;

    // Brings the window back to a normal state and applies the options; resolves once it can be shown.
    QCoro::Task<> waitUntilReadyToShow(WindowOptions options);
    void show();
    void focus();
    void setResizable(bool resizable);
    void close();
    void destroy();

    // Work to run before the application ends on a quit request (signal or menu); replaces the last.
    void setQuitHandler(std::function<QCoro::Task<>()> handler);
    // Runs the quit handler, then destroys the window.
    QCoro::Task<> quit();

private:
    QPointer<QWidget> window_;
    QSize fixedSize_;
    std::function<QCoro::Task<>()> quitHandler_;
    bool quitting_ = false;
};
