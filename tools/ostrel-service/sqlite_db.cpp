/*
 * Wraps SQLite's C handles in RAII owners. Database opens the file and hands out Statements, whose
 * parameters are bound by position and whose rows are read through step and the column getters.
 * Transaction brackets work with BEGIN IMMEDIATE and rolls back in its destructor unless commit
 * ran. Every failing call becomes sqlite::Error with SQLite's own message.
 */
#include "sqlite_db.h"

#include <sqlite3.h>

namespace ostrel::service::sqlite {

namespace {
// A null handle means SQLite could not even allocate a connection, so there is no message to ask
// for.
[[noreturn]] void fail(sqlite3 *db, std::string_view what) {
    throw Error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}
} // namespace

void Statement::Finalize::operator()(sqlite3_stmt *statement) const noexcept { sqlite3_finalize(statement); }

Statement::Statement(sqlite3 *db, std::string_view sql) {
    sqlite3_stmt *raw = nullptr;
    // raw is finalized before throwing so a partly prepared statement is not leaked; finalizing a
    // null pointer does nothing.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        fail(db, "prepare");
    }
    statement_.reset(raw);
}

bool Statement::step() {
    switch (sqlite3_step(statement_.get())) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    // Any other status, such as a busy lock or a constraint violation, throws; fail never returns,
    // so the switch needs no return after it.
    default:
        fail(sqlite3_db_handle(statement_.get()), "step");
    }
}

void Statement::run() {
    // Any rows are stepped past and discarded.
    while (step()) {
    }
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }

std::string Statement::text(int column) const {
    // The text is fetched before its byte count so the length matches the converted text; using
    // the count keeps embedded NUL bytes, and a NULL column gives an empty string.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(statement_.get(), column));
    return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)))
                : std::string();
}

void Statement::bindAt(int index, std::int64_t value) {
    if (sqlite3_bind_int64(statement_.get(), index, value) != SQLITE_OK) {
        fail(sqlite3_db_handle(statement_.get()), "bind");
    }
}

void Statement::bindAt(int index, std::string_view value) {
    // A null data pointer would bind NULL, not an empty text.
    const char *data = value.data() ? value.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since the viewed string need not outlive the
    // statement.
    if (sqlite3_bind_text64(statement_.get(), index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
        fail(sqlite3_db_handle(statement_.get()), "bind");
    }
}

void Database::Close::operator()(sqlite3 *db) const noexcept { sqlite3_close_v2(db); }

Database::Database(const std::filesystem::path &file) {
    sqlite3 *raw = nullptr;
    const int status = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db_.reset(raw); // closed even when opening failed
    if (status != SQLITE_OK) fail(raw, "open " + file.string());
    // Waits up to 5000 ms for another connection's lock instead of failing at once with a busy
    // error.
    sqlite3_busy_timeout(raw, 5000);
}

Statement Database::prepare(std::string_view sql) { return Statement(db_.get(), sql); }

void Database::execute(const std::string &sql) {
    if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(db_.get(), "execute");
}

std::int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(db_.get()); }

// IMMEDIATE takes the write lock at once, so a later write in the transaction cannot fail on lock
// upgrade.
Transaction::Transaction(Database &db) : db_(db) { db_.execute("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (done_) return;
    try {
        db_.execute("ROLLBACK");
    } catch (const Error &) {
        // SQLite has already rolled back after the failure that got us here
    }
}

void Transaction::commit() {
    db_.execute("COMMIT");
    // done_ is set only after COMMIT succeeds; if COMMIT throws, the destructor still tries
    // ROLLBACK.
    done_ = true;
}

} // namespace ostrel::service::sqlite
