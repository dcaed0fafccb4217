/*
 * Builds the advanced-settings card: a header with a close button, a theme section with three mode
 * options, a network section with a reset button, and a filled close button at the bottom. Colours
 * come from ColorUtils, and each styled piece registers with followTheme so its colours are
 * reapplied on theme change. show wraps the card in a DismissibleDialog and routes both close
 * buttons through closeRequested to the dialog. The reset button asks for confirmation before
 * _performNetworkReset stops the core or clears the system proxy, removes the saved configuration
 * and clears the node cache.
 */
#include "advanced_settings_dialog.h"

#include "component/sp_util.h"
#include "component/toast.h"
#include "engine/async.h"
#include "engine/registry.h"
#include "pages/view/dismissible_dialog.h"
#include "pages/view/themed.h"
#include "service/core_service.h"
#include "service/global_service.h"
#include "service/proxy_node_controller.h"
#include "translation/my_translations.h"
#include "uitls/art.h"
#include "uitls/cache_utils.h"
#include "uitls/color_utils.h"
#include "uitls/log.h"
#include "uitls/text_style.h"
#include "uitls/theme_manager.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {
QLabel *styledLabel(const QString &text, int size, bool bold, QColor (*colour)()) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TextStyle::font(size, bold));
    // The colour is given as a function, so each followTheme call picks up the new theme's value
    // for the style sheet.
    followTheme(label, [label, colour] { label->setStyleSheet(QStringLiteral("color: %1;").arg(colour().name())); });
    return label;
}

// A tinted icon on a soft tile of its colour.
class IconTile final : public QWidget {
public:
    IconTile(QString asset, int size, QWidget *parent = nullptr) : QWidget(parent), asset_(std::move(asset)) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(ColorUtils::priColor(), 0.16));
        // Corner radius and icon scale with the tile. For 44 px, the radius is 13.2 and the icon
        // int(24.64) = 24, placed 10 px in; for the 26 px network tile, the icon is 14, placed 6
        // px in.
        painter.drawRoundedRect(QRectF(rect()), width() * 0.3, width() * 0.3);
        const int icon = int(width() * 0.56);
        painter.drawPixmap(QPointF((width() - icon) / 2.0, (height() - icon) / 2.0),
                           Art::image(asset_, QSize(icon, icon), ColorUtils::priColor(), devicePixelRatioF()));
    }

private:
    QString asset_;
};

// One theme option: an icon over a label, highlighted when its mode is the current one.
class ThemeOption final : public QAbstractButton {
public:
    ThemeOption(ThemeMode mode, QString asset, const QString &label, QWidget *parent)
        : QAbstractButton(parent), mode_(mode), asset_(std::move(asset)) {
        setObjectName(QStringLiteral("themeOption%1").arg(int(mode)));
        setText(label);
        setCheckable(true);
        setFixedHeight(76);
        makeTapTarget(this, label);
        // The checked state is derived only from ThemeManager's current mode here, so the option
        // changes its mark only when this callback runs, not when it is clicked.
        followTheme(this, [this] {
            const ThemeManager *theme = ThemeManager::to();
            setChecked(theme && theme->themeMode.value() == mode_);
            update();
        });
    }
    [[nodiscard]] ThemeMode mode() const { return mode_; }

protected:
    // The mark follows the theme manager, not the click.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const bool on = isChecked();
        const QColor pri = ColorUtils::priColor();
        // The border is 2 px in the primary colour when checked, 1.6 px when focused and
        // unchecked, and 1 px in the border colour otherwise.
        painter.setPen(QPen(on || hasFocus() ? pri : ColorUtils::borderColor(), on ? 2 : hasFocus() ? 1.6 : 1));
        painter.setBrush(on ? faded(pri, 0.14) : underMouse() ? ColorUtils::dividerColor() : Qt::transparent);
        painter.drawRoundedRect(box, 12, 12);
        const QColor ink = on ? pri : ColorUtils::secondaryFontColor();
        painter.drawPixmap(QPointF((width() - 24) / 2.0, 14), Art::image(asset_, QSize(24, 24), ink, devicePixelRatioF()));
        painter.setPen(on ? pri : ColorUtils::fontColor());
        painter.setFont(TextStyle::fitted(TextStyle::font(TextStyle::small, on), text(), width() - 8, 10));
        painter.drawText(QRectF(4, 44, width() - 8, 22), Qt::AlignCenter,
                         painter.fontMetrics().elidedText(text(), Qt::ElideRight, width() - 8));
    }

