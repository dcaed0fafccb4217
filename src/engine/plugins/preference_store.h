#pragma once

#include "engine/engine_export.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

class PreferenceFile;
class QThreadPool;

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
//
// A change is seen by reads at once; the disk follows on the store's own writer thread, in the order
// the changes were made, so the caller's thread never waits for the disk's sync. Each change's future
// tells whether the disk took it; the store finishes every pending write before it goes.
class OSTREL_ENGINE_EXPORT PreferenceStore {
public:
    explicit PreferenceStore(QString path);
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore &) = delete;
    PreferenceStore &operator=(const PreferenceStore &) = delete;

    [[nodiscard]] const QString &path() const { return path_; }
    [[nodiscard]] std::optional<PreferenceValue> value(const QString &key) const;
    [[nodiscard]] bool contains(const QString &key) const { return values_.contains(key); }
    [[nodiscard]] QStringList keys() const;

    QFuture<bool> set(const QString &key, PreferenceValue value);
    QFuture<bool> remove(const QString &key);
    QFuture<bool> clear();

    // Typed reads: nullopt when absent, PreferenceTypeError when the key holds another type.
    template <class T> [[nodiscard]] std::optional<T> get(const QString &key) const {
        const auto found = value(key);
        if (!found) return std::nullopt;
        if (const T *typed = std::get_if<T>(&*found)) return *typed;
        throw PreferenceTypeError(QStringLiteral("preference %1 holds another type").arg(key).toStdString());
    }

    // Texts of at least this many characters get a file of their own.
    static constexpr qsizetype ownFileLength = 4096;

private:
    QFuture<bool> write(std::function<bool(PreferenceFile &)> change);

    QString path_;
    std::map<QString, PreferenceValue> values_;
    std::unique_ptr<PreferenceFile> file_;
    std::unique_ptr<QThreadPool> writer_; // one thread, so changes reach the disk in order
};
