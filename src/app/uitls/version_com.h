#pragma once

#include <QString>

#include <stdexcept>

class VersionFormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A major.minor.patch version, compared number by number.
struct VersionCom {
    int major = 0;
    int minor = 0;
    int patch = 0;

    // Throws VersionFormatError("Invalid version format") unless the text is three decimal integers.
    static VersionCom parse(const QString &text);
    [[nodiscard]] int compareTo(const VersionCom &other) const;
    [[nodiscard]] QString toString() const;
};
