#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include <functional>

class QAbstractButton;
class QBoxLayout;
class QObject;
class QPushButton;
class QWidget;

// Runs `apply` now and again after every change of the theme mode while `context` lives, so a widget
// styled from the palette follows the theme at once.
void followTheme(QObject *context, std::function<void()> apply);

// `colour` at opacity `alpha`.
QColor faded(QColor colour, qreal alpha);
// "#AARRGGBB", the form style sheets take.
QString argb(const QColor &colour);
// A transparent button outlined and lettered in `colour()`, tinted on hover and press, ringed when
// focused; it follows the theme.
void styleOutlinedButton(QPushButton *button, QColor (*colour)(), int radius);
// A custom-painted control: named for assistive technology, a pointing hand, reachable by keyboard,
// redrawn on hover.
void makeTapTarget(QAbstractButton *button, const QString &name);
// Adds a frameless vertical scroll area to `layout` through which the screen's backdrop shows; answers
// the widget to fill.
QWidget *addTransparentScroll(QBoxLayout *layout);
// The artwork at `path` (as Art::image names it), `size` square, clipped to a circle.
QPixmap roundImage(const QString &path, int size, qreal pixelRatio);
