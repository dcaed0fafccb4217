/*
 * Serves the system_proxy method channel by running networksetup to turn HTTP, HTTPS and SOCKS
 * proxies on or off for one network service. A call is checked, then configureSystemProxy chooses
 * a service and issues one networksetup command per proxy address and state. Each command is tried
 * plainly first and, failing that, again through osascript with administrator privileges, its
 * arguments shell-quoted and then escaped into an AppleScript string. Child processes are waited
 * for without timeout, so a call blocks its thread until every tool exits.
 */
#include "app_delegate.h"

#include "console.h"
#include "engine/method_channel.h"
#include "host_settings.h"
#include "host_window.h"

#include <QProcess>
#include <QStringDecoder>
#include <QVariantMap>

namespace {
const QString kDisabledNote = QStringLiteral("An asterisk (*) denotes that a network service is disabled.");

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Both widths count: the codec decodes every integer as qint64, while a map built in-process may
// hold int.
bool isInteger(const QVariant &value) {
    const int type = value.typeId();
    return type == QMetaType::LongLong || type == QMetaType::Int;
}

// Waits for a started child and reports whether it exited normally with status 0.
bool exitedCleanly(QProcess &process) {
    // No timeout: this blocks until the child exits.
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
} // namespace

AppDelegate::AppDelegate(HostWindow *mainWindow) : mainWindow_(mainWindow) {}

AppDelegate::~AppDelegate() { delete channel_; }

void AppDelegate::applicationDidFinishLaunching() {
    channel_ = new MethodChannel(QStringLiteral("com.brenvale.system_proxy"));
    // The channel outlives this object; the handler must not keep it alive nor use it once gone.
    channel_->setMethodCallHandler(
        [delegate = QPointer<AppDelegate>(this)](const MethodCall &call) { return handleSystemProxyCall(delegate, call); });
}

// Static with a guarded pointer, so a call arriving after the delegate is gone still gets a reply:
// success carrying false.
MethodResult AppDelegate::handleSystemProxyCall(const QPointer<AppDelegate> &delegate, const MethodCall &call) {
    // Other names answer not-implemented, letting the caller tell an unknown method from a
    // failure.
    if (call.method != QLatin1String("setSystemProxy")) return MethodResult::notImplemented();
    const QVariantMap arguments = call.arguments.toMap();
    const QVariant host = arguments.value(QStringLiteral("host"));
    const QVariant port = arguments.value(QStringLiteral("port"));
    const QVariant isOpen = arguments.value(QStringLiteral("isOpen"));
    // Anything but a map reads as an empty one, so it fails on `host`.
    if (host.typeId() != QMetaType::QString || !isInteger(port) || isOpen.typeId() != QMetaType::Bool)
        return MethodResult::error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("Expected host and port"));
    // Valid arguments always produce a success reply; whether the proxy was applied is its boolean
    // value, not the reply kind.
    const bool result = delegate && delegate->configureSystemProxy(host.toString(), port.toLongLong(), isOpen.toBool());
    printLine("setSystemProxy: " + boolText(result));
    return MethodResult::success(result);
}

bool AppDelegate::configureSystemProxy(const QString &host, qint64 port, bool isOpen) {
    const std::optional<QString> interface = getActiveNetworkInterface();
    if (!interface) {
        printLine(QStringLiteral("无法获取网络接口"));
        return false;
    }
    printLine("Configuring proxy for interface: " + *interface + ", isOpen=" + boolText(isOpen));
    bool result = true;
    if (isOpen) {
        // Each result lands in its own variable, so every command runs even after an earlier one
        // failed, and the result is true only when all six succeeded.
        const bool webSet = setWebProxy(*interface, host, port);
        const bool webOn = setProxyState("-setwebproxystate", *interface, true);
        printLine("HTTP set=" + boolText(webSet) + " on=" + boolText(webOn));
        const bool secureSet = setSecureWebProxy(*interface, host, port);
        const bool secureOn = setProxyState("-setsecurewebproxystate", *interface, true);
        printLine("HTTPS set=" + boolText(secureSet) + " on=" + boolText(secureOn));
        const bool socksSet = setSocksProxy(*interface, host, port);
        const bool socksOn = setProxyState("-setsocksfirewallproxystate", *interface, true);
        printLine("SOCKS set=" + boolText(socksSet) + " on=" + boolText(socksOn));
        result = webSet && webOn && secureSet && secureOn && socksSet && socksOn;
    } else {
        // Only the three state commands run here; no host or port is sent.
        const bool socks = setProxyState("-setsocksfirewallproxystate", *interface, false);
        const bool web = setProxyState("-setwebproxystate", *interface, false);
        const bool secure = setProxyState("-setsecurewebproxystate", *interface, false);
        printLine("Disable states -> SOCKS=" + boolText(socks) + " HTTP=" + boolText(web) + " HTTPS=" + boolText(secure));
        result = socks && web && secure;
    }
    printLine("configureSystemProxy result: " + boolText(result));
    return result;
}

