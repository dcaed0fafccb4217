/*
 * Builds the addresses of the agreement pages from the configured web URL and the stored language.
 */
#include "url_utils.h"

#include "component/sp_util.h"
#include "settings.h"
#include "uitls/cache_utils.h"

namespace {
QString page(const char *chinese, const char *english) {
    QString base = Settings::get().webUrl;
    // A base without a trailing slash gets one, so the page name never runs into the base's last
    // path segment.
    if (!base.endsWith('/')) base += '/';
    return base + QString::fromLatin1(UrlUtils::isChineseEdition() ? chinese : english);
}
} // namespace

bool UrlUtils::isChineseEdition() {
    const QString lan = SpUtil::getData<QString>(PrefKey::lan, QStringLiteral("zh_CN")).value_or(QString());
    // An empty stored value picks English; "zh_TW" and "zh" both pick Chinese, and "en_US" picks
    // English.
    if (lan.isEmpty()) return false;
    return lan.section('_', 0, 0) == QLatin1String("zh"); // case-sensitive: "ZH" reads as another language
}

QString UrlUtils::getTeamOfServiceUrl() { return page("TermsofServiceCn.html", "TermsofServiceEng.html"); }
QString UrlUtils::getPolicyUrl() { return page("PrivacyPolicyCn.html", "PrivacyPolicyEng.html"); }
