/*
 * Merges two preference lists of extra domain suffixes into a proxy configuration's route rules.
 * readLists loads both lists, addTo walks route.rules and appends entries to each rule's
 * domain_suffix according to its outbound, and the two public methods parse the text, merge the
 * lists and dump the result.
 */
#include "core_domain.h"

#include "component/sp_util.h"
#include "uitls/cache_utils.h"
#include "uitls/json.h"

namespace {
struct SuffixLists {
    QList<Json> viaSelect; // net_1
    QList<Json> direct;    // net_2
};

// The lists are read one after the other, net_1 then net_2, each with its own await.
QCoro::Task<SuffixLists> readLists() {
    SuffixLists lists;
    lists.viaSelect = co_await SpUtil::getList(PrefKey::net1);
    lists.direct = co_await SpUtil::getList(PrefKey::net2);
    co_return lists;
}

void addTo(Json &config, const SuffixLists &lists) {
    // find() on anything but an object answers end(), so no shape checks are needed on the way down.
    const auto route = config.find("route");
    if (route == config.end()) return;
    const auto rules = route->find("rules");
    if (rules == route->end() || !rules->is_array()) return;
    // Rules that are not objects, or that lack an outbound or a domain_suffix array, are skipped;
    // rules with any other outbound stay untouched.
    for (Json &rule : *rules) {
        if (!rule.is_object()) continue;
        const auto outbound = rule.find("outbound");
        const auto suffixes = rule.find("domain_suffix");
        if (outbound == rule.end() || suffixes == rule.end() || !suffixes->is_array()) continue;
        // Example: a rule with outbound "direct" and domain_suffix [".a"], with net_2 holding
        // [".b"], ends up with [".a", ".b"]; entries are appended as they are, duplicates
        // included.
        const QList<Json> *extra = *outbound == "direct" ? &lists.direct : *outbound == "select" ? &lists.viaSelect : nullptr;
        if (!extra) continue;
        for (const Json &suffix : *extra) suffixes->push_back(suffix);
    }
}
} // namespace

QCoro::Task<QString> CoreDomain::addDomainSuffix(QString text) {
    const SuffixLists lists = co_await readLists();
    Json config = Json::parse(text.toStdString());
    addTo(config, lists);
    co_return jsonText(config);
}

QCoro::Task<std::string> CoreDomain::addDomainSuffixCompact(std::string text) {
    const SuffixLists lists = co_await readLists();
    // Only this variant short-circuits; addDomainSuffix always parses and dumps, even when both
    // lists are empty.
    if (lists.viaSelect.isEmpty() && lists.direct.isEmpty()) co_return text;
    Json config = Json::parse(text);
    addTo(config, lists);
    co_return config.dump();
}
