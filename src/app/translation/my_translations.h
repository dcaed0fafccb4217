#pragma once

#include <QLocale>
#include <QMap>
#include <QString>

#include <optional>

// The interface texts of every locale, keyed by the source text.
class MyTranslations {
public:
    // Locale name → key → text, in table order (the order picks a language's default locale).
    static const QList<QPair<QString, QMap<QString, QString>>> &keys();

    // The text for `key` in `locale` by the lookup rule; nullopt locale shows the key.
    static QString lookup(const QString &key, const std::optional<QLocale> &locale);

    // The locale texts are shown in; the system's unless set (tests, locale changes).
    static std::optional<QLocale> currentLocale();
    static void setCurrentLocale(std::optional<QLocale> locale);
};

// The text to show for a key in the current locale.
QString tr(const QString &key);
