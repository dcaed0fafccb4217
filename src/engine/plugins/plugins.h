#pragma once

#include "engine/engine_export.h"

#include <qcoro/qcorotask.h>

#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QMenu;
class QObject;
class QUrl;
class QWidget;
class PreferenceStore;

// The interfaces the application calls on the platform. Each is registered by the host; a platform
// that lacks a capability registers an implementation that says so.

class OSTREL_ENGINE_EXPORT ConnectivityPlugin {
public:
    virtual ~ConnectivityPlugin() = default;
    // Calls `fn` with the current connection kinds ("wifi", "ethernet", "vpn", "mobile", "other" or
    // "none") after every change until `context` is destroyed.
    virtual void watch(QObject *context, std::function<void(const QStringList &)> fn) = 0;
};

class OSTREL_ENGINE_EXPORT ReviewPlugin {
public:
    virtual ~ReviewPlugin() = default;
    virtual QCoro::Task<bool> isAvailable() = 0;
    virtual QCoro::Task<> requestReview() = 0;
    virtual QCoro::Task<> openStoreListing(QString storeId) = 0;
};

class OSTREL_ENGINE_EXPORT PackageInfoPlugin {
public:
    virtual ~PackageInfoPlugin() = default;
    [[nodiscard]] virtual QString appName() const = 0;
    [[nodiscard]] virtual QString version() const = 0;
    [[nodiscard]] virtual QString buildNumber() const = 0;
};

class OSTREL_ENGINE_EXPORT PathProviderPlugin {
public:
    virtual ~PathProviderPlugin() = default;
    [[nodiscard]] virtual QString applicationSupportDirectory() const = 0;
    // The core's working folder inside it; what must outlive a run of the core is kept there.
    [[nodiscard]] QString coreWorkingDirectory() const { return applicationSupportDirectory() + QStringLiteral("/Working"); }
};

class OSTREL_ENGINE_EXPORT SystemProxyPlugin {
public:
    virtual ~SystemProxyPlugin() = default;
    // Switches the system proxy off; nullopt on success, else what went wrong.
    virtual std::optional<QString> clearSystemProxy() = 0;
    // Puts back the proxy settings a run that ended without stopping (crash, kill, power loss) left
    // pointing at its proxy; nullopt when nothing was left behind or all is back.
    virtual std::optional<QString> restoreLeftOver() = 0;
};

class OSTREL_ENGINE_EXPORT ScreenInfoPlugin {
public:
    virtual ~ScreenInfoPlugin() = default;
    // Work area of the screen that shows `window` (or the primary one).
    [[nodiscard]] virtual QRect availableGeometry(const QWidget *window) const = 0;
};

class OSTREL_ENGINE_EXPORT PreferencesPlugin {
public:
    virtual ~PreferencesPlugin() = default;
    // Opens the per-user store; later calls answer the same store.
    virtual PreferenceStore &open() = 0;
};

// What Sign in with Apple hands back: an authorization code and, when Apple shares it, the e-mail
// address; or an error text when the user cancelled or the platform failed.
struct AppleIdCredential {
    QString authorizationCode;
    std::optional<QString> email;
    QString error;
};

class OSTREL_ENGINE_EXPORT AppleSignInPlugin {
public:
    virtual ~AppleSignInPlugin() = default;
    [[nodiscard]] virtual bool isAvailable() const = 0;
    // Asks for the e-mail and full-name scopes.
    virtual QCoro::Task<AppleIdCredential> signIn() = 0;
};

class OSTREL_ENGINE_EXPORT TrayPlugin {
public:
    virtual ~TrayPlugin() = default;
    [[nodiscard]] virtual bool isAvailable() const = 0;
    virtual void setIcon(const QString &imagePath) = 0;
    virtual void setToolTip(const QString &text) = 0;
    // Takes ownership of `menu`; the previous menu is deleted.
    virtual void setContextMenu(QMenu *menu) = 0;
    [[nodiscard]] virtual QMenu *contextMenu() const = 0;
    virtual void popUpContextMenu() = 0;
    // "click" or "right-click".
    virtual void onEvent(QObject *context, std::function<void(const QString &)> fn) = 0;
};

class OSTREL_ENGINE_EXPORT UrlLauncherPlugin {
public:
    virtual ~UrlLauncherPlugin() = default;
    virtual bool openUrl(const QUrl &url) = 0;
    // Whether some application on this machine opens links like `url`; a launcher that cannot tell
    // says yes and lets openUrl report the failure.
    [[nodiscard]] virtual bool canOpenUrl(const QUrl &url) const {
        Q_UNUSED(url);
        return true;
    }
};
