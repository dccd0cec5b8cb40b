/*
 * Runs each benchmark operation against a sqlite3 copy of the contacts and returns a Run holding
 * the time, whether it succeeded, and a count to compare with Tessra's result. Connection opens an
 * existing file with synchronous set by Sync, and Statement prepares one query. Both clean up on
 * destruction, so every early return releases them. Where the stopwatch starts differs per
 * function: opening is timed only in openList, preparing in countThirties and insertEach. search,
 * findTyping and rename report time per query rather than in total.
 */
#include "bench/sqlite_side.h"

#include <sqlite3.h>

#include "bench/clock.h"

namespace bench::sqlite {

namespace {

// One connection with the benchmark's settings; closed with the object.
// Work that only reads never syncs, whatever the setting.
class Connection {
 public:
  explicit Connection(const std::string& path, Sync sync = Sync::PageCache) {
    const char* pragmas = sync == Sync::Durable ? "PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE;"
                                                : "PRAGMA synchronous=OFF; PRAGMA journal_mode=DELETE;";
    ok_ = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
          sqlite3_exec(db_, pragmas, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~Connection() { sqlite3_close(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return ok_; }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  bool ok_ = false;
};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return ok_; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

// The length is given in bytes, two per UTF-16 unit. SQLITE_TRANSIENT makes sqlite3 copy the text,
// so temporaries such as probe.substr(0, length) + u"%" can be bound.
bool bindText(sqlite3_stmt* stmt, int column, const std::u16string& text) {
  return sqlite3_bind_text16(stmt, column, text.data(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT) ==
         SQLITE_OK;
}

}  // namespace

Run openList(const std::string& path, const char* column) {
  Run run;
  std::vector<std::u16string> names;
  // Started before the connection opens, so opening, preparing and copying every value are all
  // timed.
  Stopwatch watch;
  {
    Connection db(path);
    if (!db.ok()) return run;
    // column goes into the SQL text as it is, so it must name a column of contacts.
    const std::string sql = std::string("SELECT ") + column + " FROM contacts ORDER BY " + column;
    Statement select(db.get(), sql.c_str());
    if (!select.ok()) return run;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
      const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(select.get(), 0));
      const int bytes = sqlite3_column_bytes16(select.get(), 0);
      // A NULL value, such as a missing birthday, becomes an empty string; every row is still
      // counted.
      names.emplace_back(text != nullptr ? text : u"", static_cast<std::size_t>(bytes / 2));
    }
    run.ms = watch.ms();
    run.ok = step == SQLITE_DONE;
  }
  run.result = names.size();
  return run;
}

Run createIndex(const std::string& path, const char* column, Sync sync) {
  Run run;
  Connection db(path, sync);
  if (!db.ok()) return run;
  const std::string sql = std::string("CREATE INDEX contacts_") + column + " ON contacts(" + column + ")";
  // Only the CREATE INDEX is timed, including its sync when sync is Durable. A second call on the
  // same file fails because the index already exists.
  Stopwatch watch;
  run.ok = sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  run.ms = watch.ms();
  run.result = run.ok ? 1 : 0;
  return run;
}

Run search(const std::string& path, const std::vector<std::u16string>& probes) {
  Run run;
  Connection db(path);
  if (!db.ok() || probes.empty()) return run;
  // Finds the first name at or after the probe in NOCASE order, using the name index. result
  // counts the probes that found a row.
  Statement select(db.get(), "SELECT rowid FROM contacts WHERE name >= ? ORDER BY name LIMIT 1");
  if (!select.ok()) return run;
  run.ok = true;
  Stopwatch watch;
  for (const std::u16string& probe : probes) {
    run.ok = run.ok && bindText(select.get(), 1, probe);
    const int step = sqlite3_step(select.get());
    if (step == SQLITE_ROW) ++run.result;
    run.ok = run.ok && (step == SQLITE_ROW || step == SQLITE_DONE);
    sqlite3_reset(select.get());
  }
  // Per probe: 50 probes taking 10 ms give 0.2.
  run.ms = watch.ms() / static_cast<double>(probes.size());
  return run;
}

Run findTyping(const std::string& path, const std::vector<std::u16string>& probes) {
  Run run;
  Connection db(path);
  if (!db.ok() || probes.empty()) return run;
  Statement select(db.get(), "SELECT rowid FROM contacts WHERE name LIKE ? ORDER BY name LIMIT 1");
  if (!select.ok()) return run;
  run.ok = true;
  int typed = 0;
  Stopwatch watch;
  for (const std::u16string& probe : probes) {
    int step = SQLITE_DONE;
    // Runs one query per typed prefix: "ada" runs "a%", "ad%" and "ada%". Only the last prefix's
    // outcome counts toward result.
    for (std::size_t length = 1; length <= probe.size(); ++length) {
      run.ok = run.ok && bindText(select.get(), 1, probe.substr(0, length) + u"%");
      step = sqlite3_step(select.get());
      run.ok = run.ok && (step == SQLITE_ROW || step == SQLITE_DONE);
      sqlite3_reset(select.get());
      ++typed;
    }
    if (step == SQLITE_ROW) ++run.result;
  }
  // Divided by the number of queries, not the number of probes.
  run.ms = watch.ms() / static_cast<double>(typed > 0 ? typed : 1);
  return run;
}

Run countThirties(const std::string& path) {
  Run run;
  Connection db(path);
  if (!db.ok()) return run;
  Stopwatch watch;
  Statement count(db.get(), "SELECT count(*) FROM contacts WHERE visits >= ? AND visits < ?");
  if (!count.ok()) return run;
  sqlite3_bind_int(count.get(), 1, thirtiesLow);
  sqlite3_bind_int(count.get(), 2, thirtiesHigh);
  run.ok = sqlite3_step(count.get()) == SQLITE_ROW;
  run.result = static_cast<std::uint64_t>(sqlite3_column_int64(count.get(), 0));
  run.ms = watch.ms();
  return run;
}

// Renames the same row once per name. Each UPDATE is its own transaction and is synced according
// to sync, so 20 names give a result of 20 when the row exists.
Run rename(const std::string& path, std::int64_t rowid, const std::vector<std::u16string>& names, Sync sync) {
  Run run;
  Connection db(path, sync);
  if (!db.ok() || names.empty()) return run;
  Statement update(db.get(), "UPDATE contacts SET name = ? WHERE rowid = ?");
  if (!update.ok()) return run;
  run.ok = true;
  Stopwatch watch;
  for (const std::u16string& name : names) {
    run.ok = run.ok && bindText(update.get(), 1, name) && sqlite3_bind_int64(update.get(), 2, rowid) == SQLITE_OK &&
             sqlite3_step(update.get()) == SQLITE_DONE;
    run.result += static_cast<std::uint64_t>(sqlite3_changes(db.get()));
    sqlite3_reset(update.get());
  }
  run.ms = watch.ms() / static_cast<double>(names.size());
  return run;
}

// Each insert commits on its own. The loop stops at the first failure, result counts the inserts
// done, and ms is the total, not per insert.
Run insertEach(const std::string& path, const std::vector<Contact>& contacts, Sync sync) {
  Run run;
  Connection db(path, sync);
  if (!db.ok()) return run;
  Stopwatch watch;
  Statement insert(db.get(), "INSERT INTO contacts VALUES(?,?,?,?,?,?,?)");
  run.ok = insert.ok();
  for (std::size_t i = 0; run.ok && i < contacts.size(); ++i) {
    run.ok = insertContact(insert.get(), contacts[i]);
    if (run.ok) ++run.result;
  }
  run.ms = watch.ms();
  return run;
}

// The rowid of the row at zero-based place in name order, so place 0 is the first name; 0 when
// there is no such row or the query fails.
std::int64_t rowidAtPlace(const std::string& path, std::uint32_t place) {
  Connection db(path);
  if (!db.ok()) return 0;
  Statement select(db.get(), "SELECT rowid FROM contacts ORDER BY name LIMIT 1 OFFSET ?");
  if (!select.ok()) return 0;
  sqlite3_bind_int64(select.get(), 1, place);
  return sqlite3_step(select.get()) == SQLITE_ROW ? sqlite3_column_int64(select.get(), 0) : 0;
}

}  // namespace bench::sqlite
