/*
 * Gives desktop versions of the platform plug-ins, most of them thin wrappers over a Qt service.
 * Network state comes from a QNetworkInformation backend loaded on first use. Proxy restoring
 * relies on the PathProviderPlugin that is registered in the same PluginRegistry. The preference
 * store and the tray icon are owned by their plug-ins: the store is created on first open, and the
 * icon when the tray plug-in is constructed.
 */
#include "desktop_plugins.h"

#include "preference_store.h"

#include "desktop_proxy/desktop_proxy.h"
#include "engine/plugin_registry.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QNetworkInformation>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWidget>

namespace {
// Disconnected wins over any medium; a medium not listed, such as an unknown one, reports "other".
QStringList connectionKinds(const QNetworkInformation *info) {
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected) return {"none"};
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi: return {"wifi"};
    case QNetworkInformation::TransportMedium::Ethernet: return {"ethernet"};
    case QNetworkInformation::TransportMedium::Cellular: return {"mobile"};
    case QNetworkInformation::TransportMedium::Bluetooth: return {"bluetooth"};
    default: return {"other"};
    }
}

// The system's network backend may be missing (no NetworkManager): then nothing is reported.
QNetworkInformation *networkInformation() {
    // Reuses a backend that is already loaded; otherwise it tries one that supports Reachability,
    // then each available backend by name, and the first that loads is used.
    if (QNetworkInformation::instance()) return QNetworkInformation::instance();
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return QNetworkInformation::instance();
    for (const QString &name : QNetworkInformation::availableBackends())
        if (QNetworkInformation::loadBackendByName(name)) return QNetworkInformation::instance();
    return nullptr;
}

// Where the core keeps the desktop's saved proxy settings.
std::optional<ostrel::desktop_proxy::DesktopProxy> savedDesktopProxy() {
    auto *paths = PluginRegistry::instance().find<PathProviderPlugin>();
    if (!paths) return std::nullopt;
    const QByteArray workingDir = QFile::encodeName(paths->coreWorkingDirectory());
    // For example, a support folder "/data" gives the working folder "/data/Working", whose
    // file-system encoding names where the state file is looked for.
    return ostrel::desktop_proxy::DesktopProxy(ostrel::desktop_proxy::stateFileIn(workingDir.toStdString()));
}
} // namespace

void NetworkConnectivityPlugin::watch(QObject *context, std::function<void(const QStringList &)> fn) {
    QNetworkInformation *info = networkInformation();
    if (!info) return;
    // The lambda holds copies of info and fn; because context is the receiver, both connections
    // end when context is destroyed. fn is not called at once, only on later changes.
    auto report = [info, fn] { fn(connectionKinds(info)); };
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, context, report);
    QObject::connect(info, &QNetworkInformation::transportMediumChanged, context, report);
}

QCoro::Task<bool> UnavailableReviewPlugin::isAvailable() { co_return false; }
QCoro::Task<> UnavailableReviewPlugin::requestReview() { co_return; }
QCoro::Task<> UnavailableReviewPlugin::openStoreListing(QString) { co_return; }

QString ApplicationPackageInfoPlugin::appName() const { return QCoreApplication::applicationName(); }
QString ApplicationPackageInfoPlugin::version() const { return QCoreApplication::applicationVersion(); }
QString ApplicationPackageInfoPlugin::buildNumber() const {
    // The build number is a dynamic property on the application object; it comes back empty when
    // there is no instance or the property is unset.
    return QCoreApplication::instance() ? QCoreApplication::instance()->property("buildNumber").toString() : QString();
}

QString StandardPathProviderPlugin::applicationSupportDirectory() const {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

std::optional<QString> DesktopSystemProxyPlugin::clearSystemProxy() {
    auto proxy = savedDesktopProxy();
    // A missing path provider is reported as error text, not as success.
    if (!proxy) return QStringLiteral("no path provider plug-in registered");
    const auto result = proxy->restore();
    // Done maps to nullopt, NotAvailable gets an explanatory prefix, and Failed falls through to
    // the bare message.
    switch (result.outcome) {
    case ostrel::desktop_proxy::Outcome::Done: return std::nullopt;
    case ostrel::desktop_proxy::Outcome::NotAvailable:
        return QStringLiteral("desktop proxy settings are not available: ") + QString::fromStdString(result.message);
    case ostrel::desktop_proxy::Outcome::Failed: break;
    }
    return QString::fromStdString(result.message);
}

std::optional<QString> DesktopSystemProxyPlugin::restoreLeftOver() {
    auto proxy = savedDesktopProxy();
    // Settings are touched only when a saved state exists, so after a run that stopped normally
    // this returns nullopt without changes.
    if (!proxy || !proxy->hasSavedState()) return std::nullopt;
    return clearSystemProxy();
}

QRect DesktopScreenInfoPlugin::availableGeometry(const QWidget *window) const {
    // Falls back to the primary screen when there is no window or it is on no screen, and returns
    // an empty rectangle when no screen exists at all.
    QScreen *screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

FilePreferencesPlugin::FilePreferencesPlugin() = default;
FilePreferencesPlugin::~FilePreferencesPlugin() = default;

PreferenceStore &FilePreferencesPlugin::open() {
    // Built on the first call and answered from store_ afterwards, from preferences.json in the
    // writable configuration folder.
    if (!store_) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        store_ = std::make_unique<PreferenceStore>(QDir(folder).filePath("preferences.json"));
    }
    return *store_;
}

bool UnavailableAppleSignInPlugin::isAvailable() const { return false; }

QCoro::Task<AppleIdCredential> UnavailableAppleSignInPlugin::signIn() {
    AppleIdCredential unavailable;
    unavailable.error = QStringLiteral("Sign in with Apple is not available on this platform");
    co_return unavailable;
}

SystemTrayPlugin::SystemTrayPlugin() : icon_(std::make_unique<QSystemTrayIcon>()) {}
SystemTrayPlugin::~SystemTrayPlugin() = default;

bool SystemTrayPlugin::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void SystemTrayPlugin::setIcon(const QString &imagePath) {
    icon_->setIcon(QIcon(imagePath));
    // The icon stays hidden where no tray exists, but keeps the image in case of later use.
    if (isAvailable()) icon_->show();
}

void SystemTrayPlugin::setToolTip(const QString &text) { icon_->setToolTip(text); }

void SystemTrayPlugin::setContextMenu(QMenu *menu) {
    icon_->setContextMenu(menu);
    // menu_ owns the menu from here, so the previous menu is deleted by this reset.
    menu_.reset(menu);
}

QMenu *SystemTrayPlugin::contextMenu() const { return menu_.get(); }

void SystemTrayPlugin::popUpContextMenu() {
    if (menu_ && isAvailable()) menu_->popup(QCursor::pos());
}

void SystemTrayPlugin::onEvent(QObject *context, std::function<void(const QString &)> fn) {
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, context, [fn](QSystemTrayIcon::ActivationReason why) {
        // Only single clicks and context requests are passed on; other activation reasons, such as
        // a double click, are ignored.
        if (why == QSystemTrayIcon::Trigger) fn("click");
        else if (why == QSystemTrayIcon::Context) fn("right-click");
    });
}

bool DesktopUrlLauncherPlugin::openUrl(const QUrl &url) { return QDesktopServices::openUrl(url); }

bool DesktopUrlLauncherPlugin::canOpenUrl(const QUrl &url) const {
    static const QStringList opened{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"), QStringLiteral("file")};
    return url.isValid() && opened.contains(url.scheme().toLower());
}
