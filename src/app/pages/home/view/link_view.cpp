/*
 * Builds a centred row of two coloured rate pairs, each an arrow label followed by a value label.
 * It keeps only the value labels, so setRates can refresh both texts and their accessible
 * descriptions together, and up and down read the shown texts back.
 */
#include "link_view.h"

#include "translation/my_translations.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
constexpr QRgb upColour = 0xFF4CAF50;
constexpr QRgb downColour = 0xFF2196F3;

// Adds the arrow, then the value, to the layout with the same colour style, and returns only the
// value label. The value's minimum width of 92 px holds its space even when the figure is short.
QLabel *rate(QWidget *parent, const QString &arrow, QRgb colour, QHBoxLayout *layout) {
    auto *mark = new QLabel(arrow, parent);
    auto *value = new QLabel(parent);
    const QString style = QStringLiteral("color: %1; font-size: 15px; font-weight: 600;").arg(QColor::fromRgba(colour).name());
    mark->setStyleSheet(style);
    value->setStyleSheet(style);
    value->setMinimumWidth(92);
    layout->addWidget(mark);
    layout->addWidget(value);
    return value;
}
} // namespace

LinkView::LinkView(const QString &up, const QString &down, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LinkView"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(6);
    layout->addStretch();
    up_ = rate(this, QStringLiteral("↑"), upColour, layout);
    layout->addSpacing(28);
    down_ = rate(this, QStringLiteral("↓"), downColour, layout);
    layout->addStretch();
    // Only the accessible names go through ::tr; the rate figures are shown exactly as passed in.
    MyTranslations::keepTranslated(this, [this] {
        up_->setAccessibleName(::tr(QStringLiteral("上传")));
        down_->setAccessibleName(::tr(QStringLiteral("下载")));
    });
    // Runs after both labels exist, so the first figures also reach the accessible descriptions.
    setRates(up, down);
}

void LinkView::setRates(const QString &up, const QString &down) {
    up_->setText(up);
    down_->setText(down);
    // A named label reads out its name only, so the figures go in the descriptions.
    up_->setAccessibleDescription(up);
    down_->setAccessibleDescription(down);
}

QString LinkView::up() const { return up_->text(); }
QString LinkView::down() const { return down_->text(); }
