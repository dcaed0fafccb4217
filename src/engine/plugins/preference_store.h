#pragma once

#include "engine/engine_export.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <variant>

// A value as the store keeps it: each type reads back as itself.
using PreferenceValue = std::variant<QString, bool, qint64, double, QStringList>;

// Reading a key as another type than the one it holds.
class OSTREL_ENGINE_EXPORT PreferenceTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Typed key-value store in one JSON file, written atomically and readable by the user only. A damaged
// file is set aside and a fresh store starts. Long texts (a core configuration runs to megabytes) live
// in files of their own in a folder beside it, so writing a small value never rewrites them.
class OSTREL_ENGINE_EXPORT PreferenceStore {
public:
    explicit PreferenceStore(QString path);

    [[nodiscard]] const QString &path() const { return path_; }
    [[nodiscard]] std::optional<PreferenceValue> value(const QString &key) const;
    [[nodiscard]] bool contains(const QString &key) const { return values_.contains(key); }
    [[nodiscard]] QStringList keys() const;

    bool set(const QString &key, PreferenceValue value);
    bool remove(const QString &key);
    bool clear();

    // Typed reads: nullopt when absent, PreferenceTypeError when the key holds another type.
    template <class T> [[nodiscard]] std::optional<T> get(const QString &key) const {
        const auto found = value(key);
        if (!found) return std::nullopt;
        if (const T *typed = std::get_if<T>(&*found)) return *typed;
        throw PreferenceTypeError(QStringLiteral("preference %1 holds another type").arg(key).toStdString());
    }

    // Texts of at least this many characters get a file of their own.
    static constexpr qsizetype ownFileLength = 4096;
    // The folder of those files.
    [[nodiscard]] QString valuesFolder() const { return path_ + QStringLiteral(".d"); }

private:
    void load();
    void loadOwnFiles(const std::set<QString> &named);
    void moveLongTextsOut();
    bool save();
    bool writeOwnFile(const QString &key, const QString &text);
    bool saveWithoutOwnFile(const QString &key);
    [[nodiscard]] QString ownFilePath(const QString &key) const;

    QString path_;
    std::map<QString, PreferenceValue> values_;
    std::set<QString> inOwnFiles_; // keys the file on disk names an own file for
};
