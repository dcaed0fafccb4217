/*
 * Builds the inputs and buttons that the login screens share, each restyling itself when the theme
 * changes. CodeCountdown drives the code button's label through its changed signal, one clock tick
 * per second. buildCodeInput places that button inside the field's right end, and a TrailingButton
 * filter keeps it there when the field resizes. withSpinner and adoptBinding wrap account requests
 * in the loading overlay.
 */
#include "login_inputs.h"

#include "engine/clock.h"
#include "engine/loading_overlay.h"
#include "service/user_controller.h"
#include "uitls/log.h"
#include "pages/view/themed.h"
#include "pages/view/top_bar.h"
#include "translation/my_translations.h"
#include "uitls/color_utils.h"
#include "uitls/text_style.h"

#include <QEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

using namespace std::chrono_literals;

namespace {
// Inputs and the main button share this height, so they line up in the column.
constexpr int fieldHeight = 48;
constexpr int fieldRadius = 14;

// Keeps the code button at the right end of its field.
class TrailingButton final : public QObject {
public:
    // The filter is parented to the field, so it lives exactly as long as the field. place() runs
    // once now for the field's current size.
    TrailingButton(QLineEdit *field, QPushButton *button) : QObject(field), field_(field), button_(button) {
        field->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Resize) place();
        // Returning false lets the field process its own resize as usual.
        return false;
    }

private:
    void place() {
        // The button is centred vertically and sits 7 px in from the right edge. For a 300×48
        // field and a 92×34 button it lands at x = 201, y = 7.
        const int y = (field_->height() - button_->height()) / 2;
        button_->move(field_->width() - button_->width() - 7, y);
    }

    QLineEdit *field_;
    QPushButton *button_;
};
} // namespace

CodeCountdown::CodeCountdown(QObject *parent) : QObject(parent), codeText_(::tr(QStringLiteral("验证码"))) {}

bool CodeCountdown::start() {
    // A second start while running schedules nothing, so taps during the countdown cannot send
    // another code.
    if (running_) return false;
    running_ = true;
    schedule();
    emit changed();
    return true;
}

void CodeCountdown::schedule() {
    Clock::instance().singleShot(1s, this, [this] { tick(); });
}

// From 60, each tick decrements and reschedules. The 60th tick shows 0 and schedules once more.
// The 61st tick finds 0, resets the count to 60, restores the label and clears running_ without
// rescheduling. Every tick emits changed.
void CodeCountdown::tick() {
    if (count_ != 0) {
        --count_;
        codeText_ = QString::number(count_);
        schedule();
    } else {
        count_ = startCount;
        codeText_ = ::tr(QStringLiteral("验证码"));
        running_ = false;
    }
    emit changed();
}

QLineEdit *buildInput(QLineEdit *field, const QString &hint) {
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint);
    field->setFixedHeight(fieldHeight);
    field->setFont(TextStyle::font(TextStyle::label));
    // The stylesheet draws its own focus border, so the native macOS focus ring is turned off.
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    followTheme(field, [field] {
        QPalette palette = field->palette();
        palette.setColor(QPalette::PlaceholderText, ColorUtils::secondaryFontColor());
        field->setPalette(palette);
        field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1.5px solid %3; border-radius: %4px;"
                                            " padding: 0 16px; selection-background-color: %5; lineedit-password-character: 8226; }"
                                            "QLineEdit:hover { border-color: %6; }"
                                            "QLineEdit:focus { border-color: %7; }")
                                 .arg(argb(faded(ColorUtils::surfaceColor(), 0.85)), argb(ColorUtils::fontColor()),
                                      argb(ColorUtils::borderColor()), QString::number(fieldRadius),
                                      argb(faded(ColorUtils::priColor(), 0.35)), argb(faded(ColorUtils::priColor(), 0.55)),
                                      argb(ColorUtils::priColor())));
    });
    return field;
}

