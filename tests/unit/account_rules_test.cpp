/*
 * Table tests for the account rules: which texts the login rules accept as email addresses and
 * phone numbers, how the account card shortens a long user name, and which agreement pages the
 * stored language selects. Each loop attaches its case to a failure message or trace, so a failing
 * row names itself.
 */
#include "app_test_env.h"
#include "local_endpoints.h"

#include "component/sp_util.h"
#include "pages/login/login_rules.h"
#include "pages/mine/header_view.h"
#include "uitls/cache_utils.h"
#include "uitls/url_utils.h"

TEST(AccountRules, EmailAddresses) {
    const std::pair<const char *, bool> cases[] = {
        {"a@b.co", true},                     // a last label of two letters
        {"first.last@mail.example.org", true},
        {"x-y+z@sub-domain.example.com", true},
        {"\"john doe\"@example.com", true},   // a quoted local part may hold a space
        {"user@[192.168.1.10]", true},
        {"用户@example.cn", true},
        {"a@b.c", false},                     // a last label of one letter
        {"john doe@example.com", false},      // a space in the local part
        {"a@localhost", false},               // a domain without a dot
        {"a..b@example.com", false},
        {".a@example.com", false},
        {"a@b_c.com", false},
        {"a@example.com ", false},            // texts are not trimmed
        {"a@b.c0", false},
        {"@example.com", false},
        {"", false},
    };
    // Each text goes in as UTF-8, so the non-ASCII local part reaches isEmail as written.
    for (const auto &[text, valid] : cases) EXPECT_EQ(LoginRules::isEmail(QString::fromUtf8(text)), valid) << text;
}

TEST(AccountRules, PhoneNumbers) {
    const std::pair<const char *, bool> cases[] = {
        {"13812345678", true},       // eleven digits
        {"+13812345678", true},
        {"+86 13812345678", true},   // 15 characters
        {"(010)12345678", true},     // a three-digit area code in parentheses and eight digits
        {"138-1234-5678", true},
        {"123456789", true},         // 9 characters, the shortest
        {"1234567890123456", true},  // 16, the longest
        {"12345678", false},         // 8
        {"12345678901234567", false},// 17
        {"12345abc6789", false},
        {"((010))12345678", false},
        {"", false},
    };
    // The rows fix the length bounds as inclusive: 9 and 16 characters pass, while 8 and 17 fail.
    // Separators and one pair of parentheses count toward the length; doubled parentheses or
    // letters fail.
    for (const auto &[text, valid] : cases) EXPECT_EQ(LoginRules::isPhone(QString::fromUtf8(text)), valid) << text;
}

TEST(AccountRules, UserNameOnTheCard) {
    // Builds a record that holds only the user name, so getUserName sees no other field.
    const auto named = [](std::optional<QString> name) {
        UserInfo info;
        info.username = std::move(name);
        return HeaderView::getUserName(info);
    };
    const QString twentySix = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(named(twentySix), twentySix) << "26 characters show whole";
    // 27 characters keep the first 10 ("abcdefghij"), then "***", then the last 8 ("tuvwxyz9"),
    // which gives 21 characters.
    EXPECT_EQ(named(twentySix + "9"), "abcdefghij***tuvwxyz9") << "27 show 10, *** and the last 8";
    // The cut counts QString characters, not bytes. This 28-character name keeps its first 10 and
    // last 8 characters around "***".
    EXPECT_EQ(named(QStringLiteral("用户名很长很长很长很长很长很长很长很长很长很长很长很长尾")), "用户名很长很长很长很***长很长很长很长尾");
    // An absent name and an empty name both fall back to the same default text.
    EXPECT_EQ(named(std::nullopt), "Cara");
    EXPECT_EQ(named(QString()), "Cara");
}

namespace {
class AgreementEditionTest : public AppTest {
protected:
    // Opens the preference store before any test writes the language key, and fixes webUrl so the
    // expected links do not depend on the environment.
    void SetUp() override {
        AppTest::SetUp();
        registerPlugins();
        runSync(SpUtil::getInstance());
        overrideSetting(&Settings::webUrl, QStringLiteral("https://web.test"));
    }
    void TearDown() override {
        // Restores the settings from the environment so the webUrl override does not leak into
        // later tests.
        Settings::override(Settings::fromEnvironment());
        AppTest::TearDown();
    }
};
} // namespace

TEST_F(AgreementEditionTest, LanguagePicksTheEdition) {
    const std::pair<std::optional<const char *>, bool> cases[] = {
        {std::nullopt, true}, // nothing stored reads as zh_CN
        {"zh_CN", true}, {"zh_TW", true}, {"zh_HK", true}, {"zh", true},
        {"en_US", false}, {"ja_JP", false}, {"ru_RU", false}, {"vi_VN", false}, {"", false},
        {"ZH_CN", false}, // case-sensitive
    };
    for (const auto &[lan, chinese] : cases) {
        SCOPED_TRACE(lan.value_or("(unset)"));
        // An unset language is removed rather than stored empty. The two cases differ: unset reads
        // as Chinese, the empty string does not.
        if (lan) runSync(SpUtil::setData(PrefKey::lan, QString::fromUtf8(*lan)));
        else runSync(SpUtil::remove(PrefKey::lan));
        // Both links come from the same stored language, so one flag decides the edition of both.
        EXPECT_EQ(UrlUtils::getPolicyUrl(), chinese ? "https://web.test/PrivacyPolicyCn.html" : "https://web.test/PrivacyPolicyEng.html");
        EXPECT_EQ(UrlUtils::getTeamOfServiceUrl(),
                  chinese ? "https://web.test/TermsofServiceCn.html" : "https://web.test/TermsofServiceEng.html");
    }
}
