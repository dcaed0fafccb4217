#pragma once

#include <QColor>
#include <QDialog>
#include <QPixmap>

#include <functional>

class QLabel;
class QPushButton;
class QVariantAnimation;

// The rounded panel a notice shows its content on; an optional decoration fills it behind the content.
class NoticeCard : public QWidget {
    Q_OBJECT
public:
    NoticeCard(QColor background, int width, QWidget *parent = nullptr);

    // Places `decoration` behind the content, covering the card; it takes no input.
    void setDecoration(QWidget *decoration);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QColor background_;
    QWidget *decoration_ = nullptr;
};

// A modal notice over the window of `context`: a black backdrop at `backdropOpacity` over the whole
// window and the card in its middle. A click beside the card and Escape do nothing; close() from code
// still removes it. When animated the card opens with a short scale-and-fade and closes the same way
// backwards; both take their time on the engine clock. The dialog deletes itself once closed.
class NoticeDialog : public QDialog {
    Q_OBJECT
public:
    NoticeDialog(QWidget *context, NoticeCard *card, qreal backdropOpacity, bool animated = true);
    ~NoticeDialog() override;

    // Plays the closing animation, then ends the dialog with `result`, removes it and calls `then`.
    // Calls while closing are ignored.
    void closeThen(int result, const std::function<void()> &then = {});
    [[nodiscard]] bool isClosing() const { return closing_; }

    static constexpr int openMs = 220;
    static constexpr int closeMs = 180;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeCard();
    // Draws the card from a picture while it scales and fades; the card itself shows again at the end.
    void beginTransition(bool opening);
    void finishOpening();

    NoticeCard *card_;
    qreal backdropOpacity_;
    bool animated_;
    bool opened_ = false;
    bool closing_ = false;
    QVariantAnimation *transition_;
    QPixmap picture_;
    QPixmap behind_;
};

// A notice's button: filled with the primary colour, or outlined in it.
QPushButton *noticeButton(const QString &text, bool filled, QWidget *parent);
// A notice's title: bold, centred, in the font colour.
QLabel *noticeTitle(const QString &text);
// A notice's message: centred, wrapped, in the secondary font colour; shown as plain text.
QLabel *noticeMessage(const QString &text);
// Lays out a one-button notice on `card`, `top` below its edge: the icon, the title, the message and the
// default button "我知道了", which it answers.
QPushButton *layOutAcknowledgedNotice(NoticeCard *card, int top, QWidget *icon, const QString &title, const QString &message);
