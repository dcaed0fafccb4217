// The catalogue path from envelope to stored configuration, timed for generated catalogues of 1,000,
// 5,000 and 10,000 nodes encrypted the way the service does:
//   decrypt   CrytoUtils::decryptAES
//   decode    decrypt + JSON parse + one ProxyNode per element
//   build     generatorGlobalPerConfig: template, groups, rates, id, domain suffixes, store
//   total     decode + build
// Printed side by side with the growth between sizes and three baselines: parsing the plaintext alone
// with the JSON library (what decode costs without a faster reader), storing the finished text alone
// (part of build), and one small preference write with that configuration stored (what every other
// setting pays for the configuration sitting in the store): the time the caller's thread is held, and
// the time until the write is on disk.
// Usage: catalogue_bench [--repeat N]
#include "catalogue_cipher.h"

#include "component/sp_util.h"
#include "engine/plugin_registry.h"
#include "engine/private_file.h"
#include "engine/plugins/desktop_plugins.h"
#include "engine/registry.h"
#include "model/user_info.h"
#include "service/global_service.h"
#include "service/proxy_node_controller.h"
#include "uitls/cache_utils.h"
#include "uitls/cryto_utils.h"
#include "uitls/log.h"

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

template <class T> T await(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }

// A catalogue shaped like the service's: regions in runs, a mix of node types, the id placeholder in
// each definition.
Json generateCatalogue(int size) {
    static const char *regions[] = {"HK", "SG", "JP", "US", "TW", "KR", "DE", "GB", "VN", "AU", "CA", "FR"};
    static const char *types[] = {"shadowsocks", "hysteria2", "vless", "trojan"};
    Json nodes = Json::array();
    for (int i = 0; i < size; ++i) {
        const std::string region = regions[(i / 7) % std::size(regions)];
        const std::string type = types[i % std::size(types)];
        const std::string title = region + "-" + std::to_string(i + 1);
        Json definition = {{"tag", title},
                           {"type", type},
                           {"server", "node" + std::to_string(i) + ".example.net"},
                           {"server_port", 10000 + i % 50000},
                           {"password", "e3b91d05-7a4c-4f18-b2d6-95c0a7f3e81d"}};
        if (type == "shadowsocks") definition["method"] = "aes-256-gcm";
        if (type != "shadowsocks") definition["tls"] = {{"enabled", true}, {"server_name", "node.example.net"}};
        nodes.push_back({{"id", i + 1}, {"title", title}, {"c_json", definition.dump()}, {"state", 1}, {"source", region}});
    }
    return catalogue_cipher::envelope(nodes.dump());
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
    int size = 0;
    size_t envelopeBytes = 0, configBytes = 0;
    double decrypt = 0, decode = 0, build = 0, total = 0, parseOnly = 0, storeOnly = 0, smallWrite = 0, smallWriteOnDisk = 0, syncedFile = 0,
           totalMin = 0;
};

Figures measure(int size, int repeat, ProxyNodeController &controller, const UserInfo &user) {
    const Json envelope = generateCatalogue(size);
    const QString encrypted = QString::fromStdString(envelope["encrypted"].get<std::string>());
    const QString iv = QString::fromStdString(envelope["iv"].get<std::string>());
    const QByteArray plain = CrytoUtils::decryptAESToUtf8(encrypted, iv);
    std::vector<double> decrypt, decode, build, total, parseOnly, storeOnly, smallWrite, smallWriteOnDisk, syncedFile;
    const QString scratch = QDir::temp().filePath(QStringLiteral("catalogue-bench-%1").arg(QCoreApplication::applicationPid()));
    Figures f;
    f.size = size;
    f.envelopeBytes = envelope.dump().size();
    for (int run = 0; run < repeat + 1; ++run) { // the first run warms caches and is not counted
        const auto t0 = Clock::now();
        (void)CrytoUtils::decryptAES(encrypted, iv);
        const auto t1 = Clock::now();
        const QList<ProxyNode> nodes = ProxyNodeController::decodeCatalogue(envelope);
        const auto t2 = Clock::now();
        await(controller.generatorGlobalPerConfig(nodes, user));
        const auto t3 = Clock::now();
        const QString config = CacheUtils::getCurrentConfig().value_or(QString());
        const auto t4 = Clock::now();
        await(CacheUtils::setCurrentConfig(config));
        const auto t5 = Clock::now();
        { const Json parsed = Json::parse(plain.begin(), plain.end()); }
        const auto t6 = Clock::now();
        auto smallWriteTask = CacheUtils::setCurrentProxyNode(run % 2 ? QStringLiteral("HK-auto") : QStringLiteral("SG-auto"));
        const auto t6held = Clock::now();
        await(std::move(smallWriteTask));
        const auto t7 = Clock::now();
        PrivateFile::write(scratch, QByteArray(100, 'x'));
        const auto t8 = Clock::now();
        if (nodes.size() != size) std::fprintf(stderr, "decoded %lld of %d nodes\n", static_cast<long long>(nodes.size()), size);
        if (run == 0) {
            f.configBytes = static_cast<size_t>(config.toUtf8().size());
            continue;
        }
        decrypt.push_back(ms(t1 - t0));
        decode.push_back(ms(t2 - t1));
        build.push_back(ms(t3 - t2));
        total.push_back(ms(t3 - t1));
        storeOnly.push_back(ms(t5 - t4));
        parseOnly.push_back(ms(t6 - t5));
        smallWrite.push_back(ms(t6held - t6));
        smallWriteOnDisk.push_back(ms(t7 - t6));
        syncedFile.push_back(ms(t8 - t7));
    }
    QFile::remove(scratch);
    f.decrypt = median(decrypt);
    f.decode = median(decode);
    f.build = median(build);
    f.total = median(total);
    f.storeOnly = median(storeOnly);
    f.parseOnly = median(parseOnly);
    f.smallWrite = median(smallWrite);
    f.smallWriteOnDisk = median(smallWriteOnDisk);
    f.syncedFile = median(syncedFile);
    f.totalMin = *std::min_element(total.begin(), total.end());
    return f;
}
} // namespace