private:
    ThemeMode mode_;
    QString asset_;
};

// A rounded section of the dialog.
QWidget *section(QLayout *content) {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("section"));
    // A plain QWidget paints a style-sheet background only with WA_StyledBackground. The #section
    // selector keeps the border and radius on the box itself rather than on its children.
    box->setAttribute(Qt::WA_StyledBackground);
    box->setLayout(content);
    content->setContentsMargins(16, 14, 16, 16);
    followTheme(box, [box] {
        box->setStyleSheet(QStringLiteral("#section { background: %1; border: 1px solid %2; border-radius: 14px; }")
                               .arg(ColorUtils::bgColor().name(QColor::HexArgb), ColorUtils::dividerColor().name(QColor::HexArgb)));
    });
    return box;
}

QPushButton *wideButton(const QString &text, bool filled) {
    QPushButton *button = noticeButton(text, filled, nullptr);
    // The notice button's look for the current theme, taken from a fresh one.
    followTheme(button, [button, filled] {
        // The throwaway button only supplies its style sheet for the current theme; unique_ptr
        // deletes it when the lambda returns.
        const std::unique_ptr<QPushButton> fresh(noticeButton(QString(), filled, nullptr));
        button->setStyleSheet(fresh->styleSheet());
    });
    return button;
}
} // namespace

AdvancedSettingsDialog::AdvancedSettingsDialog(QWidget *parent) : NoticeCard(ColorUtils::surfaceColor(), 400, parent) {
    setObjectName(QStringLiteral("AdvancedSettingsDialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 20);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new IconTile(QStringLiteral("assets/images/mine/settings.png"), 44));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(styledLabel(::tr(QStringLiteral("高级设定")), TextStyle::headline, true, &ColorUtils::fontColor));
    titles->addWidget(styledLabel(::tr(QStringLiteral("系统配置与个性化设置")), TextStyle::small, false, &ColorUtils::secondaryFontColor));
    header->addLayout(titles, 1);
    auto *close = new QPushButton(QStringLiteral("✕"));
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAccessibleName(::tr(QStringLiteral("关闭")));
    close->setCursor(Qt::PointingHandCursor);
    close->setFixedSize(34, 34);
    followTheme(close, [close] {
        close->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; border-radius: 17px; font-size: 16px; }"
                                            "QPushButton:hover { background: %2; } QPushButton:focus { border: 1.5px solid %3; }")
                                 .arg(ColorUtils::secondaryFontColor().name(), ColorUtils::dividerColor().name(), ColorUtils::priColor().name()));
    });
    // Both this button and doneButton only emit closeRequested; show is what turns that into
    // closing the dialog.
    connect(close, &QPushButton::clicked, this, &AdvancedSettingsDialog::closeRequested);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    auto *themeColumn = new QVBoxLayout;
    themeColumn->setSpacing(12);
    themeColumn->addWidget(styledLabel(::tr(QStringLiteral("主题模式")), TextStyle::label, true, &ColorUtils::fontColor));
    auto *options = new QHBoxLayout;
    options->setSpacing(10);
    const std::tuple<ThemeMode, const char *, const char *> choices[] = {
        {ThemeMode::light, "assets/images/dialog/sun.png", "浅色"},
        {ThemeMode::dark, "assets/images/dialog/moon.png", "深色"},
        {ThemeMode::system, "assets/images/dialog/system.png", "跟随系统"},
    };
    for (const auto &[mode, asset, key] : choices) {
        auto *option = new ThemeOption(mode, QString::fromLatin1(asset), ::tr(QString::fromUtf8(key)), this);
        // The option emits no state of its own; it asks ThemeManager to change mode, and the check
        // marks update through followTheme.
        connect(option, &QAbstractButton::clicked, this, [option] {
            if (ThemeManager *theme = ThemeManager::to()) detach(theme->setThemeMode(option->mode()));
        });
        options->addWidget(option, 1);
    }
    themeColumn->addLayout(options);
    column->addWidget(section(themeColumn));

    auto *networkColumn = new QVBoxLayout;
    networkColumn->setSpacing(6);
    auto *networkHeading = new QHBoxLayout;
    networkHeading->setSpacing(8);
    networkHeading->addWidget(new IconTile(QStringLiteral("assets/images/dialog/network.png"), 26));
    networkHeading->addWidget(styledLabel(::tr(QStringLiteral("网络设置")), TextStyle::label, true, &ColorUtils::fontColor), 1);
    networkColumn->addLayout(networkHeading);
    networkColumn->addWidget(styledLabel(::tr(QStringLiteral("重置网络配置可以解决连接问题")), TextStyle::small, false, &ColorUtils::secondaryFontColor));
    networkColumn->addSpacing(8);
    QPushButton *reset = wideButton(::tr(QStringLiteral("重置网络设置")), false);
    reset->setObjectName(QStringLiteral("resetNetworkButton"));
    connect(reset, &QPushButton::clicked, this, [this] { detach(confirmReset()); });
    networkColumn->addWidget(reset);
    column->addWidget(section(networkColumn));

    QPushButton *done = wideButton(::tr(QStringLiteral("关闭")), true);
    done->setObjectName(QStringLiteral("doneButton"));
    // setDefault marks this as the dialog's default button, which QDialog presses when Enter is
    // hit.
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &AdvancedSettingsDialog::closeRequested);
    column->addWidget(done);

    followTheme(this, [this] { update(); });
}

void AdvancedSettingsDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ColorUtils::dividerColor(), 1));
    painter.setBrush(ColorUtils::surfaceColor());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}

QDialog *AdvancedSettingsDialog::show(QWidget *context) {
    auto *card = new AdvancedSettingsDialog;
    auto *dialog = new DismissibleDialog(context, card, 0.5);
    dialog->setObjectName(QStringLiteral("AdvancedSettings"));
    dialog->setAccessibleName(::tr(QStringLiteral("高级设定")));
    // closeRequested from either button closes the wrapping dialog with the Rejected result
    // through closeThen.
    connect(card, &AdvancedSettingsDialog::closeRequested, dialog, [dialog] { dialog->closeThen(QDialog::Rejected); });
    // open shows the dialog window-modal and returns at once, so the caller gets the dialog while
    // it is still on screen.
    dialog->open();
    return dialog;
}

QCoro::Task<> AdvancedSettingsDialog::confirmReset() {
    // Spec and task in statements of their own: GCC 12 destroys temporaries of a co_await expression twice.
    ConfirmDialogSpec spec{.objectName = QStringLiteral("ConfirmReset"),
                           .title = ::tr(QStringLiteral("确认重置")),
                           .message = ::tr(QStringLiteral("确定要重置网络设置吗？这将清除所有网络配置。"))};
    QCoro::Task<bool> asking = askToConfirm(this, std::move(spec));
    const bool confirmed = co_await std::move(asking);
    // Nothing is reset when the question is cancelled.
    if (confirmed) co_await _performNetworkReset();
}

QCoro::Task<> AdvancedSettingsDialog::_performNetworkReset() {
    auto &registry = ServiceRegistry::instance();
    // The core step runs only when a core service exists. A live connection is stopped; otherwise
    // only the system proxy is cleared.
    if (auto *global = registry.find<GlobalService>(); global && global->coreService) {
        CoreService *core = global->coreService.get();
        try {
            if (global->isConnected.value()) co_await core->stop(); // stop clears the system proxy too
            else co_await core->clearSystemProxy();
        } catch (const std::exception &e) {
            // A failure of the core step is logged, and the reset still goes on to clear the saved
            // configuration, the node cache and show the toast.
            log().error(QStringLiteral("network reset: ") + e.what());
        }
    }
    // The next connect fetches the catalogue and builds its configuration afresh.
    co_await SpUtil::remove(QString::fromLatin1(PrefKey::currentConfig));
    // Without a node controller, only the saved configuration is cleared.
    if (auto *nodes = registry.find<ProxyNodeController>()) nodes->clearCache();
    // The toast is shown unconditionally at the end, including after a logged core failure.
    showToast(::tr(QStringLiteral("网络设置已重置")));
}
