// The interface texts: which text each locale shows, which keys each locale holds, and that every key a
// screen looks up exists.
#include "app_test_env.h"

#include "pages/view/top_bar.h"
#include "translation/my_translations.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>

namespace {
// Every key the table holds.
const QStringList tableKeys{
    "更多客户端", "取消", "确认", "bind_email", "暂无数据", "提示!", "发现新版本，前往更新?", "有新版本可用，请前往更新。", "确定", "请先登录", "正在连接中....",
    "正在断开连接中....", "智能链接", "已连接", "点击连接", "切换成功", "切换失败", "选择节点", "智能路由", "出错了", "选择代理的应用", "切换节点", "联系客服", "选择应用",
    "连接时间", "服务条款", "隐私协议", "等，接受免除或者限制责任、诉讼管辖约定等标示条款。", "当前网络不可用，请检查你的网络！", "验证码", "请填写完整的信息", "邮件格式错误", "两次密码不一致",
    "已登录", "欢迎使用", "欢迎使用Ostrel", "立即注册", "请输入邮箱", "请输入密码", "请输入邮箱验证码", "再次输入密码", "非法手机号", "非法验证码", "修改密码", "新密码",
    "登录", "注册", "请输入手机号", "登录即代表同意", "接受免除或者限制责任、诉讼管辖约定等标示条款", "保存", "密码至少8位字符", "获取验证码", "设置", "您确定要注销账户吗", "操作成功",
    "当前没有节点", "问题描述", "请输入问题", "联系方式", "请填写您的联系方式", "提交工单反馈", "联系人工服务", "国际语言", "关于我们", "高性价比、高速、可靠、安全的加速器",
    "已是最新版本", "官网", "Ostrel", "检测更新", "提交", "已加速", "已关闭", "选中加速", "退出", "打开主面板", "提交成功，客服会尽快联系您", "消息中心", "公告",
    "请登录", "已退出", "注销账号", "立即登录", "您确定要退出登录吗", "谨慎操作!", "请加客服微信", "确定并且复制", "中文", "请先开启加速", "节点加载出错，请联系客服",
    "本产品不支持中国大陆地区使用，惹你在其他地区无法使用，请联系客服", "高级设定", "站点保护", "广告拦截", "恶意软件拦截", "站点拦截", "站点代理", "请输入站点", "设置的站点不会经过VPN代理",
    "设置的站点经过VPN代理", "全局代理", "应用拦截", "应用代理", "设置的应用经过VPN代理", "设置的应用不会经过VPN代理", "意见反馈", "智能节点", "地点", "节点",
    "未知错误，请联系客服", "五星好评", "关闭", "添加客服微信", "手机登录", "邮箱登录", "点击复制微信号", "提交成功", "客服将会在24小时内联系您！", "手机注册", "邮箱注册",
    "忘记密码", "修改手机密码", "修改邮箱密码", "复制", "本产品仅支持海外用户使用，如有误报请尝试重启APP或联系在线客服。", "设备管理", "连接超时，请重试", "请先阅读并且同意服务协议",
    "您的账号已在其他设备登录", "新版本可用", "立即更新", "发现新版本有更好的体验，是否前往更新？", "上传", "下载", "节点刷新完成", "刷新", "重置网络", "绑定邮箱", "绑定手机",
    "重置密码", "邮箱绑定成功", "或使用第三方登录", "Apple登录", "Google登录", "本机", "登录设备", "系统配置与个性化设置", "主题模式", "浅色", "深色", "跟随系统",
    "网络设置", "重置网络配置可以解决连接问题", "重置网络设置", "确认重置", "确定要重置网络设置吗？这将清除所有网络配置。", "网络设置已重置", "中国大陆", "亚洲", "北美洲", "南美洲",
    "欧洲", "大洋洲", "中东", "其他", "中国香港", "中国台湾", "香港", "台湾", "迪拜", "以色列", "印度", "日本", "韩国", "新加坡", "印度尼西亚", "越南", "菲律宾",
    "马来西亚", "缅甸", "俄罗斯", "伊朗", "巴基斯坦", "泰国", "加拿大", "墨西哥", "美国", "巴西", "智利", "阿根廷", "秘鲁", "波兰", "乌克兰", "丹麦", "德国",
    "芬兰", "瑞士", "冰岛", "爱尔兰", "立陶宛", "挪威", "瑞典", "希腊", "意大利", "马耳他", "葡萄牙", "塞尔维亚", "斯洛文尼亚", "奥地利", "比利时", "卢森堡",
    "荷兰", "巴拿马", "西班牙", "法国", "英国", "澳洲", "土耳其", "南非", "澳大利亚", "哥伦比亚", "沙特阿拉伯", "尼日利亚", "莫斯科",
};

// Keys that ru_RU and vi_VN leave to English.
const QStringList notInRussianOrVietnamese{
    "确认", "高级设定", "站点保护", "广告拦截", "恶意软件拦截", "站点拦截", "站点代理", "请输入站点", "设置的站点不会经过VPN代理", "设置的站点经过VPN代理", "全局代理",
    "应用拦截", "应用代理", "设置的应用经过VPN代理", "设置的应用不会经过VPN代理", "意见反馈", "智能节点", "地点", "节点", "未知错误，请联系客服", "五星好评", "关闭",
    "添加客服微信", "手机登录", "邮箱登录", "点击复制微信号", "提交成功", "客服将会在24小时内联系您！", "手机注册", "邮箱注册", "忘记密码", "修改手机密码", "修改邮箱密码", "复制",
    "本产品仅支持海外用户使用，如有误报请尝试重启APP或联系在线客服。", "设备管理", "连接超时，请重试", "请先阅读并且同意服务协议", "您的账号已在其他设备登录", "新版本可用", "立即更新",
    "发现新版本有更好的体验，是否前往更新？", "莫斯科", "上传", "下载",
};

// The advanced settings texts zh_TW and zh_HK leave to English; ja_JP holds only the last three.
const QStringList advancedSettingsTexts{
    "系统配置与个性化设置", "主题模式", "浅色", "深色", "跟随系统", "网络设置", "重置网络配置可以解决连接问题", "重置网络设置", "确认重置", "确定要重置网络设置吗？这将清除所有网络配置。",
    "网络设置已重置",
};

// Texts the code uses that every locale shows as written.
const QStringList shownAsWritten{
    "连接失败，请重试", "Has New Version", "Update New Version？", "体验其他客户端", "正在连接中，请稍候...", "正在断开连接，请稍候...", "断开连接失败",
    "连接超时，请检查网络后重试", "启动VPN失败", "请在系统设置中允许VPN权限", "VPN配置错误，请重新设置", "全平台客户端，一键连接，极速体验", "前往下载", "开始体验", "金融级加密保护",
    "全球高速节点", "多设备共享", "确认注销", "注销后将清除所有数据，确定要注销吗？", "注销成功", "未登录账号", "Starting", "Stopped", "Start", "Open", "Quit",
    "Network error, please try again",
};

// The three-paragraph body of the welcome notice, also shown as written.
const QString welcomeBody = "支持 iOS、Android、Windows、macOS 等全平台设备\n\n一个账号，1+1设备使用\n随时随地切换，畅享高速网络体验";

// Keys the screens use beyond the table above: accessible names of controls that show no text, and the
// notice for a region that went away.
const QStringList screenKeys{"连接", "断开连接", "首页", "我的", "返回", "所选地区暂不可用，已切换到"};

// Builds a set from a list, dropping duplicates and order so that locales can be compared by set
// difference.
QSet<QString> setOf(const QStringList &list) { return {list.cbegin(), list.cend()}; }

// Finds a locale's text map by exact name in the list MyTranslations::keys returns; an unknown
// name yields a shared empty map, so callers see no keys rather than an error.
const QMap<QString, QString> &localeTexts(const QString &name) {
    for (const auto &entry : MyTranslations::keys())
        if (entry.first == name) return entry.second;
    // The static empty map outlives the call, so the reference returned stays valid.
    static const QMap<QString, QString> none;
    return none;
}

// Only the keys matter here; the texts are checked separately for emptiness.
QSet<QString> keysOf(const QString &name) {
    const QList<QString> keys = localeTexts(name).keys();
    return {keys.cbegin(), keys.cend()};
}

// Restores the locale the test environment shows texts in.
class Translations : public AppTest {
protected:
    void TearDown() override {
        // The provider installed in the locale-following test captures a local by reference, so
        // replacing it here keeps a later call from reading a destroyed object.
        MyTranslations::setSystemLocale([] { return QLocale("en_US"); });
        AppTest::TearDown();
    }
};
} // namespace

