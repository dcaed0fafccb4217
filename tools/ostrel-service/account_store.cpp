/*
 * Keeps accounts, their sign-in identities, session tokens and verification codes in one SQLite
 * database. Each public call holds one mutex, and the multi-step ones run inside a transaction
 * that commits only at the end. An identity maps a (type, name) pair to an account and key; a
 * session stores only the SHA-256 of its token, one row per account and device; codes are
 * single-use and expire ten minutes after issue. Sign-in creates device accounts on first use,
 * replaces the device's session, then evicts the oldest devices past the limit; authenticate and
 * logout report an evicted session as too-many-devices.
 */
#include "account_store.h"

#include "crypto.h"
#include "faults.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace ostrel::service {

namespace {
// Ten minutes, in the Unix seconds that expires_at holds.
constexpr std::int64_t codeLifetimeSeconds = 10 * 60;

// The identities primary key makes each (type, name) belong to one account. Evicted sessions stay
// in place with a flag, so their token can be told apart from an unknown one. codes holds at most
// one code per (type, address).
constexpr std::string_view schema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL,
  uuid TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  login_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS identities(
  type TEXT NOT NULL,
  name TEXT NOT NULL,
  key TEXT NOT NULL,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  PRIMARY KEY(type, name));
CREATE INDEX IF NOT EXISTS identities_by_account ON identities(account_id, type);
CREATE TABLE IF NOT EXISTS sessions(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  token_hash TEXT NOT NULL UNIQUE,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  device_id TEXT NOT NULL,
  evicted INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS sessions_by_account ON sessions(account_id, device_id);
CREATE TABLE IF NOT EXISTS codes(
  type TEXT NOT NULL,
  address TEXT NOT NULL,
  code TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  PRIMARY KEY(type, address));
)sql";

std::int64_t unixNow() {
    using std::chrono::system_clock;
    // Seconds since the epoch by the system clock, the unit every stored time uses.
    return std::chrono::duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch()).count();
}

// As the client names it in `account_type`, and as it is stored.
std::string_view typeName(AccountType type) {
    switch (type) {
    case AccountType::Device:
        return "APPLE_UID";
    case AccountType::Email:
        return "email";
    case AccountType::Phone:
        return "phone";
    }
    // Empty for a value outside the three enumerators.
    return {};
}

std::string noun(AccountType type) {
    switch (type) {
    case AccountType::Device:
        return "device";
    case AccountType::Email:
        return "e-mail";
    case AccountType::Phone:
        return "phone number";
    }
    return {};
}
} // namespace

std::optional<AccountType> accountTypeFrom(std::string_view name) {
    // Inverse of typeName by exact comparison; a name matching none of them, including one in
    // another case, gives nullopt.
    for (const AccountType type : {AccountType::Device, AccountType::Email, AccountType::Phone}) {
        if (typeName(type) == name) return type;
    }
    return std::nullopt;
}

AccountStore::AccountStore(const std::filesystem::path &file, std::int64_t deviceLimit)
    : db_(file), deviceLimit_(deviceLimit) {
    db_.execute("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;");
    // IF NOT EXISTS lets an existing file open with its data unchanged.
    db_.execute(std::string(schema));
}

