/*
 * Desktop core service that loads the native core library, passes its status messages to watchers,
 * and starts and stops the core with the cached configuration while updating the shared connection
 * state in GlobalService. create builds the service and starts init without waiting for it. init
 * creates the directories, opens the library and runs setUp, which creates the status port and
 * hands it to the core. start and stop need an opened library, because box throws
 * LibraryNotInitialisedError otherwise. Stopping also clears the system proxy through a method
 * channel and falls back to the system proxy plug-in.
 */
#include "sing_box_service_pc.h"

#include "core_generated_bindings/native_library.h"
#include "core_generated_bindings/native_port.h"
#include "engine/clock.h"
#include "service/clash_api_servier.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "service/global_service.h"
#include "translation/my_translations.h"
#include "uitls/cache_utils.h"
#include "uitls/json.h"
#include "uitls/log.h"

#include <QDir>
#include <QVariantMap>

using namespace std::chrono_literals;

namespace {
// Channel asked to set the desktop's system proxy; the only call made on it passes isOpen false.
constexpr auto systemProxyChannel = "com.brenvale.system_proxy";
constexpr auto localProxyHost = "127.0.0.1";
constexpr int localProxyPort = 13566;

// The value of `status` in a status message; "" when absent, null or not an object.
QString statusOf(const QString &message) {
    // Any parse error is swallowed, so a malformed message reaches watchers as an empty status.
    try {
        const Json json = Json::parse(message.toStdString());
        if (!json.is_object()) return {};
        const auto it = json.find("status");
        if (it == json.end() || !it->is_string()) return {};
        return QString::fromStdString(it->get<std::string>());
    } catch (const std::exception &) {
        return {};
    }
}
} // namespace

std::unique_ptr<CoreService> CoreService::create(GlobalService &state, const QString &libraryName) {
    // An empty library name picks NativeLibrary::coreFileName().
    auto service =
        std::make_unique<SingBoxServicePc>(state, libraryName.isEmpty() ? NativeLibrary::coreFileName() : libraryName);
    (void)service->init(); // runs in the background
    return service;
}

SingBoxServicePc::SingBoxServicePc(GlobalService &state, QString libraryName)
    : state_(state), libraryName_(std::move(libraryName)) {}
SingBoxServicePc::~SingBoxServicePc() = default;

// Only a missing path provider ends init with an error; failures to make a directory, open the
// library or run setUp are logged, and init still answers this.
QCoro::Task<CoreService *> SingBoxServicePc::init() {
    auto *paths = PluginRegistry::instance().find<PathProviderPlugin>();
    if (!paths) throw std::logic_error("no path provider plug-in registered");
    supportDir_ = paths->applicationSupportDirectory();
    const QDir support(supportDir_);
    baseDir_ = support.filePath("Core");
    workingDir_ = paths->coreWorkingDirectory();
    tempDir_ = support.filePath("Tmp");
    log().info("baseDir directory: " + baseDir_);
    log().info("workingDir directory: " + workingDir_);
    log().info("tempDir directory: " + tempDir_);
    // Only the support, working and temp directories are created; a failing mkpath is logged and
    // setup goes on.
    for (const QString &dir : {supportDir_, workingDir_, tempDir_})
        if (!QDir().mkpath(dir)) log().error("cannot create directory " + dir);
    _initCore();
    try {
        setUp();
    } catch (const std::exception &e) {
        log().error(QStringLiteral("core setup failed: ") + e.what());
    }
    co_return this;
}

void SingBoxServicePc::_initCore() {
    const QString &name = libraryName_;
    log().info(name);
    try {
        // On failure _box stays unset, which box() later reports by throwing.
        _box = NativeLibrary::open(name);
    } catch (const std::exception &e) {
        log().error(QStringLiteral("cannot open %1: %2").arg(name, QString::fromUtf8(e.what())));
    }
}

// 0 until setUp has created the receiver.
std::int64_t SingBoxServicePc::statusPort() const { return _statusReceiver ? _statusReceiver->nativePort() : 0; }

NativeLibrary &SingBoxServicePc::box() const {
    if (!_box) throw LibraryNotInitialisedError();
    return *_box;
}

