#pragma once

#include <QWidget>

class QLibrary;

// The one application window. Waking it loads the application library and registers the plug-ins;
// the library's entry runs on the next turn of the event loop.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(QWidget *parent = nullptr);
    ~HostWindow() override;

    // False when the application library could not be loaded (the error is logged).
    bool awakeFromNib();

    // Where the application library is looked for: beside the executable.
    static QString appLibraryPath();

private:
    QLibrary *app_ = nullptr;
};
