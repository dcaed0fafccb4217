/*
 * Draws a clickable card for the current proxy node from two strings, a display name and a tag.
 * Both start as Hong Kong defaults, and reload replaces them from the cached show name. paintEvent
 * picks the round icon from the tag, then draws the fixed title, the part of the name before the
 * first dash, and a forward arrow. The accessible description holds that same part of the name,
 * and clicks call the onTap given at construction.
 */
#include "proxy_node_view.h"

#include "translation/my_translations.h"
#include "uitls/art.h"
#include "uitls/cache_utils.h"
#include "uitls/color_utils.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {
constexpr int maxWidth = 350;
constexpr int cardHeight = 70;
constexpr int cardIcon = 40;
} // namespace

ProxyNodeView::ProxyNodeView(std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), name_(QStringLiteral("香港")), tag_(QStringLiteral("HK-auto")) {
    setObjectName(QStringLiteral("ProxyNodeView"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover); // repaint on enter and leave
    setFixedHeight(cardHeight);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    MyTranslations::keepTranslated(this, [this] {
        setAccessibleName(::tr(QStringLiteral("切换节点")));
        setAccessibleDescription(::tr(name_.section('-', 0, 0)));
    });
}

// Splits on commas and keeps the first two pieces, ignoring any more, so "a,b-auto,x" gives ("a",
// "b-auto"). A string with no comma splits into a single piece and falls back to the defaults.
std::pair<QString, QString> ProxyNodeView::parseShowName(const QString &showName) {
    const QStringList parts = showName.split(',');
    if (!showName.isEmpty() && parts.size() >= 2) return {parts[0], parts[1]};
    return {QStringLiteral("香港"), QStringLiteral("HK-auto")};
}

QCoro::Task<> ProxyNodeView::reload() {
    // The guard is taken before suspending because the widget can be destroyed while the cache is
    // read. If it is gone on resuming, no member is touched.
    const QPointer<ProxyNodeView> self(this);
    const QString showName = co_await CacheUtils::getCurrentProxyShowName();
    if (!self) co_return;
    std::tie(name_, tag_) = parseShowName(showName);
    setAccessibleDescription(::tr(name_.section('-', 0, 0)));
    update();
}

// The width is 80 % of the parent's width, capped at 350. A 300 px parent gives 240 and a 500 px
// parent gives 350. With no parent the fallback is 350 * 8 / 10 = 280.
QSize ProxyNodeView::sizeHint() const {
    const int available = parentWidget() ? parentWidget()->width() : maxWidth;
    return {qMin(maxWidth, available * 8 / 10), cardHeight};
}

void ProxyNodeView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = ColorUtils::surfaceColor();
    // A pressed card darkens by factor 108 and a hovered one lightens by factor 104. Pressed takes
    // precedence when both hold.
    if (isDown()) fill = fill.darker(108);
    else if (underMouse()) fill = fill.lighter(104);
    // The 2 px primary-coloured ring appears only when focus arrived by keyboard. Focus taken by a
    // mouse click keeps the plain 1 px border.
    const bool keyboardFocus = hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
    painter.setPen(QPen(keyboardFocus ? ColorUtils::priColor() : ColorUtils::borderColor(), keyboardFocus ? 2 : 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(card, 16, 16);

    const qreal dpr = devicePixelRatioF();
    const QRect icon(18, (height() - cardIcon) / 2, cardIcon, cardIcon);
    QPainterPath circle;
    circle.addEllipse(QRectF(icon));
    // Only an exact tag of "auto" or "ALL" gets the primary-coloured disc with an image inset 6 px
    // on every side. Every other tag gets a flag.
    if (tag_ == QLatin1String("auto") || tag_ == QLatin1String("ALL")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorUtils::priColor());
        painter.drawPath(circle);
        painter.drawPixmap(icon.adjusted(6, 6, -6, -6),
                           Art::image(QStringLiteral("assets/images/lan.jpg"), icon.adjusted(6, 6, -6, -6).size(), std::nullopt, dpr));
    } else {
        // A tag containing "auto" gives the flag for its part before the first dash, so "HK-auto"
        // gives "HK". Any other tag shows "CN".
        const QString code = tag_.contains(QLatin1String("auto")) ? tag_.section('-', 0, 0) : QStringLiteral("CN");
        // The 4:3 flag fills the circle.
        const QSize flagSize(cardIcon * 4 / 3, cardIcon);
        painter.save();
        painter.setClipPath(circle);
        // The flag is 53 x 40 (40 * 4 / 3), centred on the circle's centre and clipped to it, so
        // its left and right edges are cut away.
        painter.drawPixmap(QPoint(icon.center().x() - flagSize.width() / 2, icon.top()), Art::flag(code, flagSize, dpr));
        painter.restore();
        // A ring keeps a flag with white edges apart from the card.
        painter.setPen(QPen(ColorUtils::borderColor(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(icon).adjusted(0.5, 0.5, -0.5, -0.5));
    }

    // The icon spans x 18 to 57, so the text starts at 73.
    const int textLeft = icon.right() + 16;
    QFont title = font();
    title.setPixelSize(15);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(ColorUtils::fontColor());
    // Long translations end in an ellipsis rather than under the arrow.
    const int textWidth = width() - textLeft - 44;
    // A 300 px card leaves 300 - 73 - 44 = 183 px for each line of text. The 44 px at the right
    // hold the arrow, whose tip sits 24 px from the edge.
    painter.drawText(QRect(textLeft, 14, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(::tr(QStringLiteral("切换节点")), Qt::ElideRight, textWidth));
    QFont subtitle = font();
    subtitle.setPixelSize(13);
    painter.setFont(subtitle);
    painter.setPen(ColorUtils::secondaryFontColor());
    painter.drawText(QRect(textLeft, 37, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(::tr(name_.section('-', 0, 0)), Qt::ElideRight, textWidth));

    // The forward arrow.
    const QPointF tip(width() - 24, height() / 2.0);
    // A right-pointing chevron 6 px wide and 14 px tall, centred vertically.
    painter.setPen(QPen(ColorUtils::secondaryFontColor(), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({tip + QPointF(-6, -7), tip, tip + QPointF(-6, 7)}));
}
