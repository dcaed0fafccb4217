#pragma once

#include <qcoro/qcorotask.h>

#include "pages/dialog/notice_dialog.h"

// The settings dialog: the theme mode and the network reset. It follows the theme at once, so the
// highlighted option is always the current mode.
class AdvancedSettingsDialog : public NoticeCard {
    Q_OBJECT
public:
    explicit AdvancedSettingsDialog(QWidget *parent = nullptr);

    // Opens the dialog over the window of `context`; a click beside it closes it.
    static QDialog *show(QWidget *context);

    // Disconnects, clears the system proxy through the core service and forgets the stored
    // configuration and catalogue, then says so.
    static QCoro::Task<> _performNetworkReset();

signals:
    void closeRequested();

protected:
    // In the current theme's surface colour, so a theme chosen here shows on the dialog at once.
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> confirmReset();
};
