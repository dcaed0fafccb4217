#include "single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>

namespace {
constexpr char kActivate = 'A';
// How long a later start waits for the running one to listen and answer (it may be starting itself).
constexpr int kAnswerWaitMs = 5000;

QString runtimeFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QDir::tempPath() : folder;
}
} // namespace

QString SingleInstance::defaultKey() {
    // Two preference folders are two separate users of the application (tests run side by side).
    const QString preferences = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QByteArray digest = QCryptographicHash::hash(preferences.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("ostrel-") + QString::fromLatin1(digest.left(16));
}

SingleInstance::SingleInstance(QString key)
    : socketPath_(QDir(runtimeFolder()).filePath(key + QStringLiteral(".sock"))),
      lock_(QDir(runtimeFolder()).filePath(key + QStringLiteral(".lock"))) {
    lock_.setStaleLockTime(0); // only a dead owner makes the lock stale, never its age
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

bool SingleInstance::claim(std::function<void()> onActivate) {
    if (!lock_.tryLock(0)) {
        if (lock_.error() == QLockFile::LockFailedError) return false;
        // A folder we cannot write must not keep the application from starting.
        std::fprintf(stderr, "cannot take the lock %s (error %d): later starts will not find this one\n",
                     qPrintable(lock_.fileName()), static_cast<int>(lock_.error()));
        return true;
    }
    // A socket file left by a process that died would make listening fail.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        std::fprintf(stderr, "cannot listen for later starts on %s: %s\n", qPrintable(socketPath_),
                     qPrintable(server_->errorString()));
        return true;
    }
    connect(server_, &QLocalServer::newConnection, this, [this, onActivate] {
        while (QLocalSocket *socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [socket, onActivate] {
                if (!socket->readAll().contains(kActivate)) return;
                onActivate();
                socket->write(QByteArray(1, kActivate));
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::activateRunning() {
    const QDeadlineTimer deadline(kAnswerWaitMs);
    QLocalSocket socket;
    // The running process may hold the lock but not listen yet.
    while (true) {
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) break;
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "Ostrel is already running but does not answer on %s: %s\n", qPrintable(socketPath_),
                         qPrintable(socket.errorString()));
            return false;
        }
        QThread::msleep(50);
    }
    socket.write(QByteArray(1, kActivate));
    socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    while (socket.bytesAvailable() == 0 && socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
    }
    if (!socket.readAll().contains(kActivate)) {
        std::fprintf(stderr, "Ostrel is already running but did not come forward\n");
        return false;
    }
    return true;
}
