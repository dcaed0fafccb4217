#pragma once

#include <QLabel>

// The agreement sentence: the lead-in, the terms of service and the privacy policy as two links, and
// the closing clause. A link pushes the agreement page of its document.
class AgreemView : public QLabel {
    Q_OBJECT
public:
    // `leadIn` is a translation key.
    explicit AgreemView(QString leadIn, QWidget *parent = nullptr);

    // Opens document `kind` (1 terms of service, 2 privacy policy) over this screen.
    void openAgreement(int kind);

private:
    void compose();

    QString leadIn_;
};
