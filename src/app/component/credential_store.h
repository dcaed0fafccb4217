#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

// Secrets of the signed-in user: the system keyring when one answers, else a file only the user can
// read beside the preferences.
class CredentialStore {
public:
    static CredentialStore &instance();

    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<bool> write(QString key, QString value);
    QCoro::Task<bool> remove(QString key);

    // Decided on first use; false until then.
    [[nodiscard]] bool usesKeyring() const { return backend_ == Backend::Keyring; }
    [[nodiscard]] static QString fallbackPath();
    // Forgets the decided backend (tests).
    void resetBackend() { backend_ = Backend::Unknown; }

private:
    enum class Backend { Unknown, Keyring, File };
    QCoro::Task<Backend> backend();

    Backend backend_ = Backend::Unknown;
};
