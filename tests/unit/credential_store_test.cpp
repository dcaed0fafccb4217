/*
 * Checks how a sign-in record written through CacheUtils is kept as a credential and read back. It
 * lands either in a keyring or in an owner-only fallback file, and stays out of plain preferences.
 * The fixture registers plugins and waits for the SpUtil singleton so preference reads and writes
 * work. Tests cover the fallback file's permissions and key order, moving a record still held in
 * plain preferences, keeping a stored uuid when a new record has none, and keeping the token and
 * uuid out of stderr.
 */
#include "app_test_env.h"

#include "component/credential_store.h"
#include "component/sp_util.h"
#include "uitls/cache_utils.h"

#include <QFile>
#include <QFileInfo>


namespace {
class CredentialStoreTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        registerPlugins();
        runSync(SpUtil::getInstance());
    }
};

// Returns an identical record on every call, so tests can compare a fresh copy with what was read
// back. The token and uuid are distinctive enough for the log test to search stderr for them.
LoginInfo sampleRecord() {
    LoginInfo info;
    info.id = "42";
    info.username = "someone";
    info.account = "device-1";
    info.status = 3;
    info.create_at = QDateTime::fromString("2026-01-02T03:04:05.000Z", Qt::ISODateWithMs);
    info.token = "tok-3f9a-SECRET";
    info.is_login_uid = true;
    info.device_count = 5;
    info.uuid = "0d6c1a2e-1111-4222-8333-444455556666";
    return info;
}
} // namespace

TEST_F(CredentialStoreTest, WithoutAKeyringTheRecordGoesToAPrivateFile) {
    ASSERT_TRUE(runSync(CacheUtils::cacheLoginInfo(sampleRecord())));
    // The check runs after the write. When a keyring answers, the rest of the test, which inspects
    // the fallback file, does not apply.
    if (CredentialStore::instance().usesKeyring()) GTEST_SKIP() << "a keyring answers on this machine";

    const QFileInfo file(CredentialStore::fallbackPath());
    ASSERT_TRUE(file.exists());
    // The mask keeps only the group and other read/write bits, so zero means no one but the owner
    // may read or write the file.
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_FALSE(SpUtil::getDynamic(PrefKey::token).isValid()) << "the record never lands in plain preferences";
    EXPECT_EQ(CacheUtils::getUUID(), sampleRecord().uuid);

    const LoginInfo back = runSync(CacheUtils::getLoginInfo());
    LoginInfo expected = sampleRecord();
    expected.username.clear(); // stored under "nickname", which the reader ignores
    EXPECT_EQ(back, expected);
    // rfind with start position 0 can only match at the very beginning, so the result is 0 only if
    // the JSON text opens with exactly these keys in this order.
    EXPECT_EQ(back.toJson().dump().rfind(R"({"id":"42","nickname":"","account":"device-1","status":3,)", 0), 0u)
        << "stored keys keep their order";
}

TEST_F(CredentialStoreTest, PlainRecordFromOlderVersionsIsReadAndMoved) {
    const QString plain = jsonText(sampleRecord().toJson());
    // Puts the whole record as JSON text directly under the plain token preference, which is the
    // layout the reader must still accept.
    runSync(SpUtil::setData(PrefKey::token, plain));
    const LoginInfo back = runSync(CacheUtils::getLoginInfo());
    EXPECT_EQ(back.token, "tok-3f9a-SECRET");
    EXPECT_FALSE(SpUtil::getDynamic(PrefKey::token).isValid()) << "moved out of the plain store";
    // By this second read the plain preference is gone, so the token can only come from the
    // credential store.
    EXPECT_EQ(runSync(CacheUtils::getLoginInfo()).token, "tok-3f9a-SECRET") << "and kept as a credential";
}

TEST_F(CredentialStoreTest, RecordWithoutUuidLeavesTheStoredOneAndFreshInstallReadsEmpty) {
    // Nothing has been cached yet, so the read must give a default-constructed LoginInfo rather
    // than fail.
    EXPECT_EQ(runSync(CacheUtils::getLoginInfo()), LoginInfo{});
    runSync(CacheUtils::cacheUUID("kept-uuid"));
    LoginInfo noUuid = sampleRecord();
    noUuid.uuid.clear();
    runSync(CacheUtils::cacheLoginInfo(noUuid));
    EXPECT_EQ(CacheUtils::getUUID(), "kept-uuid");
}

TEST_F(CredentialStoreTest, NoLogLineCarriesTheToken) {
    CapturedStderr capture;
    runSync(CacheUtils::cacheLoginInfo(sampleRecord()));
    (void)runSync(CacheUtils::getLoginInfo());
    const std::string logged = capture.finish();
    EXPECT_EQ(logged.find("tok-3f9a-SECRET"), std::string::npos);
    EXPECT_EQ(logged.find(sampleRecord().uuid.toStdString()), std::string::npos);
}
