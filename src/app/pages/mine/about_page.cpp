/*
 * Builds the about page: a top bar over a centred column holding the rounded app icon, the product
 * name, a version line and two agreement cells. Each cell pushes an agreement screen onto the
 * navigator. The version line starts from built-in defaults and is rewritten when the package-info
 * plugin is read in a queued call after construction. Theme changes recolour the name and version
 * labels, and the background and cells are painted from the current theme colours on each paint.
 */
#include "about_page.h"

#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "pages/login/agreement_page.h"
#include "pages/view/themed.h"
#include "pages/view/top_bar.h"
#include "translation/my_translations.h"
#include "uitls/art.h"
#include "uitls/color_utils.h"
#include "uitls/text_style.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// A cell with a bold label and a right arrow.
class AgreementCell final : public QAbstractButton {
public:
    explicit AgreementCell(const QString &label, QWidget *parent = nullptr) : QAbstractButton(parent) {
        setText(label);
        // Only the height is fixed; the column layout sets the width.
        setFixedHeight(56);
        makeTapTarget(this, label);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The rectangle is inset by half a pixel so that a 1 px pen lands on whole pixels and is
        // not split over two.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Focus draws a thicker primary-coloured outline. The fill is chosen by priority: pressed,
        // then hovered, then idle.
        painter.setPen(QPen(hasFocus() ? ColorUtils::priColor() : ColorUtils::dividerColor(), hasFocus() ? 1.6 : 1));
        painter.setBrush(isDown() ? ColorUtils::borderColor() : underMouse() ? ColorUtils::dividerColor() : ColorUtils::surfaceColor());
        painter.drawRoundedRect(box, 14, 14);
        painter.setPen(ColorUtils::fontColor());
        painter.setFont(TextStyle::font(TextStyle::label, true));
        // The text box starts 20 px in and ends 44 px before the right edge, which leaves room for
        // the 16 px arrow drawn from width − 36.
        painter.drawText(QRectF(20, 0, width() - 64, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        // (height − 16) / 2 centres the 16 px arrow vertically; at the fixed 56 px height it sits
        // at y 20.
        painter.drawPixmap(QPointF(width() - 36, (height() - 16) / 2.0),
                           Art::image(QStringLiteral("assets/images/view/arrow_right.png"), QSize(16, 16), ColorUtils::secondaryFontColor(),
                                      devicePixelRatioF()));
    }
};

} // namespace

AboutPage::AboutPage(QWidget *parent) : QWidget(parent), versionLabel_(new QLabel) {
    setObjectName(QStringLiteral("AboutPage"));
    setAccessibleName(::tr(QStringLiteral("关于我们")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The bar gets an empty title; the page name is set only as the accessible name.
    layout->addWidget(buildTopBar(this, QString()));

    auto *column = new QVBoxLayout;
    column->setContentsMargins(32, 36, 32, 32);
    column->setSpacing(0);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setAccessibleName(::tr(QStringLiteral("Ostrel")));
    icon->setPixmap(roundImage(QStringLiteral("assets/images/app_icon.png"), 100, devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(18);
    auto *name = new QLabel(::tr(QStringLiteral("Ostrel")));
    name->setAlignment(Qt::AlignCenter);
    name->setFont(TextStyle::font(24, true));
    column->addWidget(name);
    column->addSpacing(6);
    versionLabel_->setObjectName(QStringLiteral("versionLine"));
    versionLabel_->setAlignment(Qt::AlignCenter);
    versionLabel_->setFont(TextStyle::font(TextStyle::body));
    versionLabel_->setText(versionLine());
    column->addWidget(versionLabel_);
    column->addSpacing(40);

    auto *terms = new AgreementCell(::tr(QStringLiteral("服务条款")));
    terms->setObjectName(QStringLiteral("termsCell"));
    auto *privacy = new AgreementCell(::tr(QStringLiteral("隐私协议")));
    privacy->setObjectName(QStringLiteral("privacyCell"));
    // The terms cell passes kind 1 and the privacy cell kind 2; each click builds a new
    // AgreementPage for that kind.
    const auto opens = [this](QAbstractButton *cell, int kind) {
        connect(cell, &QAbstractButton::clicked, this, [this, kind] {
            // When the page is not inside a navigator, a click does nothing.
            if (Navigator *navigator = Navigator::of(this)) navigator->push(new AgreementPage(kind));
        });
    };
    opens(terms, 1);
    opens(privacy, 2);
    column->addWidget(terms);
    column->addSpacing(20);
    column->addWidget(privacy);
    column->addStretch();
    layout->addLayout(column, 1);

    // name is captured as a raw pointer. That works because the layout reparents the label to this
    // page, so it lives as long as the lambda's owner.
    followTheme(this, [this, name] {
        name->setStyleSheet(QStringLiteral("color: %1;").arg(ColorUtils::fontColor().name()));
        versionLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(ColorUtils::secondaryFontColor().name()));
        update();
    });
    // Asked once, answered on the next turn of the event loop, like the platform's reply.
    QMetaObject::invokeMethod(this, [this] { readPackageInfo(); }, Qt::QueuedConnection);
}

QString AboutPage::versionLine() const { return version_ + '.' + buildNumber_; }

void AboutPage::readPackageInfo() {
    const auto *package = PluginRegistry::instance().find<PackageInfoPlugin>();
    // Without the plugin the defaults stay on screen.
    if (!package) return;
    version_ = package->version();
    buildNumber_ = package->buildNumber();
    versionLabel_->setText(versionLine());
}

// Fills the whole page with the theme background; children draw over it.
void AboutPage::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), ColorUtils::bgColor()); }