TEST_F(Translations, EachLocaleHoldsExactlyItsKeys) {
    // The full key set is the table plus the screen keys, and zh_CN and en_US must hold exactly
    // this set.
    const QSet<QString> all = setOf(tableKeys) + setOf(screenKeys);
    const QSet<QString> advanced = setOf(advancedSettingsTexts);
    // mid(0, 8) takes entries 0 to 7 of the eleven, leaving entries 8, 9 and 10 as the ones ja_JP
    // must hold.
    const QSet<QString> advancedWithoutReset = setOf(advancedSettingsTexts.mid(0, 8));
    const QSet<QString> moreClients{"更多客户端"};
    // Each locale's expected keys are the full set minus what it leaves to English; vi_VN, zh_TW,
    // zh_HK and ja_JP also lack the key in moreClients, which ru_RU keeps.
    const std::pair<const char *, QSet<QString>> expected[] = {
        {"zh_CN", all},
        {"en_US", all},
        {"ru_RU", all - setOf(notInRussianOrVietnamese)},
        {"vi_VN", all - setOf(notInRussianOrVietnamese) - moreClients},
        {"zh_TW", all - advanced - moreClients},
        {"zh_HK", all - advanced - moreClients},
        {"ja_JP", all - advancedWithoutReset - moreClients},
    };
    QStringList order;
    for (const auto &entry : MyTranslations::keys()) order.append(entry.first);
    // The locales must appear in this exact order, not merely as a set.
    EXPECT_EQ(order, QStringList({"zh_CN", "en_US", "ru_RU", "vi_VN", "zh_TW", "zh_HK", "ja_JP"}));
    for (const auto &[locale, keys] : expected) {
        const QSet<QString> held = keysOf(locale);
        // The differences are checked in both directions, so a stray key and a missing key are
        // reported separately, each with the keys involved.
        EXPECT_TRUE((held - keys).isEmpty()) << locale << " holds extra keys: " << QStringList((held - keys).values()).join(" | ").toStdString();
        EXPECT_TRUE((keys - held).isEmpty()) << locale << " lacks: " << QStringList((keys - held).values()).join(" | ").toStdString();
        // A text made only of whitespace counts as empty, because it is trimmed first.
        for (auto it = localeTexts(locale).cbegin(); it != localeTexts(locale).cend(); ++it)
            EXPECT_FALSE(it.value().trimmed().isEmpty()) << locale << " has an empty text for " << it.key().toStdString();
    }
    // A text that every locale shows as written must not be a key in any locale, or that locale
    // would replace it; the welcome body is checked with them.
    for (const QString &key : shownAsWritten + QStringList{welcomeBody})
        for (const auto &entry : MyTranslations::keys()) EXPECT_FALSE(entry.second.contains(key)) << key.toStdString();
    // Simplified Chinese shows each key as written, but for two.
    for (auto it = localeTexts("zh_CN").cbegin(); it != localeTexts("zh_CN").cend(); ++it)
        if (it.key() != "bind_email" && it.key() != "节点刷新完成") {
            // In zh_CN every text equals its key, except for the two keys skipped above, whose
            // texts differ.
            EXPECT_EQ(it.value(), it.key());
        }
}

