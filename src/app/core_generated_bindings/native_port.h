#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

// A receive port the core posts texts to from any of its threads; each text arrives as a `message`
// signal on this object's thread, in the order it was posted.
class ReceivePort : public QObject {
    Q_OBJECT
public:
    explicit ReceivePort(QString debugName, QObject *parent = nullptr);
    ~ReceivePort() override;

    [[nodiscard]] std::int64_t nativePort() const { return id_; }
    [[nodiscard]] const QString &debugName() const { return name_; }

    // The callback table handed to the core; lives for the whole process.
    static void *coreApi();
    // Queues a text to a port; false when no such port is open. Safe from any thread.
    static bool post(std::int64_t port, const char *utf8Json);

signals:
    void message(const QString &text);

private:
    QString name_;
    std::int64_t id_;
};
