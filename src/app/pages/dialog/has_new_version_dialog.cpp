/*
 * Builds the new-version prompt from a plain white notice card holding a title, a question and two
 * text buttons, and opens it over the context window. Confirm ends the dialog with 1 and then
 * opens the store page at a macappstore: address built from the configured store id; cancel ends
 * it with 0. Colours are chosen for the white panel rather than taken from the theme as they
 * stand.
 */
#include "has_new_version_dialog.h"

#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "notice_dialog.h"
#include "settings.h"
#include "translation/my_translations.h"
#include "uitls/color_utils.h"
#include "uitls/text_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The alert's own white panel is not themed, so its texts are black.
const QColor alertBackground(Qt::white);
const QColor alertText(Qt::black);

QLabel *alertLabel(const QString &content, int size, bool bold) {
    auto *label = new QLabel(content);
    // Plain text, so a translated string is never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TextStyle::font(size, bold));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(alertText.name()));
    return label;
}

QPushButton *textButton(const QString &label, QWidget *parent) {
    // The dark palette's primary colour is too light to read on white; a deeper shade of it is used.
    const QColor colour = ColorUtils::_isDarkMode() ? ColorUtils::priColor().darker(150) : ColorUtils::priColor();
    auto *button = new QPushButton(label, parent);
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(TextStyle::font(TextStyle::body, true));
    button->setMinimumHeight(36);
    QColor hover = colour;
    // Hover and pressed backgrounds are the text colour at 12% and 24% opacity, written in
    // #AARRGGBB form because the default colour name drops the alpha.
    hover.setAlphaF(0.12);
    QColor pressed = colour;
    pressed.setAlphaF(0.24);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; border-radius: 8px; padding: 0 14px; }"
                                         "QPushButton:hover, QPushButton:focus { background: %2; }"
                                         "QPushButton:pressed { background: %3; }")
                              .arg(colour.name(), hover.name(QColor::HexArgb), pressed.name(QColor::HexArgb)));
    return button;
}

void openStorePage() {
    QUrl store;
    store.setScheme(QStringLiteral("macappstore"));
    // The path is /app/id followed by the store id, so an id of 123 gives macappstore:/app/id123.
    store.setPath(QStringLiteral("/app/id") + Settings::get().storeId);
    // Without a URL launcher plug-in nothing opens and no error is shown.
    if (auto *launcher = PluginRegistry::instance().find<UrlLauncherPlugin>()) launcher->openUrl(store);
}
} // namespace

QDialog *showHasNewVersion(QWidget *context) {
    auto *card = new NoticeCard(alertBackground, 320);
    card->setObjectName(QStringLiteral("HasNewVersionWidget"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 22, 16, 12);
    column->setSpacing(12);
    column->addWidget(alertLabel(tr(QStringLiteral("提示!")), TextStyle::headline, true));
    column->addWidget(alertLabel(tr(QStringLiteral("Update New Version？")), TextStyle::body, false));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *confirm = textButton(tr(QStringLiteral("确定")), card);
    QPushButton *cancel = textButton(tr(QStringLiteral("取消")), card);
    confirm->setObjectName(QStringLiteral("confirm"));
    cancel->setObjectName(QStringLiteral("cancel"));
    // Marked default, so Enter in the dialog presses confirm.
    confirm->setDefault(true);
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);
    column->addLayout(buttons);

    auto *dialog = new NoticeDialog(context, card, 0.54, false);
    dialog->setObjectName(QStringLiteral("HasNewVersionDialog"));
    dialog->setAccessibleName(tr(QStringLiteral("提示!")));
    // Both buttons end the dialog through closeThen; confirm also passes openStorePage to run once
    // it has closed.
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog] { dialog->closeThen(1, openStorePage); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->closeThen(0); });
    dialog->open();
    return dialog;
}
