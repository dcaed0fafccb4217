/*
 * Implements the notice card and the modal dialog that presents it. NoticeDialog covers its parent
 * window with a frameless translucent dialog, paints a grabbed picture of that window under a
 * black backdrop, and centres the card; an event filter keeps it matched to the window's moves and
 * resizes. When animated, opening and closing hide the real card and paint a grabbed picture of it
 * that scales between 0.9 and 1 and fades, driven by transition_. Timers on the engine clock then
 * either show the card again or finish the dialog. The free helpers build the styled buttons,
 * labels and the one-button layout that notices share.
 */
#include "notice_dialog.h"

#include "engine/clock.h"
#include "uitls/color_utils.h"
#include "uitls/text_style.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
constexpr qreal cardRadius = 20;

QString argb(const QColor &colour) { return colour.name(QColor::HexArgb); }

QColor faded(QColor colour, qreal alpha) {
    colour.setAlphaF(alpha);
    return colour;
}
} // namespace

// Only the width is fixed; the dialog's placeCard sets the height from the layout.
NoticeCard::NoticeCard(QColor background, int width, QWidget *parent) : QWidget(parent), background_(background) {
    setFixedWidth(width);
}

void NoticeCard::setDecoration(QWidget *decoration) {
    // The card takes the decoration as a child. lower() puts it beneath the siblings that already
    // exist.
    decoration_ = decoration;
    decoration_->setParent(this);
    decoration_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Sized to the card now; resizeEvent keeps it matched afterwards.
    decoration_->setGeometry(rect());
    decoration_->lower();
}

void NoticeCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ColorUtils::dividerColor(), 1));
    painter.setBrush(background_);
    // The half-pixel inset keeps the 1 px border on the pixel grid and inside the widget, so it is
    // not clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cardRadius, cardRadius);
}

void NoticeCard::resizeEvent(QResizeEvent *) {
    if (decoration_) decoration_->setGeometry(rect());
}

// The dialog is parented to the context's top-level window, so it covers the whole window.
NoticeDialog::NoticeDialog(QWidget *context, NoticeCard *card, qreal backdropOpacity, bool animated)
    : QDialog(context->window(), Qt::Dialog | Qt::FramelessWindowHint), card_(card), backdropOpacity_(backdropOpacity),
      animated_(animated), transition_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal: it blocks input to its parent window only.
    setWindowModality(Qt::WindowModal);
    card_->setParent(this);
    QWidget *window = parentWidget();
    setGeometry(window->geometry());
    // The filter follows the window's Move and Resize events so the dialog keeps covering it.
    window->installEventFilter(this);
    transition_->setStartValue(0.0);
    transition_->setEndValue(1.0);
    // Repaints on every transition frame, because paintEvent reads the current value.
    connect(transition_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

NoticeDialog::~NoticeDialog() = default;

QPushButton *noticeButton(const QString &text, bool filled, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(TextStyle::font(TextStyle::body, true));
    button->setMinimumHeight(44);
    const QColor pri = ColorUtils::priColor();
    // A 22 px radius on a button at least 44 px tall gives it round ends.
    const QString shape = QStringLiteral("border-radius: 22px; padding: 0 22px;");
    if (filled) {
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; %3 }"
                                             "QPushButton:hover { background: %4; }"
                                             "QPushButton:pressed { background: %5; }"
                                             "QPushButton:focus { border: 2px solid %6; }")
                                  .arg(argb(pri), argb(ColorUtils::surfaceColor()), shape, argb(pri.lighter(112)),
                                       argb(pri.darker(118)), argb(ColorUtils::fontColor())));
    } else {
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1.5px solid %1; %2 }"
                                             "QPushButton:hover { background: %3; }"
                                             "QPushButton:pressed { background: %4; }"
                                             "QPushButton:focus { border: 2px solid %5; }")
                                  .arg(argb(pri), shape, argb(faded(pri, 0.12)), argb(faded(pri, 0.24)),
                                       argb(ColorUtils::fontColor())));
    }
    return button;
}

QLabel *noticeTitle(const QString &text) {
    auto *label = new QLabel(text);
    // Plain text format shows any markup in `text` literally.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(TextStyle::font(TextStyle::headline, true));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(argb(ColorUtils::fontColor())));
    return label;
}

QLabel *noticeMessage(const QString &text) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(TextStyle::font(TextStyle::body));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(argb(ColorUtils::secondaryFontColor())));
    return label;
}

void NoticeDialog::closeThen(int result, const std::function<void()> &then) {
    if (closing_) return;
    // Set before anything else, so repeated calls return early and a pending finishOpening no
    // longer shows the card.
    closing_ = true;
    auto finish = [this, result, then] {
        // `then` is copied into the lambda, so it still runs after the caller's own copy has gone.
        done(result);
        if (then) then();
    };
    if (!animated_) {
        finish();
        return;
    }
    // A backward run starts from the end value, so closing goes from progress 1 down to 0 even if
    // opening was interrupted partway.
    beginTransition(false);
    // The timer's context is the dialog, so the finish step is dropped if the dialog is deleted
    // first.
    Clock::instance().singleShot(std::chrono::milliseconds(closeMs), this, std::move(finish));
}

