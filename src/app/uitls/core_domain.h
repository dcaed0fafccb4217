#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include <string>

// Adds the user's extra domain suffixes (preference lists net_1 and net_2) to the route rules.
class CoreDomain {
public:
    // net_2 goes into every "direct" rule and net_1 into every "select" rule that carries a
    // domain_suffix array; the result is compact JSON with the keys in their original order.
    // Throws when the text is not JSON or a list element is not JSON text.
    static QCoro::Task<QString> addDomainSuffix(QString text);
    // The same for a text already in the compact form the JSON library writes: with both lists empty it
    // comes back as it is, without being parsed again.
    static QCoro::Task<std::string> addDomainSuffixCompact(std::string text);
};
