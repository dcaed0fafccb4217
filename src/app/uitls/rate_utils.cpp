/*
 * Builds the store's write-review link from Settings' storeId and hands it to the URL launcher
 * plugin when one is registered.
 */
#include "rate_utils.h"

#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "settings.h"

#include <QUrl>

QCoro::Task<> RateUtils::jump() {
    QUrl link;
    link.setScheme(QStringLiteral("itms-apps"));
    link.setHost(QStringLiteral("itunes.apple.com"));
    // The path is "/app/id" followed directly by storeId; for example, storeId "123" gives
    // "/app/id123".
    link.setPath(QStringLiteral("/app/id") + Settings::get().storeId);
    link.setQuery(QStringLiteral("action=write-review"));
    if (auto *launcher = PluginRegistry::instance().find<UrlLauncherPlugin>()) launcher->openUrl(link);
    co_return;
}
