#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QString>

// How an entry shows a delay: the badge text, its colour and how many of the five bars are lit.
struct DelayLook {
    enum class Tone { Secondary, Green, Orange, Red };

    QString text;
    Tone tone;
    int signalLevel;

    bool operator==(const DelayLook &) const = default;
};

// The delay rules of the region list (`delay` as the delay map holds it).
DelayLook delayLook(int delay);

// One region of the node selection screen: its flag, name, delay badge, signal bars and a marker that
// lights up when it is the current node. Pressing it (mouse, Enter, Space or the accessibility layer's
// press action) emits clicked().
class ChangeProxyItem : public QAbstractButton {
    Q_OBJECT
public:
    // `key` is the region code ("auto" for the automatic choice), `title` its untranslated name.
    ChangeProxyItem(QString key, QString title, QWidget *parent = nullptr);

    [[nodiscard]] const QString &key() const { return key_; }
    [[nodiscard]] const QString &title() const { return title_; }
    [[nodiscard]] int delay() const { return delay_; }
    [[nodiscard]] bool isCurrent() const;

    // The screen's current node tag; the marker follows it.
    void setCurrentNode(const QString &node);
    void setDelay(int delay);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Pressing never unchecks: the checked state only mirrors `isCurrent`.
    void nextCheckState() override {}

private:
    void describe();
    const QPixmap &image();
    const QPixmap &marker();

    QString key_;
    QString title_;
    QString currentNode_;
    int delay_ = 0;
    QPixmap image_;
    qreal imageRatio_ = 0;
    QColor imageColour_; // a missing flag's badge is drawn in the primary colour
    QPixmap marker_;
};
