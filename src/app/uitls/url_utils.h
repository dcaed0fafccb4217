#pragma once

#include <QString>

// Addresses of the agreement documents on the web site, in the Chinese or the English edition.
class UrlUtils {
public:
    static QString getTeamOfServiceUrl();
    static QString getPolicyUrl();

    // True when the stored language (`lan`, "zh_CN" when unset) asks for the Chinese edition: its part
    // before "_" is exactly "zh".
    static bool isChineseEdition();
};
