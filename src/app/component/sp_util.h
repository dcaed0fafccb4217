#pragma once

#include "uitls/json.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QStringList>
#include <QVariant>

#include <optional>

class PreferenceStore;

// The application's typed preference store. Everything is class-level; the instance only marks that
// the store is open.
class SpUtil {
public:
    // Opens the store once; every caller gets the same instance.
    static QCoro::Task<SpUtil *> getInstance();
    [[nodiscard]] static bool isOpen();

    // Writes text, bool, integer, double or list of texts; any other value is not written (false).
    static QCoro::Task<bool> setData(QString key, QVariant value);

    // Typed read for QString, bool, qint64, double, QStringList: the default when the key is missing or
    // the store is not open yet; PreferenceTypeError when the key holds another type.
    template <class T> static std::optional<T> getData(const QString &key, std::optional<T> defValue = std::nullopt);
    // The stored value as it is, or the default.
    static QVariant getDynamic(const QString &key, const QVariant &defValue = {});

    // A list of texts whose elements are JSON texts, each decoded.
    static QCoro::Task<QList<Json>> getList(QString key, QList<Json> defaultList = {});
    static QCoro::Task<bool> setMapData(QString key, Json map);
    static QCoro::Task<Json> getMap(QString key, Json defaultMap = Json::object());

    static QCoro::Task<bool> remove(QString key);
    // Removes every key, and the stored login record.
    static QCoro::Task<> clear();

    // Closes the store (tests): the next getInstance opens it anew.
    static void close();

private:
    static PreferenceStore *store();
};

extern template std::optional<QString> SpUtil::getData<QString>(const QString &, std::optional<QString>);
extern template std::optional<bool> SpUtil::getData<bool>(const QString &, std::optional<bool>);
extern template std::optional<qint64> SpUtil::getData<qint64>(const QString &, std::optional<qint64>);
extern template std::optional<double> SpUtil::getData<double>(const QString &, std::optional<double>);
extern template std::optional<QStringList> SpUtil::getData<QStringList>(const QString &, std::optional<QStringList>);
