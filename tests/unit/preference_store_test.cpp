/*
 * Checks the preference store behind SpUtil and CacheUtils through real files in the app config
 * folder. Typed values survive a reopen, type mismatches throw, list entries are JSON texts, and
 * the main file is private and written whole. Long texts move to one file per key in a side folder
 * named after the main file plus .d, with each key percent-escaped into a file name. Opening the
 * store cleans up what an interrupted save left behind, sets a damaged main file aside under a
 * damaged- name, and moves inline long texts out once. reopenPreferences closes the store, so the
 * next getInstance reads from disk again.
 */
#include "app_test_env.h"

#include "component/credential_store.h"
#include "component/sp_util.h"
#include "engine/plugins/preference_store.h"
#include "uitls/cache_utils.h"

#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString preferencesPath() {
    // The main store file; several tests check its existence, permissions and size directly.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath("preferences.json");
}

class PreferenceStoreTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        registerPlugins();
    }
};
} // namespace

TEST_F(PreferenceStoreTest, EachTypeReadsBackWithItsTypeAfterARestart) {
    runSync(SpUtil::setData("text", QString("héllo, 世界")));
    runSync(SpUtil::setData("flag", true));
    // Above the 32-bit range, so the value must come back as qint64 without narrowing.
    runSync(SpUtil::setData("count", qint64(1'734'000'000'123)));
    runSync(SpUtil::setData("small", 7));
    // 2.0 is a whole number that JSON could write as 2; the read below must still give it back as
    // a double.
    runSync(SpUtil::setData("ratio", 2.0));
    runSync(SpUtil::setData("list", QStringList{"a", "", "c"}));
    // b is inserted before a, so the dump below can show that insertion order is kept rather than
    // sorted.
    runSync(SpUtil::setMapData("map", Json{{"b", 1}, {"a", "x"}}));

    reopenPreferences();
    EXPECT_EQ(SpUtil::getData<QString>("text"), std::nullopt) << "nothing is read before the store opens";
    runSync(SpUtil::getInstance());

    EXPECT_EQ(SpUtil::getData<QString>("text"), "héllo, 世界");
    EXPECT_EQ(SpUtil::getData<bool>("flag"), true);
    EXPECT_EQ(SpUtil::getData<qint64>("count"), 1'734'000'000'123);
    // An int that was written reads back as qint64.
    EXPECT_EQ(SpUtil::getData<qint64>("small"), 7);
    EXPECT_EQ(SpUtil::getData<double>("ratio"), 2.0) << "a whole double stays a double";
    EXPECT_EQ(SpUtil::getData<QStringList>("list"), (QStringList{"a", "", "c"}));
    EXPECT_EQ(runSync(SpUtil::getMap("map")).dump(), R"({"b":1,"a":"x"})") << "key order survives";
    // getDynamic returns the stored value as a QVariant of its own type.
    EXPECT_EQ(SpUtil::getDynamic("flag"), QVariant(true));
}

TEST_F(PreferenceStoreTest, ReadsAndWritesFollowTheTypeRules) {
    EXPECT_EQ(SpUtil::getData<QString>("missing", QString("def")), "def") << "default before the store is open";
    EXPECT_EQ(SpUtil::getDynamic("missing", 5), QVariant(5));
    runSync(SpUtil::getInstance());

    EXPECT_EQ(SpUtil::getData<QString>(PrefKey::currentConfig), std::nullopt) << "absent text without default";
    EXPECT_EQ(CacheUtils::getCurrentConfig(), std::nullopt);
    // A QVariantMap is refused with false before anything is written, so the file is not even
    // created.
    EXPECT_FALSE(runSync(SpUtil::setData("map", QVariantMap{{"a", 1}}))) << "a map is not a native value";
    EXPECT_FALSE(QFile::exists(preferencesPath())) << "an unsupported value writes nothing";

    runSync(SpUtil::setData("n", 3));
    // Reading a stored number as text or as bool throws instead of converting it.
    EXPECT_THROW((void)SpUtil::getData<QString>("n"), PreferenceTypeError);
    EXPECT_THROW((void)SpUtil::getData<bool>("n"), PreferenceTypeError);

    // An empty stored text makes getMap fall back to its default.
    runSync(SpUtil::setData("empty", QString()));
    EXPECT_EQ(runSync(SpUtil::getMap("empty", Json{{"d", true}})), (Json{{"d", true}}));
}

