#pragma once

#include "plugins.h"

#include <memory>

class QSystemTrayIcon;

// Implementations of the plug-in interfaces for a desktop without the platform's own services.

class OSTREL_ENGINE_EXPORT NetworkConnectivityPlugin final : public ConnectivityPlugin {
public:
    void watch(QObject *context, std::function<void(const QStringList &)> fn) override;
};

// No store to review in: the prompt is not available and links are not opened.
class OSTREL_ENGINE_EXPORT UnavailableReviewPlugin final : public ReviewPlugin {
public:
    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<> requestReview() override;
    QCoro::Task<> openStoreListing(QString storeId) override;
};

class OSTREL_ENGINE_EXPORT ApplicationPackageInfoPlugin final : public PackageInfoPlugin {
public:
    [[nodiscard]] QString appName() const override;
    [[nodiscard]] QString version() const override;
    [[nodiscard]] QString buildNumber() const override;
};

class OSTREL_ENGINE_EXPORT StandardPathProviderPlugin final : public PathProviderPlugin {
public:
    [[nodiscard]] QString applicationSupportDirectory() const override;
};

// The desktop's own proxy settings (GSettings, KDE), put back from what the core saved when it
// pointed them at itself; keys the user changed since are left alone.
class OSTREL_ENGINE_EXPORT DesktopSystemProxyPlugin final : public SystemProxyPlugin {
public:
    std::optional<QString> clearSystemProxy() override;
    std::optional<QString> restoreLeftOver() override;
};

class OSTREL_ENGINE_EXPORT DesktopScreenInfoPlugin final : public ScreenInfoPlugin {
public:
    [[nodiscard]] QRect availableGeometry(const QWidget *window) const override;
};

// The per-user typed preference file in the application's configuration folder.
class OSTREL_ENGINE_EXPORT FilePreferencesPlugin final : public PreferencesPlugin {
public:
    FilePreferencesPlugin();
    ~FilePreferencesPlugin() override;
    PreferenceStore &open() override;

private:
    std::unique_ptr<PreferenceStore> store_;
};

class OSTREL_ENGINE_EXPORT UnavailableAppleSignInPlugin final : public AppleSignInPlugin {
public:
    [[nodiscard]] bool isAvailable() const override;
    QCoro::Task<AppleIdCredential> signIn() override;
};

class OSTREL_ENGINE_EXPORT SystemTrayPlugin final : public TrayPlugin {
public:
    SystemTrayPlugin();
    ~SystemTrayPlugin() override;
    [[nodiscard]] bool isAvailable() const override;
    void setIcon(const QString &imagePath) override;
    void setToolTip(const QString &text) override;
    void setContextMenu(QMenu *menu) override;
    [[nodiscard]] QMenu *contextMenu() const override;
    void popUpContextMenu() override;
    void onEvent(QObject *context, std::function<void(const QString &)> fn) override;

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QMenu> menu_;
};

class OSTREL_ENGINE_EXPORT DesktopUrlLauncherPlugin final : public UrlLauncherPlugin {
public:
    bool openUrl(const QUrl &url) override;
    // Web, mail and file links; store links have no handler on a desktop without that store.
    [[nodiscard]] bool canOpenUrl(const QUrl &url) const override;
};
