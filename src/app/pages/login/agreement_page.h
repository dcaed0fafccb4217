#pragma once

#include <QWidget>

class QVariantAnimation;

// Hands one agreement document to the system browser and closes itself at once; for the moment it is
// on screen it shows the document's title and a spinner.
class AgreementPage : public QWidget {
    Q_OBJECT
public:
    // 1 terms of service, 2 privacy policy.
    explicit AgreementPage(int kind, QWidget *parent = nullptr);

    [[nodiscard]] QString getTitle() const;
    [[nodiscard]] QString getUrl() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void openAndClose();

    int kind_;
    QVariantAnimation *spin_;
};
