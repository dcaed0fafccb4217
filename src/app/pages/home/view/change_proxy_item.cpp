/*
 * Draws one region entry of the node selection list as a checkable button: the card, the flag or
 * automatic-choice disc, a marker, five signal bars, a delay badge and the name. delayLook turns a
 * delay in ms into the badge text, the tone and the number of lit bars, and both the painting and
 * the accessible description use it. The checked state changes only through setCurrentNode, which
 * compares the current node tag with the entry's key. An accessibility factory, installed once,
 * presents each entry as a radio button whose press action clicks it. The flag and marker pixmaps
 * are cached and rebuilt when the pixel ratio (or, for the flag, the primary colour) changes.
 */
#include "change_proxy_item.h"

#include "translation/my_translations.h"
#include "uitls/art.h"
#include "uitls/color_utils.h"
#include "uitls/text_style.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// The colours the delay rules name.
constexpr QRgb green = 0xFF4CAF50;
constexpr QRgb orange = 0xFFFF9800;
constexpr QRgb red = 0xFFF44336;
constexpr QRgb grey = 0xFF9E9E9E;

// A fixed height: sizeHint reports it and the constructor makes it the minimum.
constexpr int itemHeight = 72;
constexpr int padding = 16;
constexpr QSize flagSize(48, 36);
constexpr int markerSize = 28;
constexpr int barWidth = 3;
constexpr int barGap = 2;
// Heights rise left to right, and all bars share one bottom line, so they read as a signal meter.
constexpr int barHeights[] = {4, 6, 8, 10, 12};
// The automatic choice is current when the node tag is exactly "auto", not "<key>-auto" as for a
// region.
const QString autoKey = QStringLiteral("auto");

// Only Secondary follows the theme; the other tones are fixed colours.
QColor toneColour(DelayLook::Tone tone) {
    switch (tone) {
    case DelayLook::Tone::Green: return QColor::fromRgba(green);
    case DelayLook::Tone::Orange: return QColor::fromRgba(orange);
    case DelayLook::Tone::Red: return QColor::fromRgba(red);
    case DelayLook::Tone::Secondary: break;
    }
    return ColorUtils::secondaryFontColor();
}

QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

// A region reads as one choice of a group, checked while it is the current node, and its press action
// chooses it as a click does. Qt's own interface for a checkable button offers only "toggle", which flips
// the check mark without choosing anything.
class RegionAccessible : public QAccessibleWidget {
public:
    explicit RegionAccessible(QAbstractButton *item) : QAccessibleWidget(item, QAccessible::RadioButton) {}

