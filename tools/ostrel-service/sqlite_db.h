#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// A thin owner of SQLite's C handles. Values only ever reach SQL as bound parameters.
namespace ostrel::service::sqlite {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Statement {
public:
    Statement(sqlite3 *db, std::string_view sql);

    // Binds the values to parameters 1, 2, … in order.
    template <typename... Values> Statement &bind(const Values &...values) {
        int index = 0;
        (bindAt(++index, values), ...);
        return *this;
    }
    // True while a result row is ready.
    bool step();
    // Steps a statement that returns no rows.
    void run();

    [[nodiscard]] std::int64_t integer(int column) const;
    [[nodiscard]] std::string text(int column) const;

private:
    void bindAt(int index, std::int64_t value);
    void bindAt(int index, std::string_view value);

    struct Finalize {
        void operator()(sqlite3_stmt *statement) const noexcept;
    };
    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

class Database {
public:
    // Opens the file, creating it when missing.
    explicit Database(const std::filesystem::path &file);

    [[nodiscard]] Statement prepare(std::string_view sql);
    // Runs fixed SQL without parameters (schema, pragmas, transaction control).
    void execute(const std::string &sql);
    [[nodiscard]] std::int64_t lastInsertId() const;

private:
    struct Close {
        void operator()(sqlite3 *db) const noexcept;
    };
    std::unique_ptr<sqlite3, Close> db_;
};

// BEGIN IMMEDIATE now; ROLLBACK when it ends without commit().
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Database &db_;
    bool done_ = false;
};

} // namespace ostrel::service::sqlite
