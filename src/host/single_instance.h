#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

// Keeps one running Ostrel per user and preference folder. The first start holds a lock file and listens
// on a local socket in the user's runtime folder; a later start asks it to come forward and leaves.
// A lock or socket left behind by a process that died is taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` names the lock and the socket; by default it is derived from the preference folder.
    explicit SingleInstance(QString key = defaultKey());
    ~SingleInstance() override;

    // True when this process is the running one: then every later start calls `onActivate`.
    bool claim(std::function<void()> onActivate);
    // Asks the running process to come forward; false (with the reason on standard error) when it
    // does not answer.
    bool activateRunning();

    [[nodiscard]] const QString &socketPath() const { return socketPath_; }
    static QString defaultKey();

private:
    QString socketPath_;
    QLockFile lock_;
    QLocalServer *server_ = nullptr;
};
