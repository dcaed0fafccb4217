/*
 * Provides a notice dialog that closes as rejected on a click outside its card or on Escape. It
 * also provides a coroutine that builds a two-button confirmation card, opens it and resumes with
 * whether the confirm button closed it. The awaiter in the anonymous namespace links
 * QDialog::finished to the coroutine: it connects once, stores the result code and resumes the
 * waiting handle.
 */
#include "dismissible_dialog.h"

#include "translation/my_translations.h"
#include "uitls/color_utils.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <coroutine>

DismissibleDialog::DismissibleDialog(QWidget *context, NoticeCard *card, qreal backdropOpacity)
    : NoticeDialog(context, card, backdropOpacity), card_(card) {}

void DismissibleDialog::mousePressEvent(QMouseEvent *event) {
    // A press outside the card's rectangle, in this dialog's coordinates, rejects; a press inside
    // it is not passed on to the base class.
    if (!card_->geometry().contains(event->position().toPoint())) closeThen(QDialog::Rejected);
}

void DismissibleDialog::keyPressEvent(QKeyEvent *event) {
    // Every other key goes on to NoticeDialog's own handling.
    if (event->key() == Qt::Key_Escape) closeThen(QDialog::Rejected);
    else NoticeDialog::keyPressEvent(event);
}

namespace {
// Resumes the awaiting coroutine with the dialog's result as soon as it finishes.
struct DialogFinished {
    QDialog *dialog;
    int result = QDialog::Rejected;
    bool await_ready() const noexcept { return false; }
    // await_ready is always false, so the connection is made before finished can fire; the
    // single-shot connection runs for the first finish only.
    void await_suspend(std::coroutine_handle<> handle) {
        QObject::connect(
            dialog, &QDialog::finished, dialog,
            [this, handle](int code) {
                result = code;
                // The awaiter lives in the suspended coroutine frame, so writing result through
                // this stays valid until await_resume reads it.
                handle.resume();
            },
            Qt::SingleShotConnection);
    }
    [[nodiscard]] int await_resume() const noexcept { return result; }
};
} // namespace

QCoro::Task<bool> askToConfirm(QWidget *context, ConfirmDialogSpec spec) {
    auto *card = new NoticeCard(ColorUtils::surfaceColor(), 340);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(28, 26, 28, 24);
    column->setSpacing(0);
    column->addWidget(noticeTitle(spec.title));
    column->addSpacing(12);
    column->addWidget(noticeMessage(spec.message));
    column->addSpacing(24);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    QPushButton *cancel = noticeButton(::tr(QStringLiteral("取消")), false, card);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton *confirm = noticeButton(::tr(QStringLiteral("确定")), true, card);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    // The warning style replaces the button's style sheet, with a hover background 12% lighter
    // than the warning colour and a focus ring in the font colour.
    if (spec.confirmIsWarning) {
        const QString warning = ColorUtils::warningColor().name(QColor::HexArgb);
        confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 22px; padding: 0 22px; }"
                                              "QPushButton:hover { background: %3; } QPushButton:focus { border: 2px solid %4; }")
                                   .arg(warning, ColorUtils::surfaceColor().name(QColor::HexArgb),
                                        ColorUtils::warningColor().lighter(112).name(QColor::HexArgb), ColorUtils::fontColor().name(QColor::HexArgb)));
    }
    // With confirmFirst false the row reads cancel, then confirm; both have stretch 1, so they
    // share the width equally.
    row->addWidget(spec.confirmFirst ? confirm : cancel, 1);
    row->addWidget(spec.confirmFirst ? cancel : confirm, 1);
    column->addLayout(row);
    cancel->setDefault(true); // Enter on a fresh dialog never confirms by accident

    // The dismissible dialog takes DismissibleDialog's default backdrop opacity of 0.5, the same
    // as the plain one.
    NoticeDialog *dialog = spec.dismissible ? new DismissibleDialog(context, card) : new NoticeDialog(context, card, 0.5);
    dialog->setObjectName(spec.objectName);
    dialog->setAccessibleName(spec.title);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->closeThen(QDialog::Rejected); });
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog] { dialog->closeThen(QDialog::Accepted); });
    // open() returns without waiting; the co_await that follows is what waits for the dialog to
    // finish.
    dialog->open();
    const int result = co_await DialogFinished{dialog};
    // Only QDialog::Accepted, which the confirm button sets, gives true; cancel, Escape or a click
    // beside the card all give false.
    co_return result == QDialog::Accepted;
}
