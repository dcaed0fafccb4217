/*
 * Maps an exception to a user notice by searching its message for keywords, ignoring case. The
 * first group that matches wins, so a message naming both a timeout and a permission gets the
 * timeout notice.
 */
#include "connection_errors.h"

#include "translation/my_translations.h"

#include <initializer_list>

namespace {
bool mentions(const QString &text, std::initializer_list<const char *> words) {
    for (const char *word : words)
        if (text.contains(QString::fromUtf8(word), Qt::CaseInsensitive)) return true;
    return false;
}
} // namespace

QString connectionErrorNotice(const std::exception &error) {
    const QString text = QString::fromUtf8(error.what());
    if (mentions(text, {"time out", "timed out", "timeout"})) return tr(QStringLiteral("连接超时，请检查网络后重试"));
    if (mentions(text, {"权限", "permission"})) return tr(QStringLiteral("请在系统设置中允许VPN权限"));
    if (mentions(text, {"配置", "config"})) return tr(QStringLiteral("VPN配置错误，请重新设置"));
    return tr(QStringLiteral("启动VPN失败"));
}
