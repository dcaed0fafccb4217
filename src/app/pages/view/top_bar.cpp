/*
 * Builds the top bar of a pushed screen from two private widgets: a round icon button and a bar
 * that paints its translated title. makeBar creates the bar as a child of the screen, with a back
 * button at the left edge that pops the screen's navigator. buildTopBar2 adds a refresh button,
 * which the bar keeps against its right edge on every resize. Titles and accessible names are
 * looked up through the translations at paint time or on a locale change, not stored translated.
 */
#include "top_bar.h"

#include "engine/navigator.h"
#include "translation/my_translations.h"
#include "uitls/art.h"
#include "uitls/color_utils.h"
#include "uitls/text_style.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPointer>

namespace {
// Sets both the bar's height and the icon buttons' square size, so each button fills the bar's
// height.
constexpr int barHeight = 44;

// A round icon button whose icon takes its colour from the palette when painted, so a theme change
// shows at the next repaint. Hover, press and keyboard focus are drawn.
class IconButton final : public QAbstractButton {
public:
    IconButton(QString asset, int iconSize, QColor (*tint)(), QWidget *parent)
        : QAbstractButton(parent), asset_(std::move(asset)), iconSize_(iconSize), tint_(tint) {
        setFixedSize(barHeight, barHeight);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset 3 px on each side: a 38-px circle inside the 44-px button.
        const QRectF disc = QRectF(rect()).adjusted(3, 3, -3, -3);
        if (isDown() || underMouse()) {
            painter.setPen(Qt::NoPen);
            // Pressed shows the stronger border colour; hover shows only the divider colour.
            painter.setBrush(isDown() ? ColorUtils::borderColor() : ColorUtils::dividerColor());
            painter.drawEllipse(disc);
        }
        if (hasFocus()) {
            painter.setPen(QPen(ColorUtils::priColor(), 1.5));
            painter.setBrush(Qt::NoBrush);
            // The ring sits one more pixel inside the disc, drawn with a 1.5 px pen, so it stays
            // within the button.
            painter.drawEllipse(disc.adjusted(1, 1, -1, -1));
        }
        const QColor colour = tint_();
        const qreal ratio = devicePixelRatioF();
        // The tinted icon is rebuilt only when the palette colour or the pixel ratio has changed
        // since the last paint; drawnRatio_ starts at 0, so the first paint always builds it.
        if (colour != drawnColour_ || ratio != drawnRatio_) {
            icon_ = Art::image(asset_, QSize(iconSize_, iconSize_), colour, ratio);
            drawnColour_ = colour;
            drawnRatio_ = ratio;
        }
        // Centred in the button: a 24-px icon is drawn at (10, 10) and a 30-px icon at (7, 7).
        const QPointF at((width() - iconSize_) / 2.0, (height() - iconSize_) / 2.0);
        painter.drawPixmap(at, icon_);
    }

private:
    QString asset_;
    int iconSize_;
    QColor (*tint_)();
    QPixmap icon_;
    QColor drawnColour_;
    qreal drawnRatio_ = 0;
};

// The bar itself: paints the title centred between the side buttons.
class TopBar final : public QWidget {
public:
    TopBar(const QString &title, QWidget *parent) : QWidget(parent), title_(title) {
        setObjectName(QStringLiteral("TopBar"));
        // Only the accessible name needs refreshing on a locale change, because the title itself
        // is translated on each paint.
        MyTranslations::keepTranslated(this, [this] { setAccessibleName(::tr(title_)); });
        setFixedHeight(barHeight);
    }

    // A button kept at the right edge.
    void setTrailing(QWidget *button) {
        trailing_ = button;
        placeTrailing();
    }

protected:
    void resizeEvent(QResizeEvent *) override { placeTrailing(); }

    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(TextStyle::font(TextStyle::title, true));
        painter.setPen(ColorUtils::fontColor());
        // Equal room on both sides keeps the title centred whether or not a right button exists.
        const QRect room = rect().adjusted(barHeight + 4, 0, -(barHeight + 4), 0);
        painter.drawText(room, Qt::AlignCenter, painter.fontMetrics().elidedText(::tr(title_), Qt::ElideRight, room.width()));
    }

private:
    void placeTrailing() {
        // Pinned to the top right; resizeEvent calls this again because the bar's width changes
        // after layout.
        if (trailing_) trailing_->move(width() - trailing_->width(), 0);
    }

    QString title_;
    QWidget *trailing_ = nullptr;
};

TopBar *makeBar(QWidget *screen, const QString &title) {
    auto *bar = new TopBar(title, screen);
    auto *back = new IconButton(QStringLiteral("assets/images/view/back.png"), 24, &ColorUtils::fontColor, bar);
    back->setObjectName(QStringLiteral("backButton"));
    MyTranslations::keepTranslated(back, [back] { back->setAccessibleName(tr(QStringLiteral("返回"))); });
    back->move(0, 0);
    // The screen is held through a QPointer, so a click after the screen has been destroyed does
    // nothing.
    QObject::connect(back, &QAbstractButton::clicked, bar, [target = QPointer<QWidget>(screen)] {
        if (!target) return;
        if (Navigator *navigator = Navigator::of(target)) navigator->pop();
    });
    return bar;
}
} // namespace

QWidget *buildTopBar(QWidget *screen, const QString &title) { return makeBar(screen, title); }

QWidget *buildTopBar2(QWidget *screen, const QString &title, std::function<void()> onRefresh) {
    TopBar *bar = makeBar(screen, title);
    auto *refresh = new IconButton(QStringLiteral("assets/images/view/refresh.png"), 30, &ColorUtils::priColor, bar);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    MyTranslations::keepTranslated(refresh, [refresh] {
        refresh->setToolTip(tr(QStringLiteral("刷新")));
        refresh->setAccessibleName(tr(QStringLiteral("刷新")));
    });
    // The bar is the connection's context, so the refresh callback stops when the bar is
    // destroyed.
    QObject::connect(refresh, &QAbstractButton::clicked, bar, std::move(onRefresh));
    bar->setTrailing(refresh);
    return bar;
}
