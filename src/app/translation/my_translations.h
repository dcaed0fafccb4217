#pragma once

#include <QLocale>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The interface texts of every locale, keyed by the source text. The texts are data files, one per
// locale (assets/translations/<locale>.json), read once on first use.
class MyTranslations {
public:
    // Locale name → key → text, in table order (the order picks a language's default locale).
    static const QList<QPair<QString, QMap<QString, QString>>> &keys();

    // The text for `key` in `locale` by the lookup rule; nullopt locale shows the key.
    static QString lookup(const QString &key, const std::optional<QLocale> &locale);

    // The locale texts are shown in: the system's until set otherwise.
    static std::optional<QLocale> currentLocale();
    // Sets the locale and has every open screen read its texts again when it differs.
    static void setCurrentLocale(std::optional<QLocale> locale);
    // Where the system's locale is read (tests inject one); the current locale follows it from now on.
    static void setSystemLocale(std::function<QLocale()> source);
    // Follows the system's locale while the application runs (the platform reports a change as a
    // LocaleChange event to the application).
    static void followSystemLocale();

    // Runs `apply` now and again whenever the locale changes while `widget` lives: for texts a
    // widget sets once rather than reads on every paint.
    static void keepTranslated(QWidget *widget, std::function<void()> apply);
};

// The text to show for a key in the current locale.
QString tr(const QString &key);
