#pragma once

#include "pages/dialog/notice_dialog.h"

#include <qcoro/qcorotask.h>

#include <QString>

// A notice that a click beside its card or Escape also closes (rejected).
class DismissibleDialog : public NoticeDialog {
    Q_OBJECT
public:
    DismissibleDialog(QWidget *context, NoticeCard *card, qreal backdropOpacity = 0.5);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    NoticeCard *card_;
};

// A title, a message and two buttons ("取消" and "确定"); answers true when "确定" closed it. Only the
// buttons close it unless `dismissible`. `confirmIsWarning` draws "确定" in the warning colour.
struct ConfirmDialogSpec {
    QString objectName;
    QString title;
    QString message;
    bool dismissible = false;
    bool confirmIsWarning = false;
    bool confirmFirst = false; // "确定" on the left
};
QCoro::Task<bool> askToConfirm(QWidget *context, ConfirmDialogSpec spec);
