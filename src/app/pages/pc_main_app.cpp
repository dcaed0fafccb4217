/*
 * Builds the desktop frame: a fixed 70 px rail on the left holding the logo and one round button
 * per entry in pageIcons, with the app root filling the rest inside an 8 px inset. The rail and
 * GlobalService::pageIndex stay in step in both directions: a click highlights its button and
 * writes the index, and any index change elsewhere re-highlights through the subscription.
 * highlight repaints every page button from the highlighted_ index, and applyTheme rebuilds the
 * logo and page pictures whenever the theme mode changes.
 */
#include "pc_main_app.h"

#include "engine/registry.h"
#include "pages/main_app.h"
#include "service/global_service.h"
#include "translation/my_translations.h"
#include "uitls/art.h"
#include "uitls/color_utils.h"
#include "uitls/theme_manager.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int railWidth = 70;
constexpr int buttonSize = 60;
constexpr int iconSize = 32;
constexpr int logoSize = 50;
constexpr int inset = 8;
// Passed to ColorUtils::pick in highlight as the dark- and light-mode choice for the second page's
// unselected icon.
constexpr QRgb mutedDark = 0xFFB0B8C1;
constexpr QRgb mutedLight = 0xFF6B7280;

struct PageIcon {
    const char *plain;
    const char *selected;
    const char *name; // accessible name
};
// A button's index in this table is the page index it selects; the muted array in highlight must
// have an entry for each row here.
const PageIcon pageIcons[] = {
    {"assets/images/home/homebar.png", "assets/images/home/homebar_2.png", "首页"},
    {"assets/images/home/minebar.png", "assets/images/home/minebar_2.png", "我的"},
};

// A round rail button that draws one picture, swapped when the button is highlighted.
class RailButton : public QAbstractButton {
public:
    RailButton(int diameter, QWidget *parent) : QAbstractButton(parent) {
        setFixedSize(diameter, diameter);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }
    void setPicture(const QPixmap &picture, int size) {
        picture_ = picture;
        pictureSize_ = size;
        update();
    }
    void setHighlighted(bool on) {
        highlighted_ = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
        // The focus ring appears only after keyboard navigation has happened in the window, so
        // clicking a button does not leave a ring around it.
        const bool keyboardFocus = hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
        if (highlighted_ || underMouse() || keyboardFocus) {
            QColor fill = ColorUtils::priColor();
            fill.setAlphaF(highlighted_ ? 0.16 : 0.08);
            painter.setBrush(fill);
            painter.setPen(keyboardFocus ? QPen(ColorUtils::priColor(), 1.5) : Qt::NoPen);
            painter.drawEllipse(disc);
        }
        // The picture is centred: a 32 px icon on a 60 px button sits at (60 − 32) / 2 = 14 on
        // each axis.
        const QRect box((width() - pictureSize_) / 2, (height() - pictureSize_) / 2, pictureSize_, pictureSize_);
        painter.drawPixmap(box, picture_);
    }

private:
    QPixmap picture_;
    int pictureSize_ = 0;
    bool highlighted_ = false;
};
} // namespace

PcMainApp::PcMainApp(QWidget *parent) : QWidget(parent), app_(new MainApp(this)), logo_(new RailButton(logoSize, this)) {
    setObjectName(QStringLiteral("PcMainApp"));
    auto *frame = new QHBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    auto *rail = new QVBoxLayout;
    rail->setContentsMargins(0, 30, 0, 0);
    rail->setSpacing(0);
    logo_->setObjectName(QStringLiteral("logo"));
    logo_->setAccessibleName(::tr(QStringLiteral("Ostrel")));
    rail->addWidget(logo_, 0, Qt::AlignHCenter);
    rail->addSpacing(30);
    auto &global = ServiceRegistry::instance().get<GlobalService>();
    for (int index = 0; index < int(std::size(pageIcons)); ++index) {
        auto *button = new RailButton(buttonSize, this);
        button->setObjectName(QStringLiteral("page%1").arg(index));
        // keepTranslated re-runs the lambda on language change, so the accessible name follows the
        // current translation.
        MyTranslations::keepTranslated(button, [button, index] {
            button->setAccessibleName(::tr(QString::fromUtf8(pageIcons[index].name)));
        });
        if (index > 0) rail->addSpacing(20);
        rail->addWidget(button, 0, Qt::AlignHCenter);
        pageButtons_.append(button);
        // Highlighting here as well as through the pageIndex subscription gives immediate
        // feedback; force is used for page buttons, while the logo uses set.
        connect(button, &QAbstractButton::clicked, this, [this, index, &global] {
            highlight(index);
            global.pageIndex.force(index);
        });
    }
    rail->addStretch();
    // The logo selects page 1, the second entry in pageIcons.
    connect(logo_, &QAbstractButton::clicked, this, [this, &global] {
        highlight(1);
        global.pageIndex.set(1);
    });

    auto *railWidget = new QWidget(this);
    railWidget->setFixedWidth(railWidth);
    railWidget->setLayout(rail);
    frame->addWidget(railWidget);
    auto *content = new QVBoxLayout;
    content->setContentsMargins(0, inset, inset, inset);
    content->addWidget(app_);
    frame->addLayout(content, 1);

    global.pageIndex.subscribe(this, [this](int index) { highlight(index); });
    if (auto *theme = ThemeManager::to()) theme->themeMode.subscribe(this, [this](ThemeMode) { applyTheme(); });
    // highlighted_ is taken from the current index before applyTheme, because applyTheme redraws
    // the rail through highlight(highlighted_).
    highlighted_ = global.pageIndex.value();
    applyTheme();
}

// QList::value returns a null pointer for an index outside the list.
QAbstractButton *PcMainApp::pageButton(int index) const { return pageButtons_.value(index); }

void PcMainApp::highlight(int index) {
    highlighted_ = index;
    const qreal dpr = devicePixelRatioF();
    // Indexed by page: the selected icon is drawn untinted with std::nullopt, and every other icon
    // is tinted with its page's muted colour.
    const QColor muted[] = {ColorUtils::secondaryFontColor(), ColorUtils::pick(mutedDark, mutedLight)};
    for (int i = 0; i < pageButtons_.size(); ++i) {
        auto *button = static_cast<RailButton *>(pageButtons_[i]);
        const bool on = i == index;
        const QString path = QString::fromLatin1(on ? pageIcons[i].selected : pageIcons[i].plain);
        button->setPicture(Art::image(path, QSize(iconSize, iconSize), on ? std::nullopt : std::optional(muted[i]), dpr), iconSize);
        button->setHighlighted(on);
    }
}

void PcMainApp::applyTheme() {
    static_cast<RailButton *>(logo_)->setPicture(
        Art::image(QStringLiteral("assets/images/log2.svg"), QSize(logoSize, logoSize), std::nullopt, devicePixelRatioF()), logoSize);
    highlight(highlighted_);
    update();
}

void PcMainApp::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), ColorUtils::bgColor());
}
