#include "my_translations.h"

namespace {
using Table = QList<QPair<QString, QMap<QString, QString>>>;

// zh_CN shows each key as written, so only keys whose text differs need a zh_CN row.
Table buildTable() {
    const QMap<QString, QString> en{
        {"节点加载出错，请联系客服", "Node loading error, please contact customer service"},
        {"香港", "Hong Kong"},
        {"新加坡", "Singapore"},
        {"日本", "Japan"},
        {"Ostrel", "Ostrel"},
        {"请先登录", "Please log in first"},
        {"连接超时，请重试", "Connection timeout, please retry"},
        {"智能路由", "Smart Routing"},
        {"切换节点", "Switch Node"},
        {"选择节点", "Select Node"},
        {"上传", "UL"},
        {"下载", "DL"},
        {"提示!", "Alert!"},
        {"确定", "Confirm"},
        {"取消", "Cancel"},
        {"欢迎使用Ostrel", "Welcome to Ostrel"},
        // Accessible names of controls that show no text.
        {"连接", "Connect"},
        {"断开连接", "Disconnect"},
        {"首页", "Home"},
        {"我的", "Account"},
    };
    QMap<QString, QString> zh;
    for (auto it = en.cbegin(); it != en.cend(); ++it) zh.insert(it.key(), it.key());
    return {
        {"zh_CN", zh},
        {"en_US", en},
        {"ru_RU", {{"香港", "Гонконг"}, {"新加坡", "Сингапур"}, {"日本", "Япония"}, {"Ostrel", "Ostrel"}}},
        {"vi_VN", {{"香港", "Hồng Kông"}, {"新加坡", "Singapore"}, {"日本", "Nhật Bản"}, {"Ostrel", "Ostrel"}}},
        {"zh_TW", {{"香港", "香港"}, {"新加坡", "新加坡"}, {"日本", "日本"}, {"Ostrel", "Ostrel"}}},
        {"zh_HK", {{"香港", "香港"}, {"新加坡", "新加坡"}, {"日本", "日本"}, {"Ostrel", "Ostrel"}}},
        {"ja_JP", {{"香港", "香港"}, {"新加坡", "シンガポール"}, {"日本", "日本"}, {"Ostrel", "Ostrel"}}},
    };
}

std::optional<std::optional<QLocale>> &localeOverride() {
    static std::optional<std::optional<QLocale>> value;
    return value;
}

const QMap<QString, QString> *localeTable(const QString &name) {
    for (const auto &entry : MyTranslations::keys())
        if (entry.first == name) return &entry.second;
    return nullptr;
}
} // namespace

const Table &MyTranslations::keys() {
    static const Table table = buildTable();
    return table;
}

QString MyTranslations::lookup(const QString &key, const std::optional<QLocale> &locale) {
    if (!locale) return key;
    const QString name = locale->name(); // language_COUNTRY
    if (const auto *exact = localeTable(name); exact && exact->contains(key)) return exact->value(key);
    const QString language = name.section('_', 0, 0);
    const QMap<QString, QString> *languageDefault = nullptr;
    for (const auto &entry : keys())
        if (entry.first.section('_', 0, 0) == language) languageDefault = &entry.second;
    if (languageDefault && languageDefault->contains(key)) return languageDefault->value(key);
    if (const auto *fallback = localeTable("en_US"); fallback && fallback->contains(key)) return fallback->value(key);
    return key;
}

std::optional<QLocale> MyTranslations::currentLocale() {
    if (localeOverride()) return *localeOverride();
    return QLocale::system();
}

void MyTranslations::setCurrentLocale(std::optional<QLocale> locale) { localeOverride() = locale; }

QString tr(const QString &key) { return MyTranslations::lookup(key, MyTranslations::currentLocale()); }
