/*
 * Parses, compares and prints three-part dotted versions.
 */
#include "version_com.h"

#include <QStringList>

VersionCom VersionCom::parse(const QString &text) {
    const QStringList pieces = text.split('.');
    if (pieces.size() != 3) throw VersionFormatError("Invalid version format");
    int numbers[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[i] = pieces[i].toInt(&ok, 10);
        if (!ok) throw VersionFormatError("Invalid version format: " + pieces[i].toStdString() + " is not an integer");
    }
    return {numbers[0], numbers[1], numbers[2]};
}

int VersionCom::compareTo(const VersionCom &other) const {
    // Major decides first, then minor, then patch, each compared as a number: 1.10.0 is above
    // 1.9.5 because 10 > 9.
    if (major != other.major) return major < other.major ? -1 : 1;
    if (minor != other.minor) return minor < other.minor ? -1 : 1;
    if (patch != other.patch) return patch < other.patch ? -1 : 1;
    return 0;
}

QString VersionCom::toString() const { return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch); }
