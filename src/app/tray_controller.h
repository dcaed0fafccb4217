#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QString>

class GlobalService;
class TrayPlugin;

// One row of the tray menu as it is shown.
struct TrayMenuItem {
    enum class Kind { Label, Separator, Checkbox };
    Kind kind = Kind::Label;
    QString text;
    bool enabled = false;
    bool checked = false;

    bool operator==(const TrayMenuItem &) const = default;
};

// The menu-bar icon and its menu: a status line, Start (connects or disconnects), Open and Quit. The menu
// is built again from scratch whenever `isConnected` changes and after each Start click; the icon shows
// the connection state too.
class TrayController : public QObject {
    Q_OBJECT
public:
    // The single instance, created on first use and kept by the service registry.
    static TrayController &getInstance();

    // Subscribes to the connection flag, sets up the icon and its events, and builds the menu once.
    void init();

    // The menu as last built, top to bottom.
    [[nodiscard]] const QList<TrayMenuItem> &menu() const { return menu_; }

    // "click" shows the window and pops up the menu; "right-click" pops up the menu; others do nothing.
    void onTrayEvent(const QString &event);
    // Disconnects when the box is checked, else connects; then builds the menu again.
    QCoro::Task<> onStartClicked();
    void onOpenClicked();
    // Disconnects, clears the system proxy, closes the window and destroys it.
    QCoro::Task<> onQuitClicked();

    // The icon for a connection state, from the application's artwork.
    static QString iconPath(bool connected);

private:
    void _menuReset(bool connected);
    GlobalService &global() const;

    QList<TrayMenuItem> menu_;
    bool busy_ = false; // a Start click is still connecting or disconnecting
};