SignIn AccountStore::signIn(AccountType type, const std::string &name, const std::string &key,
                            const std::string &deviceId) {
    const std::lock_guard lock(mutex_);
    const std::int64_t now = unixNow();
    // Everything up to commit() below is one transaction.
    sqlite::Transaction transaction(db_);
    std::int64_t accountId = 0;
    if (const std::optional<Identity> identity = findIdentity(type, name)) {
        // A known name with a different key fails with wrongPassword before any session is
        // written.
        if (!crypto::sameSecret(identity->key, key)) throw ApiError(faults::wrongPassword);
        accountId = identity->accountId;
    } else {
        // Only device names may create an account; an unknown e-mail or phone fails with noRows.
        if (type != AccountType::Device) throw ApiError(faults::noRows, "no account with this " + noun(type));
        accountId = createAccount(now);
        db_.prepare("INSERT INTO identities(type, name, key, account_id) VALUES(?, ?, ?, ?)")
            .bind(typeName(type), name, key, accountId)
            .run();
    }

    // The caller gets 32 random bytes as 64 hex characters; only their hash is stored below.
    const std::string token = crypto::hex(crypto::randomBytes(32));
    // A device holds one session per account: signing in again replaces it.
    db_.prepare("DELETE FROM sessions WHERE account_id = ? AND device_id = ?").bind(accountId, deviceId).run();
    db_.prepare("INSERT INTO sessions(token_hash, account_id, device_id) VALUES(?, ?, ?)")
        .bind(crypto::sha256Hex(token), accountId, deviceId)
        .run();
    // Runs after the insert so the new session counts toward the limit; being newest, it comes
    // last in eviction order.
    const std::int64_t deviceCount = evictBeyondLimit(accountId);
    db_.prepare("UPDATE accounts SET login_at = ? WHERE id = ?").bind(now, accountId).run();
    // The account is read before commit, inside the same transaction.
    SignIn result{loadAccount(accountId), token, deviceCount};
    transaction.commit();
    return result;
}

Account AccountStore::authenticate(const std::string &token) {
    const std::lock_guard lock(mutex_);
    // findSession throws for an empty or unknown token; a found but evicted session throws
    // tooManyDevices and stays stored.
    const Session session = findSession(token);
    if (session.evicted) throw ApiError(faults::tooManyDevices);
    return loadAccount(session.accountId);
}

void AccountStore::logout(const std::string &token) {
    const std::lock_guard lock(mutex_);
    const Session session = findSession(token);
    // The row is removed even when evicted, so that token afterwards reads as unknown rather than
    // too-many-devices.
    db_.prepare("DELETE FROM sessions WHERE id = ?").bind(session.id).run();
    // The client still learns it was signed out, as on any other call of that token.
    if (session.evicted) throw ApiError(faults::tooManyDevices);
}

std::string AccountStore::issueCode(AccountType type, const std::string &address) {
    const std::lock_guard lock(mutex_);
    std::string code = crypto::verificationCode();
    // INSERT OR REPLACE on the (type, address) key drops any earlier code, so only the newest one
    // can be taken.
    db_.prepare("INSERT OR REPLACE INTO codes(type, address, code, expires_at) VALUES(?, ?, ?, ?)")
        .bind(typeName(type), address, code, unixNow() + codeLifetimeSeconds)
        .run();
    return code;
}

void AccountStore::bind(std::int64_t accountId, AccountType type, const std::string &name, const std::string &key,
                        const std::string &code) {
    const std::lock_guard lock(mutex_);
    const std::int64_t now = unixNow();
    sqlite::Transaction transaction(db_);
    // Two refusals: the name already belongs to some account, or this account already has an
    // identity of this type.
    if (findIdentity(type, name)) throw ApiError(faults::alreadyBound, "this " + noun(type) + " belongs to an account");
    sqlite::Statement existing = db_.prepare("SELECT 1 FROM identities WHERE account_id = ? AND type = ?");
    if (existing.bind(accountId, typeName(type)).step()) {
        throw ApiError(faults::alreadyBound, "this account already has an " + noun(type));
    }
    // The code is checked and deleted only after both refusals have passed.
    takeCode(type, name, code, now);
    db_.prepare("INSERT INTO identities(type, name, key, account_id) VALUES(?, ?, ?, ?)")
        .bind(typeName(type), name, key, accountId)
        .run();
    // The bound name becomes the account's username.
    db_.prepare("UPDATE accounts SET username = ?, updated_at = ? WHERE id = ?").bind(name, now, accountId).run();
    transaction.commit();
}

void AccountStore::resetKey(AccountType type, const std::string &name, const std::string &key,
                            const std::string &code) {
    const std::lock_guard lock(mutex_);
    const std::int64_t now = unixNow();
    sqlite::Transaction transaction(db_);
    const std::optional<Identity> identity = findIdentity(type, name);
    // A key can be reset only for an existing identity; the code is consumed in the same
    // transaction as the key change.
    if (!identity) throw ApiError(faults::noRows, "no account with this " + noun(type));
    takeCode(type, name, code, now);
    db_.prepare("UPDATE identities SET key = ? WHERE type = ? AND name = ?").bind(key, typeName(type), name).run();
    db_.prepare("UPDATE accounts SET updated_at = ? WHERE id = ?").bind(now, identity->accountId).run();
    transaction.commit();
}

