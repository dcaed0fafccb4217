#include "login_rules.h"

#include <QRegularExpression>

namespace LoginRules {
bool isEmail(const QString &text) {
    // Unicode properties: white space of every script counts as white space in the local part.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(([^<>()\[\]\\.,;:\s@"]+(\.[^<>()\[\]\\.,;:\s@"]+)*)|(".+"))@)"
                       R"(((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\])|(([a-zA-Z\-0-9]+\.)+[a-zA-Z]{2,}))$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

bool isPhone(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral(R"(^[+]*[(]{0,1}[0-9]{1,4}[)]{0,1}[-\s\./0-9]*$)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return text.size() >= 9 && text.size() <= 16 && pattern.match(text).hasMatch();
}
} // namespace LoginRules