    QAccessible::State state() const override {
        QAccessible::State flags = QAccessibleWidget::state();
        flags.checkable = true;
        flags.checked = button()->isChecked();
        return flags;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString &action) override {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // Deferred as Qt's own buttons do, so the caller gets its answer before the choice runs.
        if (button()->isEnabled()) button()->animateClick();
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

QAccessibleInterface *regionAccessible(const QString &className, QObject *object) {
    // Returning null leaves every other class to the other factories and Qt's defaults.
    if (className != QLatin1String("ChangeProxyItem") || !object || !object->isWidgetType()) return nullptr;
    // The class-name check limits this to ChangeProxyItem, which is a QAbstractButton.
    return new RegionAccessible(static_cast<QAbstractButton *>(object));
}
} // namespace

// Examples: 0 → "loading...", no bars; 150 → "150ms", green, 5; 450 → orange, 4; 1000 → "1000ms",
// red, 2; 1100 → "1.1s", red, 2; 2500 → "2.5s", secondary, 1; 3001 → "-1", secondary, 1.
DelayLook delayLook(int delay) {
    using Tone = DelayLook::Tone;
    const QString ms = QString::number(delay) + QStringLiteral("ms");
    // Built on every call but returned only for delays above 1000.
    const QString seconds = QString::number(delay / 1000.0, 'f', 1) + QStringLiteral("s");
    if (delay == 0) return {QStringLiteral("loading..."), Tone::Secondary, 0};
    if (delay < 200) return {ms, Tone::Green, 5};
    if (delay < 300) return {ms, Tone::Orange, 5};
    if (delay < 500) return {ms, Tone::Orange, 4};
    if (delay < 600) return {ms, Tone::Red, 4};
    if (delay < 1000) return {ms, Tone::Red, 3};
    // Exactly 1000 keeps the ms form; only larger delays switch to seconds.
    if (delay == 1000) return {ms, Tone::Red, 2};
    if (delay < 1200) return {seconds, Tone::Red, 2};
    if (delay < 1500) return {seconds, Tone::Secondary, 2};
    if (delay <= 3000) return {seconds, Tone::Secondary, 1};
    return {QStringLiteral("-1"), Tone::Secondary, 1};
}

ChangeProxyItem::ChangeProxyItem(QString key, QString title, QWidget *parent)
    : QAbstractButton(parent), key_(std::move(key)), title_(std::move(title)) {
    setObjectName(QStringLiteral("ChangeProxyItem"));
    // A function-local static is initialised once per process, so the factory is installed once
    // however many entries exist; the comma expression yields true.
    [[maybe_unused]] static const bool readable = (QAccessible::installFactory(regionAccessible), true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setCheckable(true);
    setMinimumHeight(itemHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    MyTranslations::keepTranslated(this, [this] { describe(); });
}

bool ChangeProxyItem::isCurrent() const {
    // For key "JP" the entry is current when the node is "JP-auto"; for key "auto", only when the
    // node is "auto".
    return key_ == autoKey ? currentNode_ == autoKey : currentNode_ == key_ + QStringLiteral("-auto");
}

void ChangeProxyItem::setCurrentNode(const QString &node) {
    // Repeating the same node changes nothing, so the early return skips the describe and repaint
    // work.
    if (node == currentNode_) return;
    currentNode_ = node;
    // The only place the check mark changes, since nextCheckState does nothing.
    setChecked(isCurrent());
    describe();
    update();
}

void ChangeProxyItem::setDelay(int delay) {
    if (delay == delay_) return;
    delay_ = delay;
    describe();
    update();
}

QSize ChangeProxyItem::sizeHint() const { return {400, itemHeight}; }

void ChangeProxyItem::describe() {
    // The title is stored untranslated and translated each time, so the accessible name follows
    // the current language.
    setAccessibleName(::tr(title_));
    setAccessibleDescription(delayLook(delay_).text);
}

void ChangeProxyItem::keyPressEvent(QKeyEvent *event) {
    // Return and Enter click the entry; Space and other keys go to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

const QPixmap &ChangeProxyItem::image() {
    const qreal ratio = devicePixelRatioF();
    const QColor colour = ColorUtils::priColor();
    // The cached pixmap is reused unless the pixel ratio or primary colour has changed since it
    // was built.
    if (image_.isNull() || ratio != imageRatio_ || colour != imageColour_) {
        image_ = key_ == autoKey ? Art::image(QStringLiteral("assets/images/lan.jpg"), QSize(28, 28), std::nullopt, ratio)
                                 : Art::flag(key_, flagSize, ratio);
        imageRatio_ = ratio;
        imageColour_ = colour;
    }
    return image_;
}

const QPixmap &ChangeProxyItem::marker() {
    // The marker depends only on the pixel ratio, so only a ratio change rebuilds it.
    if (marker_.isNull() || marker_.devicePixelRatio() != devicePixelRatioF())
        marker_ = Art::image(QStringLiteral("assets/images/start_btn.png"), QSize(16, 16), QColor(Qt::white), devicePixelRatioF());
    return marker_;
}

void ChangeProxyItem::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1 px inset keeps the 2 px focus pen, centred on the outline, inside the widget.
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal middle = card.center().y();

    // The card, with hover, press and keyboard focus visible.
    QColor fill = ColorUtils::surfaceColor();
    // Pressed wins over hover.
    if (isDown()) fill = ColorUtils::dividerColor();
    else if (underMouse()) fill = ColorUtils::bgColor();
    painter.setBrush(fill);
    painter.setPen(hasFocus() ? QPen(ColorUtils::priColor(), 2) : QPen(ColorUtils::dividerColor(), 1));
    painter.drawRoundedRect(card, 14, 14);

    // The region's image.
    const QRectF imageBox(card.left() + padding, middle - flagSize.height() / 2.0, flagSize.width(), flagSize.height());
    if (key_ == autoKey) {
        // A 40 px disc centred in the flag box; the 28 px image is drawn at its centre minus 14 on
        // each axis.
        const QRectF disc(imageBox.center().x() - 20, middle - 20, 40, 40);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorUtils::priColor());
        painter.drawEllipse(disc);
        painter.drawPixmap(QPointF(disc.center().x() - 14, disc.center().y() - 14), image());
    } else {
        QPainterPath rounded;
        rounded.addRoundedRect(imageBox, 5, 5);
        painter.save();
        // The flag is clipped to rounded corners; the outline is drawn after restore so it is not
        // clipped itself.
        painter.setClipPath(rounded);
        painter.drawPixmap(imageBox.topLeft(), image());
        painter.restore();
        painter.setPen(QPen(ColorUtils::dividerColor(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rounded);
    }

    // Right side, from the edge inwards: marker, bars, badge.
    const QRectF markerBox(card.right() - padding - markerSize, middle - markerSize / 2.0, markerSize, markerSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isCurrent() ? ColorUtils::priColor() : ColorUtils::borderColor());
    painter.drawRoundedRect(markerBox, 8, 8);
    painter.drawPixmap(QPointF(markerBox.center().x() - 8, markerBox.center().y() - 8), marker());

    const DelayLook look = delayLook(delay_);
    const QColor tone = toneColour(look.tone);
    // 5 × 3 + 4 × 2 = 23 px for the five bars and their four gaps.
    const qreal barsWidth = 5 * barWidth + 4 * barGap;
    const qreal barsLeft = markerBox.left() - 14 - barsWidth;
    const qreal barsBottom = middle + 6;
    for (int i = 0; i < 5; ++i) {
        const qreal h = barHeights[i];
        // Lit bars are green whatever the tone; only the badge takes the tone's colour.
        painter.setBrush(i < look.signalLevel ? QColor::fromRgba(green) : withAlpha(QColor::fromRgba(grey), 0.3));
        painter.drawRoundedRect(QRectF(barsLeft + i * (barWidth + barGap), barsBottom - h, barWidth, h), 1, 1);
    }

    painter.setFont(TextStyle::font(TextStyle::small, true));
    // The badge fits its text plus 8 px on each side.
    const qreal badgeWidth = painter.fontMetrics().horizontalAdvance(look.text) + 16;
    const QRectF badge(barsLeft - 12 - badgeWidth, middle - 11, badgeWidth, 22);
    painter.setBrush(withAlpha(tone, 0.15));
    painter.drawRoundedRect(badge, 11, 11);
    painter.setPen(tone);
    painter.drawText(badge, Qt::AlignCenter, look.text);

    // Name, and the node count below it for a country.
    const qreal textLeft = imageBox.right() + 14;
    // The name gets whatever width is left between the image (plus 14 px) and the badge (minus 12
    // px).
    const QRectF textBox(textLeft, card.top(), badge.left() - 12 - textLeft, card.height());
    painter.setFont(TextStyle::font(TextStyle::label, true));
    painter.setPen(ColorUtils::fontColor());
    const QString name = painter.fontMetrics().elidedText(::tr(title_), Qt::ElideRight, int(textBox.width()));
    if (key_ == autoKey) {
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, name);
        return;
    }
    // A region's name sits at the bottom of the upper half, and the fixed node-count text at the
    // top of the lower half.
    painter.drawText(textBox.adjusted(0, 0, 0, -textBox.height() / 2 + 1), Qt::AlignLeft | Qt::AlignBottom, name);
    painter.setFont(TextStyle::font(TextStyle::small));
    painter.setPen(ColorUtils::secondaryFontColor());
    painter.drawText(textBox.adjusted(0, textBox.height() / 2 + 3, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("5+ Nodes"));
}
