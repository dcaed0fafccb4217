/*
 * Shows a title bar and a spinning arc while it opens the agreement address for its kind through
 * the URL launcher plugin, then pops itself off the navigator. The spinner is a looping 0 to 360
 * animation, and each new value triggers a repaint; paintEvent turns that angle into the arc's
 * start. Kinds other than 1 and 2 give an empty title and address, so nothing is opened but the
 * page still closes.
 */
#include "agreement_page.h"

#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "pages/view/top_bar.h"
#include "translation/my_translations.h"
#include "uitls/color_utils.h"
#include "uitls/log.h"
#include "uitls/url_utils.h"

#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

AgreementPage::AgreementPage(int kind, QWidget *parent) : QWidget(parent), kind_(kind), spin_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("AgreementPage"));
    setAccessibleName(getTitle());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildTopBar(this, getTitle()));
    layout->addStretch();
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(1000);
    // -1 repeats the animation without end, so only hideEvent stops it.
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    spin_->start();
    // Once on the stack, on the next turn of the event loop.
    QMetaObject::invokeMethod(this, [this] { openAndClose(); }, Qt::QueuedConnection);
}

QString AgreementPage::getTitle() const {
    if (kind_ == 1) return ::tr(QStringLiteral("服务条款"));
    if (kind_ == 2) return ::tr(QStringLiteral("隐私协议"));
    return {};
}

QString AgreementPage::getUrl() const {
    if (kind_ == 2) return UrlUtils::getPolicyUrl();
    if (kind_ == 1) return UrlUtils::getTeamOfServiceUrl();
    return {};
}

void AgreementPage::openAndClose() {
    const QString url = getUrl();
    auto *launcher = PluginRegistry::instance().find<UrlLauncherPlugin>();
    // The system may refuse the address; the page closes all the same and shows nothing.
    if (!url.isEmpty() && launcher && !launcher->openUrl(QUrl(url))) log().warning("cannot open " + url);
    Navigator *navigator = Navigator::of(this);
    // The page pops only when it is the top page, so a page pushed over it in the meantime is not
    // removed instead.
    if (navigator && navigator->top() == this) navigator->pop();
}

void AgreementPage::hideEvent(QHideEvent *) { spin_->stop(); }

void AgreementPage::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), ColorUtils::bgColor());
    const QRectF box(width() / 2.0 - 18, height() / 2.0 - 18, 36, 36);
    painter.setPen(QPen(ColorUtils::priColor(), 3.5, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree. Negating the growing value moves the 270° arc's
    // start clockwise.
    painter.drawArc(box, int(-spin_->currentValue().toReal() * 16), 270 * 16);
}