// Lookup tries the exact locale, then the default locale of its language, then en_US, and a key
// that no table holds comes back unchanged; for zh_SG, the first key is found in zh_HK, while the
// second, which zh_HK leaves out, falls through to English.
TEST_F(Translations, ChoiceFollowsLocaleThenLanguageThenEnglish) {
    const struct {
        const char *locale;
        const char *key;
        const char *shown;
    } cases[] = {
        // The theme texts of the settings dialog fall to English in Traditional Chinese; the rest does not.
        {"zh_TW", "主题模式", "Theme Mode"},
        {"zh_TW", "浅色", "Light"},
        {"zh_TW", "深色", "Dark"},
        {"zh_TW", "跟随系统", "Follow System"},
        {"zh_TW", "设置", "設定"},
        {"zh_TW", "选择节点", "選擇節點"},
        {"zh_TW", "连接时间", "連線時間"},
        // Chinese of another region: the language default is zh_HK, then English.
        {"zh_SG", "连接时间", "連接時間"},
        {"zh_SG", "网络设置已重置", "Network settings have been reset"},
        {"zh_CN", "bind_email", "绑定邮箱"},
        {"zh_CN", "节点刷新完成", "刷新完成"},
        {"zh_CN", "确定", "确定"},
        // A language the table lacks shows English; another English region shows en_US.
        {"de_DE", "设置", "Settings"},
        {"de_DE", "日本", "Japan"},
        {"en_GB", "智能链接", " Smart Link"},
        {"en_US", "正在连接中....", "Connecting...."},
        {"en_US", "确认", "Confirm"},
        {"en_US", "确定", "Confirm"},
        {"en_US", "高级设定", "Settings"},
        {"en_US", "澳大利亚", "Australia"},
        {"en_US", "澳洲", "Australia"},
        {"en_US", "上传", "UL"},
        {"en_US", "中国香港", "Hong Kong, China"},
        // Keys Russian leaves out come in English.
        {"ru_RU", "关闭", "Close"},
        {"ru_RU", "下载", "DL"},
        {"ru_RU", "取消", "Отмена"},
        {"ru_RU", "更多客户端", "Другие клиенты"},
        {"vi_VN", "更多客户端", "More Clients"},
        {"ja_JP", "主题模式", "Theme Mode"},
        {"ja_JP", "网络设置已重置", "ネットワーク設定をリセットしました"},
        {"ja_JP", "Ostrel", "Ostrel"},
        // The tray's texts and other texts outside the table show as written everywhere.
        {"zh_CN", "Quit", "Quit"},
        {"ru_RU", "Start", "Start"},
        {"ja_JP", "Open", "Open"},
        {"zh_TW", "Starting", "Starting"},
        {"vi_VN", "Stopped", "Stopped"},
        {"en_US", "连接失败，请重试", "连接失败，请重试"},
    };
    // de_DE matches neither a locale nor a language in the table, so it lands on en_US; en_GB
    // reaches en_US too.
    for (const auto &c : cases)
        EXPECT_EQ(MyTranslations::lookup(c.key, QLocale(c.locale)), QString(c.shown)) << c.locale << " " << c.key;
    EXPECT_EQ(MyTranslations::lookup("设置", std::nullopt), "设置") << "no locale shows the key";
}

