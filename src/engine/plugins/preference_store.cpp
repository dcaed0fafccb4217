/*
 * Answers reads at once from an in-memory copy of the values and sends each change to a
 * PreferenceFile on a one-thread pool. Each change updates the copy first and then queues the file
 * change, which returns a future carrying whether the write succeeded. The copy does not wait for
 * that result.
 */
#include "preference_store.h"

#include "preference_file.h"

#include <QPromise>
#include <QThreadPool>

#include <utility>

PreferenceStore::PreferenceStore(QString path)
    : path_(std::move(path)), file_(std::make_unique<PreferenceFile>(path_)), writer_(std::make_unique<QThreadPool>()) {
    values_ = file_->values();
    // A single thread runs the file changes in call order and keeps the PreferenceFile on one
    // thread at a time.
    writer_->setMaxThreadCount(1);
}

// Waiting here lets queued writes finish before file_ is destroyed.
PreferenceStore::~PreferenceStore() { writer_->waitForDone(); }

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

QFuture<bool> PreferenceStore::set(const QString &key, PreferenceValue value) {
    values_[key] = value;
    return write([key, value = std::move(value)](PreferenceFile &file) { return file.set(key, value); });
}

QFuture<bool> PreferenceStore::remove(const QString &key) {
    values_.erase(key);
    return write([key](PreferenceFile &file) { return file.remove(key); });
}

QFuture<bool> PreferenceStore::clear() {
    values_.clear();
    return write([](PreferenceFile &file) { return file.clear(); });
}

QFuture<bool> PreferenceStore::write(std::function<bool(PreferenceFile &)> change) {
    // The task holds a share of the promise, so it stays alive after this returns the future.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> written = promise->future();
    promise->start();
    writer_->start([file = file_.get(), promise, change = std::move(change)] {
        promise->addResult(change(*file));
        promise->finish();
    });
    return written;
}
