/*
 * Wraps the preferences plug-in's store behind class-level calls. getInstance opens the store on
 * first use and records it in a function-local slot. The async setters and the list and map
 * readers open it themselves, while getData and getDynamic answer their default until it is open.
 * Lists are stored as lists of JSON texts and maps as one JSON text. clear also removes the stored
 * login token from CredentialStore.
 */
#include "sp_util.h"

#include "component/credential_store.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "engine/plugins/preference_store.h"

#include <qcoro/qcorofuture.h>

#include <stdexcept>

namespace {
// Pointers are reached through functions so that close can reset them and the next getInstance
// reopens the store.
SpUtil *&instanceSlot() {
    static SpUtil *instance = nullptr;
    return instance;
}
PreferenceStore *&storeSlot() {
    static PreferenceStore *handle = nullptr;
    return handle;
}

QVariant toVariant(const PreferenceValue &value) {
    return std::visit([](const auto &v) { return QVariant::fromValue(v); }, value);
}
} // namespace

QCoro::Task<SpUtil *> SpUtil::getInstance() {
    // Opening does not suspend, so concurrent first callers cannot interleave: the store opens once.
    if (!storeSlot()) {
        auto *preferences = PluginRegistry::instance().find<PreferencesPlugin>();
        // Without a registered plug-in, every call that opens the store throws std::logic_error.
        if (!preferences) throw std::logic_error("no preferences plug-in registered");
        static SpUtil instance;
        instanceSlot() = &instance;
        storeSlot() = &preferences->open();
    }
    co_return instanceSlot();
}

bool SpUtil::isOpen() { return storeSlot() != nullptr; }

PreferenceStore *SpUtil::store() { return storeSlot(); }

void SpUtil::close() {
    storeSlot() = nullptr;
    instanceSlot() = nullptr;
}

QCoro::Task<bool> SpUtil::setData(QString key, QVariant value) {
    co_await getInstance();
    QFuture<bool> written;
    switch (value.typeId()) {
    case QMetaType::QString: written = store()->set(key, value.toString()); break;
    case QMetaType::Bool: written = store()->set(key, value.toBool()); break;
    // Int, UInt and LongLong are all written as qlonglong.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong: written = store()->set(key, value.toLongLong()); break;
    case QMetaType::Double: written = store()->set(key, value.toDouble()); break;
    case QMetaType::QStringList: written = store()->set(key, value.toStringList()); break;
    // Any other type, such as QByteArray or a map, is not written and answers false.
    default: co_return false;
    }
    co_return co_await written;
}

template <class T> std::optional<T> SpUtil::getData(const QString &key, std::optional<T> defValue) {
    if (!store()) return defValue;
    auto value = store()->get<T>(key);
    // A missing key yields the default; with no default given, the result is empty.
    return value ? value : defValue;
}

template std::optional<QString> SpUtil::getData<QString>(const QString &, std::optional<QString>);
template std::optional<bool> SpUtil::getData<bool>(const QString &, std::optional<bool>);
template std::optional<qint64> SpUtil::getData<qint64>(const QString &, std::optional<qint64>);
template std::optional<double> SpUtil::getData<double>(const QString &, std::optional<double>);
template std::optional<QStringList> SpUtil::getData<QStringList>(const QString &, std::optional<QStringList>);

QVariant SpUtil::getDynamic(const QString &key, const QVariant &defValue) {
    if (!store()) return defValue;
    const auto value = store()->value(key);
    return value ? toVariant(*value) : defValue;
}

QCoro::Task<QList<Json>> SpUtil::getList(QString key, QList<Json> defaultList) {
    co_await getInstance();
    const auto texts = store()->get<QStringList>(key);
    // A missing key yields defaultList; an empty stored list yields an empty list.
    if (!texts) co_return defaultList;
    QList<Json> list;
    list.reserve(texts->size());
    for (const QString &text : *texts) list.append(Json::parse(text.toStdString())); // a bad element fails the read
    co_return list;
}

QCoro::Task<bool> SpUtil::setMapData(QString key, Json map) {
    co_await getInstance();
    const QFuture<bool> written = store()->set(key, jsonText(map));
    co_return co_await written;
}

QCoro::Task<Json> SpUtil::getMap(QString key, Json defaultMap) {
    co_await getInstance();
    const QString text = store()->get<QString>(key).value_or(QString());
    // A missing or empty text yields defaultMap.
    if (text.isEmpty()) co_return defaultMap;
    co_return Json::parse(text.toStdString());
}

QCoro::Task<bool> SpUtil::remove(QString key) {
    co_await getInstance();
    const QFuture<bool> removed = store()->remove(key);
    co_return co_await removed;
}

QCoro::Task<> SpUtil::clear() {
    // When the store was never opened, nothing is cleared, not even the token.
    if (!store()) co_return;
    const QFuture<bool> cleared = store()->clear();
    co_await cleared;
    // The token is removed only after the preferences are cleared, and the result of its removal
    // is ignored.
    co_await CredentialStore::instance().remove(QStringLiteral("ostrel_token"));
}