int main(int argc, char **argv) {
    int repeat = 15;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));

    // A private home so the preference file written here is not the user's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    QCoreApplication app(argc, argv);
    Log::setEnabled(false);

    auto &plugins = PluginRegistry::instance();
    plugins.registrarForPlugin("PathProviderPlugin").add<PathProviderPlugin>(std::make_shared<StandardPathProviderPlugin>());
    plugins.registrarForPlugin("PreferencesPlugin").add<PreferencesPlugin>(std::make_shared<FilePreferencesPlugin>());
    await(SpUtil::getInstance());
    ServiceRegistry::instance().put(std::make_unique<GlobalService>());
    // A stored location: the template choice asks no provider.
    await(SpUtil::setData(PrefKey::cachedGeoInfo, QStringLiteral(R"({"ip":"203.0.113.1","countryCode":"US","isp":""})")));
    await(CacheUtils::cacheUUID(QStringLiteral("0f5c2a4e-1d2b-4c3d-8e4f-5a6b7c8d9e0f")));
    UserInfo user;
    user.net_speed = 20;
    ProxyNodeController controller;

    std::vector<Figures> rows;
    for (int size : {1000, 5000, 10000}) rows.push_back(measure(size, repeat, controller, user));

    std::printf("catalogue path, median of %d runs (ms)\n", repeat);
    std::printf("%7s %9s %9s %8s %8s %8s %8s %8s %8s %12s %12s %12s %8s\n", "nodes", "envelope", "config", "decrypt",
                "decode", "build", "total", "min", "us/node", "parse alone", "store alone", "small write", "on disk");
    for (const Figures &f : rows) {
        std::printf("%7d %8zuK %8zuK %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %12.2f %12.2f %12.3f %8.3f\n", f.size,
                    f.envelopeBytes / 1024, f.configBytes / 1024, f.decrypt, f.decode, f.build, f.total, f.totalMin,
                    1000.0 * f.total / f.size, f.parseOnly, f.storeOnly, f.smallWrite, f.smallWriteOnDisk);
    }
    std::printf("\ngrowth against the node count (linear = 1.0)\n");
    for (size_t i = 1; i < rows.size(); ++i) {
        const Figures &a = rows[i - 1], &b = rows[i];
        const double nodes = static_cast<double>(b.size) / a.size;
        std::printf("%6d -> %-6d decode %5.2f  build %5.2f  total %5.2f\n", a.size, b.size, b.decode / a.decode / nodes,
                    b.build / a.build / nodes, b.total / a.total / nodes);
    }
    const Figures &largest = rows.back();
    std::printf("\n10,000 nodes: total %.2f ms (goal < 60 ms); decode is %.2fx the JSON library's bare parse; storing the "
                "text alone is %.0f%% of the total; a small preference write holds the caller for %.3f ms (goal < 1 ms) and is on "
                "disk after %.3f ms, against %.3f ms for writing 100 bytes to a file atomically and synced\n",
                largest.total, largest.decode / largest.parseOnly, 100.0 * largest.storeOnly / largest.total,
                largest.smallWrite, largest.smallWriteOnDisk, largest.syncedFile);
    return 0;
}
