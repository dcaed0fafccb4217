#pragma once

#include "sqlite_db.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::service {

// How an account is signed in to: by device id ("APPLE_UID"), e-mail or phone number.
enum class AccountType { Device, Email, Phone };

std::optional<AccountType> accountTypeFrom(std::string_view name);

struct Account {
    std::int64_t id = 0;
    std::string username;
    std::string uuid; // the proxy user id
    std::int64_t createdAt = 0; // Unix seconds
    std::int64_t updatedAt = 0;
    std::int64_t loginAt = 0;
};

struct SignIn {
    Account account;
    std::string token;
    std::int64_t deviceCount = 0; // devices signed in to the account, this one included
};

// Accounts, their sign-in names, sessions and verification codes in one SQLite file. Safe to call from
// several threads. Failures the client should see are thrown as ApiError.
class AccountStore {
public:
    AccountStore(const std::filesystem::path &file, std::int64_t deviceLimit);

    // A device account is made on its first sign-in; e-mail and phone accounts must exist and match the
    // key. A sign-in beyond the device limit signs the account's oldest device out.
    SignIn signIn(AccountType type, const std::string &name, const std::string &key, const std::string &deviceId);
    // The account of a token; a signed-out device's token answers 1507 until it logs out.
    Account authenticate(const std::string &token);
    // Ends the token's session.
    void logout(const std::string &token);
    // A fresh code for the address, replacing any earlier one.
    std::string issueCode(AccountType type, const std::string &address);
    // Adds an e-mail or phone sign-in to the account, proven by a code.
    void bind(std::int64_t accountId, AccountType type, const std::string &name, const std::string &key,
              const std::string &code);
    // Sets a new key for an e-mail or phone sign-in, proven by a code.
    void resetKey(AccountType type, const std::string &name, const std::string &key, const std::string &code);

private:
    struct Identity {
        std::int64_t accountId = 0;
        std::string key;
    };
    struct Session {
        std::int64_t id = 0;
        std::int64_t accountId = 0;
        bool evicted = false;
    };

    std::optional<Identity> findIdentity(AccountType type, const std::string &name);
    std::int64_t createAccount(std::int64_t now);
    Account loadAccount(std::int64_t id);
    Session findSession(const std::string &token);
    std::int64_t evictBeyondLimit(std::int64_t accountId);
    void takeCode(AccountType type, const std::string &address, const std::string &code, std::int64_t now);

    std::mutex mutex_;
    sqlite::Database db_;
    std::int64_t deviceLimit_;
};

} // namespace ostrel::service