std::optional<AccountStore::Identity> AccountStore::findIdentity(AccountType type, const std::string &name) {
    // Looks up by the (type, name) primary key, so at most one row matches.
    sqlite::Statement query = db_.prepare("SELECT account_id, key FROM identities WHERE type = ? AND name = ?");
    if (!query.bind(typeName(type), name).step()) return std::nullopt;
    return Identity{query.integer(0), query.text(1)};
}

std::int64_t AccountStore::createAccount(std::int64_t now) {
    // Inserted with an empty username, then renamed after its own AUTOINCREMENT id: id 42 becomes
    // "user42".
    db_.prepare("INSERT INTO accounts(username, uuid, created_at, updated_at, login_at) VALUES('', ?, ?, ?, ?)")
        .bind(crypto::uuidV4(), now, now, now)
        .run();
    const std::int64_t id = db_.lastInsertId();
    db_.prepare("UPDATE accounts SET username = 'user' || id WHERE id = ?").bind(id).run();
    return id;
}

Account AccountStore::loadAccount(std::int64_t id) {
    sqlite::Statement query =
        db_.prepare("SELECT username, uuid, created_at, updated_at, login_at FROM accounts WHERE id = ?");
    if (!query.bind(id).step()) throw ApiError(faults::noRows, "unknown account");
    return Account{id, query.text(0), query.text(1), query.integer(2), query.integer(3), query.integer(4)};
}

AccountStore::Session AccountStore::findSession(const std::string &token) {
    // An empty token fails with notSignedIn before any query; an unknown one fails with noRows.
    if (token.empty()) throw ApiError(faults::notSignedIn);
    sqlite::Statement query = db_.prepare("SELECT id, account_id, evicted FROM sessions WHERE token_hash = ?");
    // Looked up by hash, matching what signIn stored.
    if (!query.bind(crypto::sha256Hex(token)).step()) throw ApiError(faults::noRows, "unknown token");
    return Session{query.integer(0), query.integer(1), query.integer(2) != 0};
}

// Signs the oldest devices out until the limit holds; answers the devices left signed in.
std::int64_t AccountStore::evictBeyondLimit(std::int64_t accountId) {
    // Ordered by id, so the oldest sessions come first; sessions already evicted are not counted.
    sqlite::Statement query =
        db_.prepare("SELECT device_id FROM sessions WHERE account_id = ? AND evicted = 0 ORDER BY id");
    query.bind(accountId);
    std::vector<std::string> devices;
    while (query.step()) devices.push_back(query.text(0));
    const auto count = static_cast<std::int64_t>(devices.size());
    // Evicts the first count minus limit devices: with 5 signed in and a limit of 3, entries 0 and
    // 1 are evicted and 3 is returned. At or under the limit the loop does not run.
    for (std::int64_t i = 0; i + deviceLimit_ < count; ++i) {
        db_.prepare("UPDATE sessions SET evicted = 1 WHERE account_id = ? AND device_id = ?")
            .bind(accountId, devices[static_cast<std::size_t>(i)])
            .run();
    }
    return std::min(count, deviceLimit_);
}

void AccountStore::takeCode(AccountType type, const std::string &address, const std::string &code, std::int64_t now) {
    sqlite::Statement query = db_.prepare("SELECT code, expires_at FROM codes WHERE type = ? AND address = ?");
    // A missing code, an expired one (expires_at before now) and a mismatch all fail with the same
    // wrongCode.
    if (!query.bind(typeName(type), address).step() || query.integer(1) < now ||
        !crypto::sameSecret(query.text(0), code)) {
        throw ApiError(faults::wrongCode);
    }
    // Deleted once matched, so each code works only once.
    db_.prepare("DELETE FROM codes WHERE type = ? AND address = ?").bind(typeName(type), address).run();
}

} // namespace ostrel::service
