/*
 * Keeps a process-wide table from port number to live ReceivePort, so the core can post a text to
 * a number from any thread and have it arrive as a signal on the port's own thread. Each port
 * takes the next number from an atomic counter starting at 1, enters itself on construction and
 * leaves on destruction; post looks the number up under the same mutex.
 */
#include "native_port.h"

#include "core/ostrel_core_api.h"

#include <QMetaObject>

#include <atomic>
#include <map>
#include <mutex>

namespace {
std::mutex portsMutex;
std::map<std::int64_t, ReceivePort *> &ports() {
    static std::map<std::int64_t, ReceivePort *> map;
    return map;
}
std::atomic<std::int64_t> nextPort{1};

bool postToPort(int64_t port, const char *utf8Json) { return ReceivePort::post(port, utf8Json); }
} // namespace

ReceivePort::ReceivePort(QString debugName, QObject *parent)
    : QObject(parent), name_(std::move(debugName)), id_(nextPort++) {
    std::lock_guard lock(portsMutex);
    ports()[id_] = this;
}

ReceivePort::~ReceivePort() {
    std::lock_guard lock(portsMutex);
    ports().erase(id_);
}

void *ReceivePort::coreApi() {
    // Built once on first call and handed to the core; postToPort only forwards to
    // ReceivePort::post.
    static OstrelCoreApi api{OSTREL_CORE_API_VERSION, &postToPort};
    return &api;
}

bool ReceivePort::post(std::int64_t port, const char *utf8Json) {
    const QString text = QString::fromUtf8(utf8Json ? utf8Json : "");
    // Held while queuing so the port cannot be destroyed in between.
    std::lock_guard lock(portsMutex);
    const auto it = ports().find(port);
    if (it == ports().end()) return false;
    ReceivePort *receiver = it->second;
    return QMetaObject::invokeMethod(receiver, [receiver, text] { emit receiver->message(text); }, Qt::QueuedConnection);
}