void SingBoxServicePc::setUp() {
    // setUp runs once; a second call throws before the port the core already holds is replaced.
    if (_statusReceiver) throw std::logic_error("status receiver assigned twice");
    _statusReceiver = std::make_unique<ReceivePort>(QStringLiteral("service status receiver"));
    // The receiver is the connection's context, so the connection ends with the port.
    QObject::connect(_statusReceiver.get(), &ReceivePort::message, _statusReceiver.get(),
                     [this](const QString &message) { statusWatchers_.notify(statusOf(message)); });
    NativeLibrary &core = box();
    // The core gets its API first, then the directories and the number of the status port.
    core.setupOnce(ReceivePort::coreApi());
    core.setup(baseDir_, workingDir_, tempDir_, _statusReceiver->nativePort(), 1);
}

void SingBoxServicePc::watchConnectionStatus(QObject *context, std::function<void(const QString &)> onStatus) {
    log().debug("watching stats");
    // Messages that arrive once the port exists reach every watcher, whenever it subscribed.
    statusWatchers_.add(context, std::move(onStatus));
}

QCoro::Task<bool> SingBoxServicePc::start() {
    log().debug("starting by dylib");
    // A missing or empty cached configuration fails the start without touching the library.
    const QString config = CacheUtils::getCurrentConfig().value_or(QString());
    if (config.isEmpty()) {
        log().debug(tr("节点加载出错，请联系客服"));
        co_return false;
    }
    // The library answers an empty text on success and an error text otherwise, the same
    // convention stopCore relies on.
    const QString result = box().startWithContent(config, 1);
    if (result.isEmpty()) {
        // setSystemProxy only marks the shared state as connected and "Started"; it does not call
        // the proxy channel.
        setSystemProxy();
        co_return true;
    }
    log().error("startWithContent: " + result);
    co_return false;
}

void SingBoxServicePc::setSystemProxy() {
    state_.isConnected.force(true);
    state_.connectionStatus.force(QStringLiteral("Started"));
}

bool SingBoxServicePc::stopCore() {
    const QString result = box().stop();
    log().debug("stop: " + result);
    return result.isEmpty();
}

QCoro::Task<> SingBoxServicePc::stop() {
    // stopCore's result is ignored: the proxy is cleared and the state reset even when the core
    // reports an error, and the task then waits one second.
    stopCore();
    co_await clearSystemProxy();
    co_await sleepFor(1s);
}

QCoro::Task<bool> SingBoxServicePc::setProxy() {
    const MethodChannel channel(QString::fromLatin1(systemProxyChannel));
    const QVariantMap arguments{
        {"host", QString::fromLatin1(localProxyHost)},
        {"port", localProxyPort},
        {"isOpen", false},
    };
    const MethodResult reply = co_await channel.invokeMethod(QStringLiteral("setSystemProxy"), arguments);
    // Success counts only when the reply value is a bool set to true; any other value answers
    // false and so triggers the fallback.
    if (reply.isSuccess()) co_return reply.value.typeId() == QMetaType::Bool && reply.value.toBool();
    // Failures other than a missing handler are reported with the reply's code and message.
    const QString error = reply.kind == MethodResult::Kind::NotImplemented
                              ? QStringLiteral("setSystemProxy is not implemented on %1").arg(QString::fromLatin1(systemProxyChannel))
                              : QStringLiteral("%1: %2").arg(reply.code, reply.message);
    Log::console("设置代理失败: " + error);
    co_return false;
}

QCoro::Task<> SingBoxServicePc::clearSystemProxy() {
    // When the channel call fails or answers anything but true, the plug-in is asked to clear the
    // proxy instead.
    if (!co_await setProxy()) {
        auto *plugin = PluginRegistry::instance().find<SystemProxyPlugin>();
        const std::optional<QString> error =
            plugin ? plugin->clearSystemProxy() : std::optional<QString>(QStringLiteral("no system proxy plug-in"));
        // A desktop without proxy settings answers the same on every stop: say it once.
        if (error && *error != reportedFallbackError_) log().error("cleanSystemProxy fallback failed: " + *error);
        // The last error is remembered and reset to empty on success. The same error on two stops
        // is logged once, and a success between them lets it be logged again.
        reportedFallbackError_ = error.value_or(QString());
    }
    // The state becomes disconnected whatever the fallback answered.
    state_.isConnected.force(false);
    state_.connectionStatus.force(QStringLiteral("Stopped"));
}

QCoro::Task<bool> SingBoxServicePc::selectOutbound(QString group, QString outbound) {
    // group is only logged; the selection is made by outbound alone.
    const bool accepted = co_await ClashApiService::changeSelect(outbound);
    log().debug(QStringLiteral("selectOutbound %1 %2 -> response val: %3").arg(group, outbound, accepted ? "true" : "false"));
    co_return accepted;
}
