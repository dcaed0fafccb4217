/*
 * Loads one JSON text table per locale from the application's resources, in a fixed order. Keys
 * resolve through the exact locale, then the language's default locale, then en_US, and finally
 * the key itself. The current locale is a function-local optional seeded from a replaceable
 * system-locale source. When its name or presence changes, every top-level widget gets
 * LanguageChange. An application-wide filter turns LocaleChange into a new current locale, and
 * keepTranslated attaches a filter that reapplies a widget's texts.
 */
#include "my_translations.h"

#include "uitls/log.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

namespace {
using Table = QList<QPair<QString, QMap<QString, QString>>>;

// Table order: the last locale of a language is that language's default.
constexpr const char *localeNames[] = {"zh_CN", "en_US", "ru_RU", "vi_VN", "zh_TW", "zh_HK", "ja_JP"};

QMap<QString, QString> readLocale(const QString &name) {
    QFile file(QStringLiteral(":/assets/translations/%1.json").arg(name));
    // A missing or unreadable file gives an empty table, so every lookup for that locale falls
    // through to the later steps.
    if (!file.open(QIODevice::ReadOnly)) {
        log().error(QStringLiteral("translations for %1 are missing: %2").arg(name, file.errorString()));
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Text that is not a JSON object is handled the same way as a missing file.
    if (!document.isObject()) {
        log().error(QStringLiteral("translations for %1 are not a JSON object: %2").arg(name, error.errorString()));
        return {};
    }
    QMap<QString, QString> texts;
    const QJsonObject object = document.object();
    // Values that are not strings become empty strings through toString.
    for (auto it = object.begin(); it != object.end(); ++it) texts.insert(it.key(), it.value().toString());
    return texts;
}

Table readTable() {
    Table table;
    for (const char *name : localeNames) table.append({QString::fromLatin1(name), readLocale(QString::fromLatin1(name))});
    return table;
}

const QMap<QString, QString> *localeTable(const QString &name) {
    // Points into the static table from keys(), which lasts for the process, so the pointer stays
    // valid.
    for (const auto &entry : MyTranslations::keys())
        if (entry.first == name) return &entry.second;
    return nullptr;
}

std::function<QLocale()> &systemLocale() {
    static std::function<QLocale()> source = [] { return QLocale::system(); };
    return source;
}

std::optional<QLocale> &current() {
    // Seeded on the first call from whichever source is in effect then; a later source reaches it
    // only through setSystemLocale.
    static std::optional<QLocale> locale = systemLocale()();
    return locale;
}

// Every widget sees a LanguageChange event; QWidget hands it on to its children and repaints, so
// texts read while painting follow at once.
void announceChange() {
    // Without a QApplication there are no widgets to tell, so nothing is sent.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(top, &change);
    }
}

class SystemLocaleWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange)
            MyTranslations::setCurrentLocale(systemLocale()());
        // Returns false so the event still reaches the application.
        return false;
    }
};

class TranslatedTexts : public QObject {
public:
    // Parented to the widget, so it is deleted with the widget and apply_ stops running then.
    TranslatedTexts(QWidget *widget, std::function<void()> apply) : QObject(widget), apply_(std::move(apply)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Reacts only to LanguageChange on its own widget, the one it was installed on.
        if (watched == parent() && event->type() == QEvent::LanguageChange) apply_();
        return false;
    }

private:
    std::function<void()> apply_;
};
} // namespace

const Table &MyTranslations::keys() {
    static const Table table = readTable();
    return table;
}

QString MyTranslations::lookup(const QString &key, const std::optional<QLocale> &locale) {
    if (!locale) return key;
    const QString name = locale->name(); // language_COUNTRY
    if (const auto *exact = localeTable(name); exact && exact->contains(key)) return exact->value(key);
    const QString language = name.section('_', 0, 0);
    const QMap<QString, QString> *languageDefault = nullptr;
    // The last matching entry wins, so table order picks the default. Example: zh_SG has no table,
    // and of zh_CN, zh_TW and zh_HK the last is zh_HK, which is searched before en_US.
    for (const auto &entry : keys())
        if (entry.first.section('_', 0, 0) == language) languageDefault = &entry.second;
    if (languageDefault && languageDefault->contains(key)) return languageDefault->value(key);
    if (const auto *fallback = localeTable("en_US"); fallback && fallback->contains(key)) return fallback->value(key);
    return key;
}

std::optional<QLocale> MyTranslations::currentLocale() { return current(); }

void MyTranslations::setCurrentLocale(std::optional<QLocale> locale) {
    const auto name = [](const std::optional<QLocale> &value) { return value ? value->name() : QString(); };
    // Compares both name and presence, so switching to or from nullopt announces a change; setting
    // the same name again does not.
    const bool changed = name(current()) != name(locale) || current().has_value() != locale.has_value();
    current() = std::move(locale);
    if (changed) announceChange();
}

void MyTranslations::setSystemLocale(std::function<QLocale()> source) {
    systemLocale() = std::move(source);
    // The new source is read at once, so the current locale switches now and announces only if it
    // differs.
    setCurrentLocale(systemLocale()());
}

void MyTranslations::followSystemLocale() {
    static QPointer<SystemLocaleWatcher> watcher;
    QCoreApplication *app = QCoreApplication::instance();
    // A second call while the watcher lives does nothing, and neither does a call before the
    // application exists; the QPointer clears if the application deletes its child watcher.
    if (watcher || !app) return;
    watcher = new SystemLocaleWatcher(app);
    app->installEventFilter(watcher);
}

void MyTranslations::keepTranslated(QWidget *widget, std::function<void()> apply) {
    // Runs once before the filter exists, so the widget has its texts at once.
    apply();
    // Owned by the widget as its QObject parent.
    new TranslatedTexts(widget, std::move(apply));
}

QString tr(const QString &key) { return MyTranslations::lookup(key, MyTranslations::currentLocale()); }