QPushButton *buildCodeSub(CodeCountdown *countdown, std::function<void()> onTap) {
    auto *button = new QPushButton(countdown->codeText());
    button->setObjectName(QStringLiteral("codeButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(TextStyle::font(TextStyle::small, true));
    button->setFixedSize(92, 34);
    button->setAccessibleName(::tr(QStringLiteral("获取验证码")));
    // The label and the accessible description both follow the countdown. The connection uses the
    // button as its context, so updates stop when the button goes away.
    const auto show = [button, countdown] {
        button->setText(countdown->codeText());
        button->setAccessibleDescription(countdown->codeText());
    };
    QObject::connect(countdown, &CodeCountdown::changed, button, show);
    QObject::connect(button, &QPushButton::clicked, button, std::move(onTap));
    styleOutlinedButton(button, &ColorUtils::priColor, 17);
    return button;
}

QLineEdit *buildCodeInput(QLineEdit *field, const QString &hint, CodeCountdown *countdown, std::function<void()> onTap) {
    buildInput(field, hint);
    QPushButton *button = buildCodeSub(countdown, std::move(onTap));
    // As a child of the field, the button is drawn over it. The right text margin of the button's
    // width plus 8 (92 + 8 = 100 px) keeps typed text from running under it.
    button->setParent(field);
    field->setTextMargins(0, 0, button->width() + 8, 0);
    // The filter is owned by the field, so no pointer to it needs to be kept.
    new TrailingButton(field, button);
    return field;
}

QPushButton *buildLoginBtn(const QString &label, std::function<void()> onPressed) {
    auto *button = new QPushButton(label);
    button->setObjectName(QStringLiteral("loginButton"));
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(TextStyle::font(TextStyle::label, true));
    button->setFixedHeight(fieldHeight);
    QObject::connect(button, &QPushButton::clicked, button, std::move(onPressed));
    followTheme(button, [button] {
        const QColor pri = ColorUtils::priColor();
        // The fill is a gradient from primary to darker(125). Hover shows flat primary and a press
        // shows darker(140).
        button->setStyleSheet(QStringLiteral("QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2);"
                                             " color: %3; border: none; border-radius: 24px; }"
                                             "QPushButton:hover { background: %1; }"
                                             "QPushButton:pressed { background: %4; }"
                                             "QPushButton:focus { border: 2px solid %5; }")
                                  .arg(argb(pri), argb(pri.darker(125)), argb(ColorUtils::surfaceColor()), argb(pri.darker(140)),
                                       argb(ColorUtils::fontColor())));
    });
    return button;
}

QPushButton *buildShowRegisterOrLoginBtn(const QString &label, std::function<void()> onPressed) {
    auto *button = new QPushButton(label);
    button->setObjectName(QStringLiteral("switchModeButton"));
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(TextStyle::font(TextStyle::body, true));
    button->setFixedHeight(34);
    QObject::connect(button, &QPushButton::clicked, button, std::move(onPressed));
    followTheme(button, [button] {
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; padding: 0 14px; border-radius: 17px; }"
                                             "QPushButton:hover { background: %2; }"
                                             "QPushButton:focus { border: 1.5px solid %1; }")
                                  .arg(argb(ColorUtils::priColor()), argb(faded(ColorUtils::priColor(), 0.1))));
    });
    return button;
}

QWidget *buildBack(QWidget *screen) { return buildTopBar(screen, QString()); }

void clearFields(std::initializer_list<QLineEdit *> fields) {
    // Every pointer passed in must be non-null.
    for (QLineEdit *field : fields) field->clear();
}

// The overlay is shown before the await and dismissed on both paths, because any std::exception
// from the request is caught. An empty optional tells the caller the request failed.
QCoro::Task<std::optional<BaseResponse>> withSpinner(QCoro::Task<BaseResponse> request) {
    LoadingOverlay &overlay = LoadingOverlay::instance();
    overlay.showLoading();
    std::optional<BaseResponse> reply;
    try {
        reply = co_await std::move(request);
    } catch (const std::exception &e) {
        log().error(QStringLiteral("account request failed: ") + e.what());
    }
    overlay.dismiss();
    co_return reply;
}

QCoro::Task<> adoptBinding() {
    UserController *user = UserController::to();
    // Nothing happens when there is no controller or no current record.
    if (!user || !user->loginInfo) co_return;
    LoadingOverlay &overlay = LoadingOverlay::instance();
    overlay.showLoading();
    LoginInfo record = *user->loginInfo;
    // The changed record is written back before setLogin, so loginInfo already shows the full
    // account while setLogin runs. The overlay is dismissed only after setLogin finishes.
    record.is_login_uid = false;
    user->loginInfo = record;
    co_await user->setLogin(record);
    overlay.dismiss();
}
