#include "rate_utils.h"

#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "settings.h"

QUrl RateUtils::reviewUrl() {
    const Settings &settings = Settings::get();
    QUrl url;
    url.setScheme(settings.storeScheme);
    url.setHost(settings.storeHost);
    url.setPath(QStringLiteral("/app/id") + settings.storeId);
    url.setQuery(QStringLiteral("action=write-review"));
    return url;
}

QCoro::Task<> RateUtils::jump() {
    const QUrl url = reviewUrl();
    UrlLauncherPlugin *launcher = PluginRegistry::instance().find<UrlLauncherPlugin>();
    if (launcher && launcher->canOpenUrl(url)) launcher->openUrl(url);
    co_return;
}
