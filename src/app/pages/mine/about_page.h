#pragma once

#include <QWidget>

class QLabel;

// The about page: icon, product name, version line and the two agreement documents.
class AboutPage : public QWidget {
    Q_OBJECT
public:
    explicit AboutPage(QWidget *parent = nullptr);

    // "<version>.<build>": "v1.0.3" and "12" until the package information has been read.
    [[nodiscard]] QString versionLine() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void readPackageInfo();

    QString version_ = QStringLiteral("v1.0.3");
    QString buildNumber_ = QStringLiteral("12");
    QLabel *versionLabel_;
};