void NoticeDialog::keyPressEvent(QKeyEvent *event) {
    // QDialog's own handler would reject on Escape, so the event is not passed on.
    if (event->key() == Qt::Key_Escape) return; // only the notice's own buttons close it
    QDialog::keyPressEvent(event);
}

void NoticeDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // The window as it stands, painted under the backdrop: without a compositor a translucent window
    // would show black where the window should shine through.
    behind_ = parentWidget()->grab();
    // Placed on every show, because the window may have resized while the dialog was hidden.
    placeCard();
    // A later show after a hide re-grabs the backdrop and re-centres the card, but plays no
    // opening transition.
    if (opened_) return;
    opened_ = true;
    if (!animated_) {
        finishOpening();
        return;
    }
    beginTransition(true);
    // The card is shown again once the opening time has passed on the engine clock.
    Clock::instance().singleShot(std::chrono::milliseconds(openMs), this, [this] { finishOpening(); });
}

void NoticeDialog::resizeEvent(QResizeEvent *) { placeCard(); }

bool NoticeDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        setGeometry(parentWidget()->geometry());
        // The window is re-grabbed only while visible; showEvent takes a fresh grab anyway.
        if (isVisible()) behind_ = parentWidget()->grab();
    }
    return false;
}

void NoticeDialog::placeCard() {
    // Activating the layout first makes heightForWidth and sizeHint reflect the current content,
    // even before the first show.
    if (QLayout *layout = card_->layout()) layout->activate();
    const int width = card_->width();
    // The height is capped at 32 px less than the dialog's, so at least 16 px of margin stays
    // above and below. For example, a 700 px card in a 600 px dialog becomes 568 px tall at y =
    // 16.
    const int height = qMin(card_->hasHeightForWidth() ? card_->heightForWidth(width) : card_->sizeHint().height(), this->height() - 32);
    card_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void NoticeDialog::beginTransition(bool opening) {
    // A non-null picture_ is what paintEvent treats as moving. The real card hides so only the
    // picture is drawn.
    picture_ = card_->grab();
    card_->hide();
    // Stopping first lets a close interrupt a running opening and restart cleanly.
    transition_->stop();
    transition_->setDirection(opening ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    transition_->setEasingCurve(opening ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    transition_->setDuration(opening ? openMs : closeMs);
    transition_->start();
    update();
}

void NoticeDialog::finishOpening() {
    // If a close began during opening, the late timer must not bring the card back.
    if (closing_) return;
    transition_->stop();
    picture_ = QPixmap();
    card_->show();
    update();
    // Focus goes to the default button if one exists, otherwise to the first button found.
    const QList<QPushButton *> buttons = card_->findChildren<QPushButton *>();
    for (QPushButton *button : buttons)
        if (button->isDefault()) {
            button->setFocus();
            return;
        }
    if (!buttons.isEmpty()) buttons.first()->setFocus();
}

void NoticeDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool moving = !picture_.isNull();
    // Without a transition, progress is 1, giving the full backdrop and no picture.
    const qreal progress = moving ? transition_->currentValue().toReal() : 1.0;
    if (!behind_.isNull()) painter.drawPixmap(rect(), behind_);
    // The backdrop darkens along with the card. For example, at progress 0.5 a 0.6 backdrop is
    // drawn at 0.3.
    painter.fillRect(rect(), faded(QColor(Qt::black), backdropOpacity_ * progress));
    if (!moving) return;
    const QRectF box = card_->geometry();
    // The scale runs from 0.9 at progress 0 to 1 at progress 1. A 420 × 500 card at 0.5 draws 399
    // × 475 about the same centre.
    const qreal scale = 0.9 + 0.1 * progress;
    QRectF scaled(0, 0, box.width() * scale, box.height() * scale);
    scaled.moveCenter(box.center());
    painter.setOpacity(progress);
    painter.drawPixmap(scaled, picture_, QRectF(picture_.rect()));
}

// Returns the button so the caller can connect it; setDefault makes finishOpening focus it.
QPushButton *layOutAcknowledgedNotice(NoticeCard *card, int top, QWidget *icon, const QString &title, const QString &message) {
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(28, top, 28, 24);
    column->setSpacing(0);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    column->addWidget(noticeTitle(title));
    column->addSpacing(10);
    column->addWidget(noticeMessage(message));
    column->addSpacing(24);
    QPushButton *button = noticeButton(QStringLiteral("我知道了"), true, card);
    button->setDefault(true);
    column->addWidget(button);
    return button;
}
