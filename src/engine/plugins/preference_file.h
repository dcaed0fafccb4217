#pragma once

#include "engine/plugins/preference_store.h"

#include <map>
#include <set>

// The store's file and the folder of long texts beside it, with the values they hold. Used by one
// thread at a time: the store's writer once it is loaded.
class PreferenceFile {
public:
    explicit PreferenceFile(QString path);

    [[nodiscard]] const std::map<QString, PreferenceValue> &values() const { return values_; }

    bool set(const QString &key, PreferenceValue value);
    bool remove(const QString &key);
    bool clear();

private:
    void load();
    void loadOwnFiles(const std::set<QString> &named);
    void moveLongTextsOut();
    bool save();
    bool writeOwnFile(const QString &key, const QString &text);
    bool saveWithoutOwnFile(const QString &key);
    [[nodiscard]] QString valuesFolder() const { return path_ + QStringLiteral(".d"); }
    [[nodiscard]] QString ownFilePath(const QString &key) const;

    QString path_;
    std::map<QString, PreferenceValue> values_;
    std::set<QString> inOwnFiles_; // keys the file on disk names an own file for
};