// Prefers Wi-Fi, then Ethernet, else the first remaining service: lines "USB LAN", "*Bluetooth
// PAN" and "Ethernet" yield Ethernet.
std::optional<QString> AppDelegate::getActiveNetworkInterface() {
    QProcess process;
    // Only stdout is read; stderr goes to this process's stderr so it is never parsed as a service
    // name.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(HostSettings::current().networksetup, {QStringLiteral("-listallnetworkservices")});
    if (!process.waitForStarted(-1)) {
        printLine("getActiveNetworkInterface error: " + process.errorString());
        return std::nullopt;
    }
    process.waitForFinished(-1);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(process.readAllStandardOutput());
    // Output that is not valid UTF-8 yields no service rather than a garbled name.
    if (utf8.hasError()) return std::nullopt;

    QStringList candidates;
    for (const QString &piece : text.split(QLatin1Char('\n'))) {
        const QString service = piece.trimmed();
        // Skips blank lines, the explanatory note, and names starting with an asterisk, which the
        // note marks as disabled services.
        if (service.isEmpty() || service.startsWith(QLatin1Char('*')) || service == kDisabledNote) continue;
        candidates.append(service);
    }
    for (const QString &preferred : {QStringLiteral("Wi-Fi"), QStringLiteral("Ethernet")}) {
        if (candidates.contains(preferred)) {
            printLine("Active interface: " + preferred);
            return preferred;
        }
    }
    printLine("Active interface fallback: " + (candidates.isEmpty() ? QStringLiteral("nil") : candidates.first()));
    if (candidates.isEmpty()) return std::nullopt;
    return candidates.first();
}

bool AppDelegate::setWebProxy(const QString &interface, const QString &host, qint64 port) {
    // The service, host and port are separate arguments; the port goes as decimal text.
    return runWithFallback({QStringLiteral("-setwebproxy"), interface, host, QString::number(port)});
}

bool AppDelegate::setSecureWebProxy(const QString &interface, const QString &host, qint64 port) {
    return runWithFallback({QStringLiteral("-setsecurewebproxy"), interface, host, QString::number(port)});
}

bool AppDelegate::setSocksProxy(const QString &interface, const QString &host, qint64 port) {
    return runWithFallback({QStringLiteral("-setsocksfirewallproxy"), interface, host, QString::number(port)});
}

bool AppDelegate::setProxyState(const char *option, const QString &interface, bool on) {
    // `option` is one of the -set…state flags, and on or off is the last argument.
    return runWithFallback({QString::fromLatin1(option), interface, on ? QStringLiteral("on") : QStringLiteral("off")});
}

bool AppDelegate::runWithFallback(const QStringList &arguments) {
    // Short-circuits: the privileged run, which asks for administrator credentials, happens only
    // after the plain run fails.
    return runNetworksetup(arguments) || runNetworksetupWithPrivileges(arguments);
}

bool AppDelegate::runNetworksetup(const QStringList &arguments) {
    QProcess process;
    // Child output is forwarded to this process, not read.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(HostSettings::current().networksetup, arguments);
    if (!process.waitForStarted(-1)) {
        printLine("runNetworksetup error: " + process.errorString());
        return false;
    }
    return exitedCleanly(process);
}

bool AppDelegate::runNetworksetupWithPrivileges(const QStringList &arguments) {
    const HostSettings tools = HostSettings::current();
    // The tool path and each argument are quoted for the shell first, then the whole line is
    // escaped into an AppleScript string literal.
    const QString script = privilegedScript(shellCommandLine(tools.networksetup, arguments));
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(tools.osascript, {QStringLiteral("-e"), script});
    if (!process.waitForStarted(-1)) {
        printLine("runNetworksetupWithPrivileges error: " + process.errorString());
        return false;
    }
    return exitedCleanly(process);
}

QString AppDelegate::shellCommandLine(const QString &tool, const QStringList &arguments) {
    // Single quotes keep every character literal; a single quote itself closes, escapes and reopens.
    auto quote = [](QString text) { return '\'' + text.replace('\'', QStringLiteral("'\\''")) + '\''; };
    // Example: the argument it's becomes 'it'\''s', and a service name with spaces stays one shell
    // word.
    QStringList words{quote(tool)};
    for (const QString &argument : arguments) words.append(quote(argument));
    return words.join(QLatin1Char(' '));
}

QString AppDelegate::privilegedScript(const QString &commandLine) {
    QString literal = commandLine;
    // Backslashes are doubled before quotes are escaped, so the backslashes added for quotes are
    // not doubled again: 'a'\''b' becomes 'a'\\''b' in the literal, which AppleScript reads back
    // as the original shell line.
    literal.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\""));
    return "do shell script \"" + literal + "\" with administrator privileges";
}
