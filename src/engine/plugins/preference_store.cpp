#include "preference_store.h"

#include "engine/private_file.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QFile>
#include <QtGlobal>

using nlohmann::json;

namespace {
// Each entry keeps its type beside its value, so an integer never comes back as a double.
json encode(const PreferenceValue &value) {
    return std::visit(
        [](const auto &v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>) return {{"type", "string"}, {"value", v.toStdString()}};
            else if constexpr (std::is_same_v<T, bool>) return {{"type", "bool"}, {"value", v}};
            else if constexpr (std::is_same_v<T, qint64>) return {{"type", "int"}, {"value", v}};
            else if constexpr (std::is_same_v<T, double>) return {{"type", "double"}, {"value", v}};
            else {
                json list = json::array();
                for (const QString &s : v) list.push_back(s.toStdString());
                return {{"type", "stringList"}, {"value", list}};
            }
        },
        value);
}

PreferenceValue decode(const json &entry) {
    const std::string type = entry.at("type").get<std::string>();
    const json &v = entry.at("value");
    if (type == "string") return QString::fromStdString(v.get<std::string>());
    if (type == "bool") return v.get<bool>();
    if (type == "int") return static_cast<qint64>(v.get<std::int64_t>());
    if (type == "double") return v.get<double>();
    if (type == "stringList") {
        QStringList list;
        for (const json &s : v) list.append(QString::fromStdString(s.get<std::string>()));
        return list;
    }
    throw std::runtime_error("unknown value type " + type);
}
} // namespace

PreferenceStore::PreferenceStore(QString path) : path_(std::move(path)) { load(); }

void PreferenceStore::load() {
    PrivateFile::removeStaleTemporaries(path_);
    const auto bytes = PrivateFile::read(path_);
    if (!bytes) return; // first run
    try {
        const json doc = json::parse(bytes->constData(), bytes->constData() + bytes->size());
        std::map<QString, PreferenceValue> loaded;
        for (const auto &[key, entry] : doc.at("values").items()) loaded.emplace(QString::fromStdString(key), decode(entry));
        values_ = std::move(loaded);
    } catch (const std::exception &e) {
        const QString aside = path_ + ".damaged-" + QString::number(QDateTime::currentMSecsSinceEpoch());
        const bool moved = QFile::rename(path_, aside);
        qWarning("preference file %s is damaged (%s); %s, starting with empty preferences", qPrintable(path_), e.what(),
                 moved ? qPrintable("set aside as " + aside) : "could not set it aside");
        values_.clear();
    }
}

bool PreferenceStore::save() {
    json values = json::object();
    for (const auto &[key, value] : values_) values[key.toStdString()] = encode(value);
    const json doc = {{"version", 1}, {"values", values}};
    return PrivateFile::write(path_, QByteArray::fromStdString(doc.dump(2)));
}

std::optional<PreferenceValue> PreferenceStore::value(const QString &key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

QStringList PreferenceStore::keys() const {
    QStringList list;
    for (const auto &entry : values_) list.append(entry.first);
    return list;
}

bool PreferenceStore::set(const QString &key, PreferenceValue value) {
    values_[key] = std::move(value);
    return save();
}

bool PreferenceStore::remove(const QString &key) {
    if (values_.erase(key) == 0) return true;
    return save();
}

bool PreferenceStore::clear() {
    values_.clear();
    return save();
}
