#pragma once

#include "notice_animations.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>

// Two sine-wave lines drifting with the loop of `animations`, drawn behind a notice's content along the
// height `middle` (the icon's centre, so the lines pass behind it rather than through text).
class NoticeWaves : public QWidget {
    Q_OBJECT
public:
    NoticeWaves(const NoticeAnimations &animations, QColor colour, int middle, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NoticeAnimations animations_;
    QColor colour_;
    int middle_;
};

// A notice's icon on a round badge of `accent`; it pulses with `animations` when given.
class NoticeIcon : public QWidget {
    Q_OBJECT
public:
    NoticeIcon(const QString &asset, QColor accent, std::optional<NoticeAnimations> animations, QWidget *parent = nullptr);

    static constexpr int side = 88;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString asset_;
    QColor accent_;
    std::optional<NoticeAnimations> animations_;
    QPixmap icon_;
};
