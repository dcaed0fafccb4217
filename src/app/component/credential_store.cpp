/*
 * Stores the user's secrets either in the system keyring or in a private JSON file. The first
 * read, write or remove probes the keyring once and keeps the answer for the process, and every
 * later call uses that backend. Keyring jobs run through run, which waits at most 3 s. On the file
 * path, each call rereads the whole file, and each change rewrites it in full.
 */
#include "credential_store.h"

#include "engine/private_file.h"
#include "uitls/json.h"
#include "uitls/log.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <chrono>

using namespace std::chrono_literals;

namespace {
QString serviceName() { return QCoreApplication::applicationName() + QStringLiteral(".credentials"); }

// Runs a keyring job to its end; a job that does not finish in time counts as a failed keyring.
QCoro::Task<bool> run(QKeychain::Job *job) {
    // Set by the connection so that a job finishing during start() is not awaited again.
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, [&finished] { finished = true; });
    // The jobs here live on the caller's stack, so they must not delete themselves when they
    // finish.
    job->setAutoDelete(false);
    job->start();
    if (!finished) {
        const auto result = co_await qCoro(job, &QKeychain::Job::finished, 3s);
        if (!result) co_return false;
    }
    co_return true;
}

Json readFile() {
    const auto bytes = PrivateFile::read(CredentialStore::fallbackPath());
    // No file yet reads as an empty set of secrets.
    if (!bytes) return Json::object();
    try {
        Json doc = Json::parse(bytes->toStdString());
        if (doc.is_object()) return doc;
    } catch (const std::exception &) {
    }
    // Reached on unparsable text or a non-object document; the next write then keeps only the keys
    // written from then on.
    log().warning("credential file is damaged; it is replaced on the next write");
    return Json::object();
}
} // namespace

CredentialStore &CredentialStore::instance() {
    static CredentialStore store;
    return store;
}

QString CredentialStore::fallbackPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath("credentials.json");
}

QCoro::Task<CredentialStore::Backend> CredentialStore::backend() {
    if (backend_ != Backend::Unknown) co_return backend_;
    QKeychain::ReadPasswordJob probe(serviceName());
    probe.setKey(QStringLiteral("probe"));
    const bool answered = co_await run(&probe);
    // A missing probe entry still proves the keyring answers; a time-out or any other error falls
    // back to the file.
    const bool works = answered && (probe.error() == QKeychain::NoError || probe.error() == QKeychain::EntryNotFound);
    backend_ = works ? Backend::Keyring : Backend::File;
    log().info(works ? QStringLiteral("credentials: system keyring") : QStringLiteral("credentials: private file"));
    co_return backend_;
}

QCoro::Task<std::optional<QString>> CredentialStore::read(QString key) {
    if (co_await backend() == Backend::Keyring) {
        QKeychain::ReadPasswordJob job(serviceName());
        job.setKey(key);
        if (co_await run(&job) && job.error() == QKeychain::NoError) co_return job.textData();
        // A missing entry, a failed job and a time-out all read as no value.
        co_return std::nullopt;
    }
    const Json doc = readFile();
    const auto it = doc.find(key.toStdString());
    if (it == doc.end() || !it->is_string()) co_return std::nullopt;
    co_return QString::fromStdString(it->get<std::string>());
}

QCoro::Task<bool> CredentialStore::write(QString key, QString value) {
    if (co_await backend() == Backend::Keyring) {
        QKeychain::WritePasswordJob job(serviceName());
        job.setKey(key);
        job.setTextData(value);
        co_return co_await run(&job) && job.error() == QKeychain::NoError;
    }
    Json doc = readFile();
    doc[key.toStdString()] = value.toStdString();
    co_return PrivateFile::write(fallbackPath(), QByteArray::fromStdString(doc.dump()));
}

QCoro::Task<bool> CredentialStore::remove(QString key) {
    if (co_await backend() == Backend::Keyring) {
        QKeychain::DeletePasswordJob job(serviceName());
        job.setKey(key);
        co_return co_await run(&job) && (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
    }
    Json doc = readFile();
    // Nothing to erase counts as done and leaves the file untouched.
    if (doc.erase(key.toStdString()) == 0) co_return true;
    co_return PrivateFile::write(fallbackPath(), QByteArray::fromStdString(doc.dump()));
}
