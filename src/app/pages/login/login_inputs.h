#pragma once

#include "api/base_response.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>

class QLineEdit;
class QPushButton;
class QWidget;

// The label of a verification-code button: "验证码" at rest, then 59, 58, … 0 once a second on the
// engine clock, and "验证码" again at the tick after 0, 61 seconds after the start. It stops with its
// owner, so a form that goes away gets no late updates.
class CodeCountdown : public QObject {
    Q_OBJECT
public:
    explicit CodeCountdown(QObject *parent);

    [[nodiscard]] int count() const { return count_; }
    [[nodiscard]] const QString &codeText() const { return codeText_; }
    [[nodiscard]] bool isRunning() const { return running_; }
    // Starts the countdown; false (and nothing changes) while one runs.
    bool start();

    static constexpr int startCount = 60;

signals:
    void changed();

private:
    void schedule();
    void tick();

    int count_ = startCount;
    QString codeText_;
    bool running_ = false;
};

// Input builders shared by the sign-in and bind screens. Each widget restyles itself when the theme
// changes and carries an accessible name.

// Styles `field` as a rounded single-line input with `hint`; a password field masks with "•".
QLineEdit *buildInput(QLineEdit *field, const QString &hint);
// `field` (hint "验证码") with the code button of `countdown` inside its right end.
QLineEdit *buildCodeInput(QLineEdit *field, const QString &hint, CodeCountdown *countdown, std::function<void()> onTap);
// The small outlined code button; it shows the countdown's label.
QPushButton *buildCodeSub(CodeCountdown *countdown, std::function<void()> onTap);
// The full-width main button.
QPushButton *buildLoginBtn(const QString &label, std::function<void()> onPressed);
// The text link under the main button.
QPushButton *buildShowRegisterOrLoginBtn(const QString &label, std::function<void()> onPressed);
// A back arrow that closes `screen`.
QWidget *buildBack(QWidget *screen);
// Empties the fields; screens call it as they close so typed passwords do not outlive them.
void clearFields(std::initializer_list<QLineEdit *> fields);

// Shows the spinner while `request` runs and hides it at the end; nothing when the request ended in an
// error instead of a reply.
QCoro::Task<std::optional<BaseResponse>> withSpinner(QCoro::Task<BaseResponse> request);
// After a binding succeeded: the current login record becomes a full account (`is_login_uid` false)
// and is made current again, which stores it and announces the sign-in.
QCoro::Task<> adoptBinding();
