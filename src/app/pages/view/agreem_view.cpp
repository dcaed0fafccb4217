/*
 * Builds the agreement sentence as rich text in a label. Each document is a link whose href is its
 * kind number, so a click turns the href back into an int and pushes that agreement page. The text
 * is rebuilt on every theme change, with links in the primary colour and the rest in the font
 * colour.
 */
#include "agreem_view.h"

#include "engine/navigator.h"
#include "pages/login/agreement_page.h"
#include "pages/view/themed.h"
#include "translation/my_translations.h"
#include "uitls/color_utils.h"
#include "uitls/text_style.h"

AgreemView::AgreemView(QString leadIn, QWidget *parent) : QLabel(parent), leadIn_(std::move(leadIn)) {
    setObjectName(QStringLiteral("AgreemView"));
    setWordWrap(true);
    setTextFormat(Qt::RichText);
    setFont(TextStyle::font(TextStyle::small));
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    // link.toInt() maps the href "1" or "2" back to the kind; an href that is not a number gives
    // 0.
    connect(this, &QLabel::linkActivated, this, [this](const QString &link) { openAgreement(link.toInt()); });
    followTheme(this, [this] { compose(); });
}

void AgreemView::compose() {
    const QString pri = ColorUtils::priColor().name();
    // The translated title is HTML-escaped before it goes into the anchor, so a translation
    // containing < or & cannot break the markup.
    const auto link = [&pri](int kind, const char *key) {
        return QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none;\">《%3》</a>")
            .arg(QString::number(kind), pri, ::tr(QString::fromUtf8(key)).toHtmlEscaped());
    };
    const QString closing = ::tr(QStringLiteral("等，接受免除或者限制责任、诉讼管辖约定等标示条款。"));
    setText(QStringLiteral("<span style=\"color:%1;\">%2%3、%4%5</span>")
                .arg(ColorUtils::fontColor().name(), ::tr(leadIn_).toHtmlEscaped(), link(1, "服务条款"), link(2, "隐私协议"),
                     closing.toHtmlEscaped()));
    // The same sentence as plain text without markup, so a screen reader reads it in one piece.
    setAccessibleName(::tr(leadIn_) + ::tr(QStringLiteral("服务条款")) + QStringLiteral("、") + ::tr(QStringLiteral("隐私协议")) +
                      closing);
}

void AgreemView::openAgreement(int kind) {
    if (Navigator *navigator = Navigator::of(this)) navigator->push(new AgreementPage(kind));
}
