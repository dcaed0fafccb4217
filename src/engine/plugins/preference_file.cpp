#include "preference_file.h"

#include "engine/private_file.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <utility>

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

// An entry whose text is in its own file names that file instead of holding a value.
constexpr auto fileField = "file";

// The key percent-encoded, '.' and '~' included: a name without a dot is never one of the temporaries
// an atomic write leaves behind.
QString ownFileName(const QString &key) { return QString::fromLatin1(key.toUtf8().toPercentEncoding({}, ".~")); }

bool needsOwnFile(const QString &key, const PreferenceValue &value) {
    const QString *text = std::get_if<QString>(&value);
    return text && text->size() >= PreferenceStore::ownFileLength && ownFileName(key).size() <= 200;
}
} // namespace

PreferenceFile::PreferenceFile(QString path) : path_(std::move(path)) { load(); }

QString PreferenceFile::ownFilePath(const QString &key) const { return valuesFolder() + '/' + ownFileName(key); }

void PreferenceFile::load() {
    PrivateFile::removeStaleTemporaries(path_);
    std::set<QString> named;
    if (const auto bytes = PrivateFile::read(path_)) {
        try {
            const json doc = json::parse(bytes->constData(), bytes->constData() + bytes->size());
            std::map<QString, PreferenceValue> loaded;
            for (const auto &[key, entry] : doc.at("values").items()) {
                const QString name = QString::fromStdString(key);
                if (entry.is_object() && entry.contains(fileField)) {
                    if (entry.at("type") != "string" || entry.at(fileField) != ownFileName(name).toStdString())
                        throw std::runtime_error("entry " + key + " names a file that is not its own");
                    named.insert(name);
                } else {
                    loaded.emplace(name, decode(entry));
                }
            }
            values_ = std::move(loaded);
        } catch (const std::exception &e) {
            const QString aside = path_ + ".damaged-" + QString::number(QDateTime::currentMSecsSinceEpoch());
            const bool moved = QFile::rename(path_, aside);
            qWarning("preference file %s is damaged (%s); %s, starting with empty preferences", qPrintable(path_), e.what(),
                     moved ? qPrintable("set aside as " + aside) : "could not set it aside");
            values_.clear();
            named.clear();
        }
    }
    loadOwnFiles(named);
    moveLongTextsOut();
}

void PreferenceFile::loadOwnFiles(const std::set<QString> &named) {
    // A write that died leaves a temporary, or a file that no entry names yet or any more.
    QDir folder(valuesFolder());
    std::set<QString> expected;
    for (const QString &key : named) expected.insert(ownFileName(key));
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!expected.contains(name) && !folder.remove(name))
            qWarning("cannot remove the stale preference file %s", qPrintable(folder.filePath(name)));
    }
    for (const QString &key : named) {
        const auto bytes = PrivateFile::read(ownFilePath(key));
        if (!bytes) {
            qWarning("preference %s is missing its file %s", qPrintable(key), qPrintable(ownFilePath(key)));
            continue;
        }
        values_[key] = QString::fromUtf8(*bytes);
        inOwnFiles_.insert(key);
    }
}

// Earlier versions kept long texts in the one file: each moves to its own file, once.
void PreferenceFile::moveLongTextsOut() {
    bool moved = false;
    for (const auto &[key, value] : values_) {
        if (inOwnFiles_.contains(key) || !needsOwnFile(key, value)) continue;
        if (!writeOwnFile(key, std::get<QString>(value))) return; // stays where it is; the next open tries again
        inOwnFiles_.insert(key);
        moved = true;
    }
    if (moved) save();
}

bool PreferenceFile::save() {
    json values = json::object();
    for (const auto &[key, value] : values_) {
        values[key.toStdString()] = inOwnFiles_.contains(key)
                                        ? json{{"type", "string"}, {fileField, ownFileName(key).toStdString()}}
                                        : encode(value);
    }
    const json doc = {{"version", 1}, {"values", values}};
    return PrivateFile::write(path_, QByteArray::fromStdString(doc.dump(2)));
}

bool PreferenceFile::writeOwnFile(const QString &key, const QString &text) {
    const QString folder = valuesFolder();
    if (!QFileInfo::exists(folder) &&
        (!QDir().mkpath(folder) || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))) {
        qWarning("cannot create the preference folder %s", qPrintable(folder));
        return false;
    }
    return PrivateFile::write(ownFilePath(key), text.toUtf8());
}

// Saves with the key's value, if any, back in the store's file, then deletes the key's own file.
bool PreferenceFile::saveWithoutOwnFile(const QString &key) {
    const bool hadOwnFile = inOwnFiles_.erase(key) > 0;
    if (!save()) {
        if (hadOwnFile) inOwnFiles_.insert(key); // the file on disk still names it
        return false;
    }
    if (hadOwnFile && !QFile::remove(ownFilePath(key)))
        qWarning("cannot remove the preference file %s", qPrintable(ownFilePath(key))); // removed at the next open
    return true;
}

bool PreferenceFile::set(const QString &key, PreferenceValue value) {
    if (!needsOwnFile(key, value)) {
        values_[key] = std::move(value);
        return saveWithoutOwnFile(key);
    }
    // The own file first: until the store's file names it, a crash leaves the previous value in place.
    const bool written = writeOwnFile(key, std::get<QString>(value));
    values_[key] = std::move(value);
    if (!written) return false;
    if (!inOwnFiles_.insert(key).second) return true; // the store's file names it already
    if (save()) return true;
    inOwnFiles_.erase(key);
    return false;
}

bool PreferenceFile::remove(const QString &key) {
    if (values_.erase(key) == 0 && !inOwnFiles_.contains(key)) return true;
    return saveWithoutOwnFile(key);
}

bool PreferenceFile::clear() {
    values_.clear();
    const std::set<QString> hadOwnFiles = std::exchange(inOwnFiles_, {});
    if (!save()) {
        inOwnFiles_ = hadOwnFiles;
        return false;
    }
    if (!QDir(valuesFolder()).removeRecursively())
        qWarning("cannot remove the preference folder %s", qPrintable(valuesFolder())); // emptied at the next open
    return true;
}