TEST_F(PreferenceStoreTest, ListElementsAreJsonTexts) {
    // Each element is parsed as JSON on read: a quoted text becomes a JSON string, and an object
    // text becomes an object.
    runSync(SpUtil::setData(PrefKey::net1, QStringList{R"("example.com")", R"({"a":1})"}));
    const QList<Json> list = runSync(SpUtil::getList(PrefKey::net1));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0], "example.com");
    EXPECT_EQ(list[1]["a"], 1);

    // A key that was never set reads as an empty list.
    EXPECT_TRUE(runSync(SpUtil::getList(PrefKey::net2)).isEmpty());
    runSync(SpUtil::setData(PrefKey::net2, QStringList{"example.com"}));
    EXPECT_THROW(runSync(SpUtil::getList(PrefKey::net2)), std::exception) << "a bare suffix is not JSON";
}

TEST_F(PreferenceStoreTest, FileIsPrivateAndWrittenWhole) {
    runSync(SpUtil::setData("k", QString("v")));
    const QFileInfo info(preferencesPath());
    ASSERT_TRUE(info.exists());
    // Every group and other read and write bit must be clear.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);
    // No temporary or backup file is left beside the main file after a save.
    EXPECT_TRUE(QDir(info.absolutePath()).entryList({"*.tmp", "*~"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(PreferenceStoreTest, TemporaryLeftByASaveThatDiedIsRemovedAtTheNextOpen) {
    runSync(SpUtil::setData("k", QString("v")));
    reopenPreferences();
    const QDir folder = QFileInfo(preferencesPath()).absoluteDir();
    // Only names made of the main file's name plus a random suffix count as leftovers. The .bak,
    // the damaged copy and another file's temporary must all stay.
    const QStringList planted{"preferences.json.Ab3xZ9", "preferences.json.damaged-1700000000000", "preferences.json.bak",
                              "other.json.Ab3xZ9"};
    for (const QString &name : planted) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    runSync(SpUtil::getInstance());
    EXPECT_EQ(SpUtil::getData<QString>("k"), "v");
    QStringList left = folder.entryList({"preferences.json.*", "other.json.*"}, QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, (QStringList{"other.json.Ab3xZ9", "preferences.json.bak", "preferences.json.damaged-1700000000000"}));
}

TEST_F(PreferenceStoreTest, DamagedFileIsSetAsideAndOthersKept) {
    struct Case {
        const char *name;
        QByteArray content;
    };
    // Each content fails at a different stage: JSON parsing, bytes that are not text, a top level
    // that is not an object, an unknown type tag, and a value that does not match its tag.
    const Case cases[] = {
        {"truncated", R"({"version":1,"values":{"k":{"type":"string","val)"},
        {"garbage", QByteArray("\x00\xff\xfe garbage", 12)},
        {"wrong shape", R"([1,2,3])"},
        {"unknown type", R"({"version":1,"values":{"k":{"type":"blob","value":1}}})"},
        {"type mismatch", R"({"version":1,"values":{"k":{"type":"int","value":"x"}}})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reopenPreferences();
        // A credential is written first so the test can show that setting the file aside leaves
        // the credential store alone.
        runSync(CredentialStore::instance().write("other", "kept"));
        QDir().mkpath(QFileInfo(preferencesPath()).absolutePath());
        QFile file(preferencesPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();

        runSync(SpUtil::getInstance());
        EXPECT_EQ(SpUtil::getData<QString>("k"), std::nullopt);
        // The store still accepts writes after the damaged file is set aside.
        EXPECT_TRUE(runSync(SpUtil::setData("k", QString("fresh"))));
        EXPECT_EQ(runSync(CredentialStore::instance().read("other")), "kept");
        const QStringList aside =
            QDir(QFileInfo(preferencesPath()).absolutePath()).entryList({"preferences.json.damaged-*"}, QDir::Files);
        EXPECT_FALSE(aside.isEmpty()) << "the damaged file is kept for inspection";
        // Set-aside copies are removed so the next case only finds its own.
        for (const QString &name : aside) QFile::remove(QFileInfo(preferencesPath()).absolutePath() + "/" + name);
    }
}

TEST_F(PreferenceStoreTest, ClearRemovesEveryKeyAndTheLoginRecord) {
    runSync(SpUtil::setData(PrefKey::deviceId, QString("device")));
    runSync(SpUtil::setData(PrefKey::welcomeDialogShown, true));
    // The login record goes through CacheUtils; clear must empty it too, so it reads back as a
    // default LoginInfo.
    LoginInfo record;
    record.token = "secret-token";
    runSync(CacheUtils::cacheLoginInfo(record));
    runSync(SpUtil::clear());
    EXPECT_EQ(SpUtil::getData<QString>(PrefKey::deviceId), std::nullopt);
    EXPECT_EQ(SpUtil::getData<bool>(PrefKey::welcomeDialogShown, false), false);
    EXPECT_EQ(runSync(CacheUtils::getLoginInfo()), LoginInfo{});
}

TEST_F(PreferenceStoreTest, CurrentRegionDefaultsToARandomRegionAndSticks) {
    runSync(SpUtil::getInstance());
    // With no stored region, one of three tags is picked at random and stored, so the next read
    // gives the same tag.
    const QString tag = runSync(CacheUtils::getCurrentProxyNode());
    EXPECT_TRUE(QStringList({"HK-auto", "SG-auto", "JP-auto"}).contains(tag)) << tag.toStdString();
    const QString showName = runSync(CacheUtils::getCurrentProxyShowName());
    // The show name is a label, a comma, then the tag.
    EXPECT_TRUE(showName.endsWith("," + tag)) << "show name matches the picked tag";
    EXPECT_EQ(runSync(CacheUtils::getCurrentProxyNode()), tag);

    runSync(CacheUtils::setCurrentProxyNode("US-auto"));
    runSync(CacheUtils::setCurrentProxyShowName("美国,US-auto"));
    EXPECT_EQ(runSync(CacheUtils::getCurrentProxyNode()), "US-auto");
    EXPECT_EQ(runSync(CacheUtils::getCurrentProxyShowName()), "美国,US-auto");
}

namespace {
// Side folder for long texts, one file per key.
QString valuesFolder() { return preferencesPath() + ".d"; }

QByteArray fileText(const QString &path) {
    QFile file(path);
    // Gives an empty array when the file cannot be opened, so a missing file compares equal to
    // empty content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A text long enough for a file of its own, with characters of every UTF-8 length.
QString longText(char fill) { return QString(PreferenceStore::ownFileLength, QChar::fromLatin1(fill)) + "é世😀\"\\\n"; }

// Writes raw content as the main file, making the folder first, to set up states the store would
// not write itself.
void writePreferenceFile(const QByteArray &content) {
    QDir().mkpath(QFileInfo(preferencesPath()).absolutePath());
    QFile file(preferencesPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}
} // namespace

TEST_F(PreferenceStoreTest, LongTextsLiveInFilesOfTheirOwnThatFollowTheirKeys) {
    // Dots, slashes and a tilde, to show how a key becomes a file name.
    const QString weirdKey = "../a/b.c~";
    runSync(SpUtil::setData(PrefKey::currentConfig, longText('a')));
    runSync(SpUtil::setData(weirdKey, longText('w')));
    runSync(SpUtil::setData("small", QString("s")));

    const QString own = valuesFolder() + "/current_config";
    EXPECT_EQ(fileText(own), longText('a').toUtf8()) << "the text as it is, not JSON-escaped";
    EXPECT_EQ(QFileInfo(own).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);
    // The folder itself must not be readable by group or others.
    EXPECT_EQ(QFileInfo(valuesFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    // Dot, slash and tilde are percent-escaped and letters are kept, so ../a/b.c~ becomes
    // %2E%2E%2Fa%2Fb%2Ec%7E.
    EXPECT_TRUE(QFile::exists(valuesFolder() + "/%2E%2E%2Fa%2Fb%2Ec%7E")) << "a key never names a path outside the folder";
    // The main file holds only the name of each long text's file, so it stays under 1 KiB.
    EXPECT_LT(QFileInfo(preferencesPath()).size(), 1024) << "a small write leaves the long texts out";

    reopenPreferences();
    runSync(SpUtil::getInstance());
    EXPECT_EQ(CacheUtils::getCurrentConfig(), longText('a'));
    EXPECT_EQ(SpUtil::getData<QString>(weirdKey), longText('w'));
    // A long text in its own file keeps its type, so reading it as bool throws.
    EXPECT_THROW((void)SpUtil::getData<bool>(PrefKey::currentConfig), PreferenceTypeError);

    runSync(SpUtil::setData(PrefKey::currentConfig, longText('b')));
    EXPECT_EQ(fileText(own), longText('b').toUtf8());
    // Under ownFileLength the text goes back inline and its own file is deleted.
    runSync(SpUtil::setData(PrefKey::currentConfig, QString("short")));
    EXPECT_FALSE(QFile::exists(own)) << "a short text goes back into the one file";
    runSync(SpUtil::setData(PrefKey::currentConfig, longText('c')));
    // Removing the key deletes its file too.
    runSync(SpUtil::remove(PrefKey::currentConfig));
    EXPECT_FALSE(QFile::exists(own));
    EXPECT_EQ(CacheUtils::getCurrentConfig(), std::nullopt);

    reopenPreferences();
    runSync(SpUtil::getInstance());
    EXPECT_EQ(CacheUtils::getCurrentConfig(), std::nullopt) << "removed stays removed";
    EXPECT_EQ(SpUtil::getData<QString>("small"), "s");
    runSync(SpUtil::clear());
    // clear deletes the whole side folder.
    EXPECT_FALSE(QFile::exists(valuesFolder()));
    EXPECT_EQ(SpUtil::getData<QString>(weirdKey), std::nullopt);
}

TEST_F(PreferenceStoreTest, ConfigurationInsideAnOlderFileIsReadAndMovedOutOnce) {
    // A main file holding a long text inline, which opening must move into its own file.
    const Json older = {{"version", 1},
                        {"values",
                         {{"current_config", {{"type", "string"}, {"value", longText('o').toStdString()}}},
                          {"theme_mode", {{"type", "int"}, {"value", 2}}}}}};
    writePreferenceFile(QByteArray::fromStdString(older.dump(2)));

    runSync(SpUtil::getInstance());
    EXPECT_EQ(CacheUtils::getCurrentConfig(), longText('o'));
    EXPECT_EQ(SpUtil::getData<qint64>(PrefKey::themeMode), 2);
    EXPECT_EQ(fileText(valuesFolder() + "/current_config"), longText('o').toUtf8());
    const QByteArray moved = fileText(preferencesPath());
    EXPECT_FALSE(moved.contains("ooooo")) << "the text left the one file";

    reopenPreferences();
    runSync(SpUtil::getInstance());
    EXPECT_EQ(CacheUtils::getCurrentConfig(), longText('o'));
    // The main file is byte-for-byte the same after a second open, so the move happens once and
    // later opens do not rewrite it.
    EXPECT_EQ(fileText(preferencesPath()), moved) << "moved once; a later open writes nothing";
}

TEST_F(PreferenceStoreTest, WhatADyingWriteLeftBesideTheFileIsCleanedAtOpen) {
    runSync(SpUtil::setData("kept", longText('k')));
    reopenPreferences();
    // A new text written but never named by the one file, a temporary, and a named file that is gone.
    for (const QString &name : {QString("current_config"), QString("kept.Ab3xZ9"), QString("other.Zz9aB1")}) {
        QFile file(valuesFolder() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
    }
    Json doc = Json::parse(fileText(preferencesPath()).toStdString());
    // An entry naming a file that does not exist in the side folder.
    doc["values"]["gone"] = {{"type", "string"}, {"file", "gone"}};
    writePreferenceFile(QByteArray::fromStdString(doc.dump()));

    runSync(SpUtil::getInstance());
    EXPECT_EQ(SpUtil::getData<QString>("kept"), longText('k'));
    EXPECT_EQ(CacheUtils::getCurrentConfig(), std::nullopt) << "the old state: no configuration";
    EXPECT_EQ(SpUtil::getData<QString>("gone"), std::nullopt) << "a lost file loses its key, not the store";
    // Only the file named by the main file is left: the unnamed current_config and both
    // temporaries are removed.
    EXPECT_EQ(QDir(valuesFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept"});
    // None of these leftovers makes the main file count as damaged.
    EXPECT_TRUE(QDir(QFileInfo(preferencesPath()).absolutePath()).entryList({"preferences.json.damaged-*"}).isEmpty());

    // An entry that names some other file is a damaged store, never a path to follow.
    reopenPreferences();
    doc = Json::parse(fileText(preferencesPath()).toStdString());
    // A file name that points outside the folder makes the whole main file damaged: the key is
    // lost and a damaged copy is set aside.
    doc["values"]["kept"]["file"] = "../preferences.json";
    writePreferenceFile(QByteArray::fromStdString(doc.dump()));
    runSync(SpUtil::getInstance());
    EXPECT_EQ(SpUtil::getData<QString>("kept"), std::nullopt);
    EXPECT_FALSE(QDir(QFileInfo(preferencesPath()).absolutePath()).entryList({"preferences.json.damaged-*"}).isEmpty());
}

TEST_F(PreferenceStoreTest, ChangesNobodyWaitedForReachTheDiskInOrderBeforeTheStoreGoes) {
    {
        // The store is used directly, without SpUtil, and none of its writes is awaited.
        PreferenceStore store(preferencesPath());
        // Fifty queued writes to one key; only the last one must reach the disk.
        for (qint64 i = 0; i < 50; ++i) (void)store.set("count", i);
        (void)store.set(PrefKey::currentConfig, longText('a'));
        (void)store.set(PrefKey::currentConfig, QString("short"));
        (void)store.set("gone", true);
        (void)store.remove("gone");
        EXPECT_EQ(store.get<qint64>("count"), 49) << "reads see a change at once";
    }
    // The first store was destroyed at the closing brace above; this second store shows what
    // reached the disk.
    const PreferenceStore reopened(preferencesPath());
    EXPECT_EQ(reopened.get<qint64>("count"), 49);
    EXPECT_EQ(reopened.get<QString>(PrefKey::currentConfig), "short");
    EXPECT_FALSE(reopened.contains("gone"));
    EXPECT_FALSE(QFile::exists(valuesFolder() + "/current_config")) << "the long text's file went with it";
}
