/*
 * Shared styling helpers: theme following, colour-to-style-sheet conversion, an outlined button,
 * tap-target setup, a see-through scroll area and a circular image. The helpers that react to the
 * theme build on followTheme. It applies the style once, then again from the theme mode's
 * subscription, which ties the callback's lifetime to the context object.
 */
#include "themed.h"

#include "uitls/art.h"
#include "uitls/color_utils.h"
#include "uitls/theme_manager.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>

void followTheme(QObject *context, std::function<void()> apply) {
    apply();
    // Without a ThemeManager the style is applied once and never updated.
    if (ThemeManager *theme = ThemeManager::to()) theme->themeMode.subscribe(context, [apply](ThemeMode) { apply(); });
}

// The colour is taken by value, so the caller's colour is unchanged; alpha runs from 0 to 1, for
// example 0.12 for the hover tint.
QColor faded(QColor colour, qreal alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

QString argb(const QColor &colour) { return colour.name(QColor::HexArgb); }

void styleOutlinedButton(QPushButton *button, QColor (*colour)(), int radius) {
    // colour() is called again on each theme change, so a palette getter such as
    // ColorUtils::priColor makes the outline follow the theme; hover and press reuse the same ink
    // at 12% and 24% opacity.
    followTheme(button, [button, colour, radius] {
        const QColor ink = colour();
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1.5px solid %1; border-radius: %2px; }"
                                             "QPushButton:hover { background: %3; }"
                                             "QPushButton:pressed { background: %4; }"
                                             "QPushButton:focus { border: 2px solid %5; }")
                                  .arg(argb(ink), QString::number(radius), argb(faded(ink, 0.12)), argb(faded(ink, 0.24)),
                                       argb(ColorUtils::fontColor())));
    });
}

void makeTapTarget(QAbstractButton *button, const QString &name) {
    button->setAccessibleName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAttribute(Qt::WA_Hover);
}

QWidget *addTransparentScroll(QBoxLayout *layout) {
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No Tab stop of its own: a nameless pane between the controls says nothing to a screen reader, and
    // Tab through the content scrolls it anyway.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The viewport and the content both paint no background, so whatever lies behind the scroll
    // area shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
    layout->addWidget(scroll, 1);
    return content;
}

QPixmap roundImage(const QString &path, int size, qreal pixelRatio) {
    const QPixmap square = Art::image(path, QSize(size, size), std::nullopt, pixelRatio);
    QPixmap round(square.size());
    // Painting in logical units after setDevicePixelRatio lets the clip ellipse use `size`
    // directly at any pixel ratio.
    round.setDevicePixelRatio(pixelRatio);
    // Filled transparent first, so the corners outside the circle stay empty.
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, size, size));
    painter.setClipPath(clip);
    painter.drawPixmap(0, 0, square);
    return round;
}