TEST_F(Translations, EveryKeyTheScreensLookUpExists) {
    // en_US holds every table key and every screen key, so its keys plus the as-written texts make
    // up every key a screen may look up.
    const QSet<QString> known = keysOf("en_US") + setOf(shownAsWritten) + QSet<QString>{welcomeBody};
    // tr("…") or ::tr(QStringLiteral("…" "…")): adjacent literals join.
    const QRegularExpression call(R"re((?<![\w.])(?:::)?tr\(\s*(?:QStringLiteral\(\s*)?((?:"(?:[^"\\]|\\.)*"\s*)+))re");
    // Pulls the contents of each literal, without its quotes, out of the captured run.
    const QRegularExpression literal(R"re("((?:[^"\\]|\\.)*)")re");
    int calls = 0;
    // Walks every .cpp and .h file under the application source directory, recursively.
    QDirIterator files(OSTREL_APP_SOURCE_DIR, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // A listed file that cannot be opened stops the test.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        for (const auto &found : call.globalMatch(source)) {
            QString key;
            // Adjacent literals join as the compiler would join them: tr("ab" "cd") yields the key
            // abcd.
            for (const auto &part : literal.globalMatch(found.captured(1))) key += part.captured(1);
            // Only backslash-n and backslash-quote are turned into a newline and a quote; any
            // other escape stays in the key as written.
            key.replace("\\n", "\n").replace("\\\"", "\"");
            ++calls;
            EXPECT_TRUE(known.contains(key)) << file.fileName().toStdString() << ": " << key.toStdString();
        }
    }
    // Guards against a pass with nothing checked: a wrong directory or a pattern that matches
    // nothing would otherwise find no keys.
    EXPECT_GT(calls, 20) << "the scan found the screens' lookups";
}

TEST_F(Translations, ScreensFollowTheSystemLocaleWhileRunning) {
    QLocale system("zh_TW");
    // The provider returns the local system by reference, so reassigning it below changes what the
    // system reports without installing the provider again.
    MyTranslations::setSystemLocale([&system] { return system; });
    // From here on, the current locale follows the system one when the application receives a
    // locale change event.
    MyTranslations::followSystemLocale();
    QWidget screen;
    auto *label = new QLabel(&screen);
    // The callback sets the label's text and is run again when the locale changes, as the ru_RU
    // and de_DE checks show.
    MyTranslations::keepTranslated(label, [label] { label->setText(::tr("选择节点")); });
    // The top bar's accessible name carries the translated title and is checked alongside the
    // label.
    QWidget *bar = buildTopBar(&screen, "关于我们");
    screen.show();
    EXPECT_EQ(label->text(), "選擇節點");
    EXPECT_EQ(bar->accessibleName(), "關於我們");

    system = QLocale("ru_RU");
    QEvent change(QEvent::LocaleChange);
    // Sending LocaleChange to the application makes the current locale read the system provider
    // again and refreshes the registered texts.
    QCoreApplication::sendEvent(qApp, &change);
    EXPECT_EQ(MyTranslations::currentLocale()->name(), "ru_RU");
    EXPECT_EQ(label->text(), "Выбор узла");
    EXPECT_EQ(bar->accessibleName(), "О нас");

    // Setting a locale directly also refreshes the texts; de_DE has no table, so the label falls
    // back to English.
    MyTranslations::setCurrentLocale(QLocale("de_DE"));
    EXPECT_EQ(label->text(), "Select Node");
}
