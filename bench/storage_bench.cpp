// Tessra's record storage next to sqlite3 on the same records: a contact
// list with a text key, a number, a date and a note. Each pair of
// benchmarks does the same work both ways; the program ends by printing
// tessra / sqlite3 time ratios (below 1: Tessra is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/windows.h"
#include "records/compare.h"
#include "records/encoding.h"
#include "views/database.h"
#include "storage/codec.h"
#include "storage/layout.h"
#include "storage/primitives.h"
#include "storage/writer.h"

namespace {

// Rows written to each file; every benchmark reports this many items per iteration, so throughput
// is per record.
constexpr int recordCount = 20000;

// A benchmark whose reads failed measures nothing: it stops there.
void must(ErrorCode code) {
  // An ErrorCode tests false when it holds no error, so only a failing read reaches the message
  // and the abort.
  if (!code) return;
  std::fprintf(stderr, "storage_bench: a read failed (%u)\n", code.id());
  std::abort();
}

std::u16string nameOf(int i) {
  // Names spread over the alphabet, stored in key order.
  char text[32];
  // The first letter is 'A' plus i*7/recordCount, which stays in 0..6, so only 'A' to 'G' occur;
  // the second letter cycles with i. For i = 3000: 21000/20000 = 1 gives 'B', and 3000 % 26 = 10
  // gives 'k', so the name is "Contact Bk 03000". The five-digit suffix keeps every name distinct.
  std::snprintf(text, sizeof text, "Contact %c%c %05d", 'A' + (i * 7 / recordCount) % 26, 'a' + i % 26, i);
  return platform::fromUtf8(text);
}

FieldValue value(std::uint16_t fieldId, ValueType type) {
  FieldValue v{};
  v.fieldId = fieldId;
  v.valueType = static_cast<std::uint8_t>(type);
  return v;
}

// Builds the in-memory contact file: four fields (Name, Score, Since, Note) and recordCount
// records whose values match, row for row, what Files writes into the sqlite3 table.
DatabaseImage contacts() {
  DatabaseImage image;
  auto item = [](ItemKind kind, ValueType type, std::uint16_t id, const char16_t* caption) {
    ItemImage i;
    i.kind = static_cast<std::uint8_t>(kind);
    i.valueType = static_cast<std::uint8_t>(type);
    i.fieldId = id;
    i.caption = caption;
    return i;
  };
  image.items = {item(ItemKind::Field, ValueType::Text, 1, u"Name"), item(ItemKind::Field, ValueType::Number, 2, u"Score"),
                 item(ItemKind::Field, ValueType::Date, 3, u"Since"), item(ItemKind::Field, ValueType::Text, 4, u"Note")};
  // Item 0, Name, is the sort item; loadIndex also asks findKeyField for item 0.
  image.sortItem = 0;
  for (int i = 0; i < recordCount; ++i) {
    RecordImage r;
    FieldValue name = value(1, ValueType::Text);
    setText(name, nameOf(i).c_str());
    FieldValue score = value(2, ValueType::Number);
    // Score is i * 0.5 on both sides, so a read_all pass sums the same total in each.
    score.payload.number = i * 0.5;
    FieldValue since = value(3, ValueType::Date);
    // SYSTEMTIME's fields are year, month, day of week, day, then time. Day 1 + i % 28 is valid in
    // every month, and the sqlite3 side stores the same numbers as YYYY-MM-DD text.
    since.payload.calendar.time = SYSTEMTIME{static_cast<WORD>(2000 + i % 25), static_cast<WORD>(1 + i % 12), 0,
                                             static_cast<WORD>(1 + i % 28), 0, 0, 0, 0};
    FieldValue note = value(4, ValueType::Text);
    setText(note, u"Met at the spring fair; call back about the order");
    r.values = {name, score, since, note};
    image.records.push_back(r);
  }
  return image;
}

struct Files {
  // One folder per process id, so two runs at once use different files. Members initialise in
  // declaration order, so folder is ready before tsq and sqlite are built from it.
  std::string folder = std::filesystem::temp_directory_path() / ("tessra-bench-" + std::to_string(::getpid()));
  std::string tsq = folder + "/contacts.tsq";
  std::string sqlite = folder + "/contacts.sqlite";

  Files() {
    std::filesystem::create_directories(folder);
    std::vector<std::uint8_t> bytes = encodeDatabase(contacts());
    std::FILE* out = std::fopen(tsq.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);

    sqlite3* db = nullptr;
    sqlite3_open(sqlite.c_str(), &db);
    // The NOCASE collation on the column carries into by_name, so ORDER BY name and name >= ? can
    // use that index.
    sqlite3_exec(db,
                 "CREATE TABLE contacts(name TEXT COLLATE NOCASE, score REAL, since TEXT, note TEXT);"
                 "CREATE INDEX by_name ON contacts(name);",
                 nullptr, nullptr, nullptr);
    // All inserts share one transaction, so setup pays for one commit instead of one per row.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO contacts VALUES(?,?,?,?)", -1, &insert, nullptr);
    for (int i = 0; i < recordCount; ++i) {
      std::string name = platform::toUtf8(nameOf(i));
      char since[16];
      std::snprintf(since, sizeof since, "%04d-%02d-%02d", 2000 + i % 25, 1 + i % 12, 1 + i % 28);
      // TRANSIENT makes sqlite3 copy name and since, which change each turn; the unchanging note
      // literal can be bound STATIC.
      sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 2, i * 0.5);
      sqlite3_bind_text(insert, 3, since, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, "Met at the spring fair; call back about the order", -1, SQLITE_STATIC);
      sqlite3_step(insert);
      // Reset keeps the prepared statement for the next row; the new bindings replace the old
      // ones.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  // The error_code overload keeps a removal failure from throwing out of the destructor.
  ~Files() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

// Built on the first call and destroyed at exit. main calls this before any benchmark, so writing
// both files never falls inside a timing.
Files& files() {
  static Files f;
  return f;
}

// A tsq file opened as the program opens it, up to its record index.
struct OpenTsq {
  std::unique_ptr<Database> db = std::make_unique<Database>();
  std::vector<RecordIndexEntry> index;

  OpenTsq() {
    setStartupValues(*db);
    std::u16string path = platform::fromUtf8(files().tsq);
    // Share mode 0 gives this handle sole use of the file; the destructor closes it, so each
    // benchmark's handle is gone before the next one opens.
    db->store.file.handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    must(readLayout(db->store.file.handle, db->store.layout, nullptr, nullptr));
    // The data section's base is wherever readLayout left the file pointer; it is recorded before
    // the data header is read.
    db->store.file.dataBase = SetFilePointer(db->store.file.handle, 0, nullptr, FILE_CURRENT);
    std::uint8_t raw[dataHeaderSize];
    must(readAt((*db).store.file, 0, dataHeaderSize, raw));
    const DataHeader header = decodeDataHeader(raw);
    db->store.file.header.recordCount = header.recordCount;
    db->store.file.header.firstRecord = header.firstRecord;
    db->store.file.header.sortItem = header.sortItem;
  }
  ~OpenTsq() { CloseHandle(db->store.file.handle); }

  // What opening does: walk the chain, find every record's key.
  void loadIndex() {
    index.clear();
    index.reserve(db->store.file.header.recordCount);
    Position at = db->store.file.header.firstRecord;
    // The size check ends the walk after recordCount records even if the chain has not reached
    // noPosition by then.
    while (at != noPosition && index.size() < db->store.file.header.recordCount) {
      RecordHeader header;
      must(readRecordHeader((*db).store.file, at, header));
      Position key = noPosition;
      must(findKeyField((*db).store, header.firstField, 0, key));
      index.push_back(RecordIndexEntry{at, includedFlag, key});
      at = header.nextRecord;
    }
    // If the store rejects the index, the local copy is emptied too, so later loops over index do
    // nothing.
    if (db->store.records.index.assign(index) != err::ok) index.clear();
  }
};

// Opening the file and reading its layout happen once, before the loop; each iteration times only
// the chain walk, the key lookups and the index assignment.
void loadIndexTessra(benchmark::State& state) {
  OpenTsq open;
  for (auto _ : state) {
    open.loadIndex();
    benchmark::DoNotOptimize(open.index.data());
  }
  state.SetItemsProcessed(state.iterations() * recordCount);
}

void loadIndexSqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(files().sqlite.c_str(), &db);
  sqlite3_stmt* select = nullptr;
  // Prepared once; each iteration steps through every row in name order through by_name and keeps
  // the rowids.
  sqlite3_prepare_v2(db, "SELECT rowid, name FROM contacts ORDER BY name", -1, &select, nullptr);
  std::vector<std::int64_t> rows;
  for (auto _ : state) {
    rows.clear();
    while (sqlite3_step(select) == SQLITE_ROW) rows.push_back(sqlite3_column_int64(select, 0));
    // Reset rewinds the finished statement, so the next iteration starts again at the first row.
    sqlite3_reset(select);
    benchmark::DoNotOptimize(rows.data());
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * recordCount);
}

// Reads every record in index order: its header, then each field along the chain. Summing the
// Number fields, here only Score, gives the loop a result that cannot be dropped.
void readAllTessra(benchmark::State& state) {
  OpenTsq open;
  open.loadIndex();
  FieldValue value{};
  for (auto _ : state) {
    double sum = 0;
    for (const RecordIndexEntry& entry : open.index) {
      RecordHeader header;
      must(readRecordHeader(open.db->store.file, entry.position, header));
      // value is reused; the loop step reads value.next after readFieldValue has filled it for the
      // current field.
      for (Position at = header.firstField; at != noPosition; at = value.next) {
        must(readFieldValue(open.db->store.file, at, value));
        if (value.valueType == static_cast<std::uint8_t>(ValueType::Number)) sum += value.payload.number;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * recordCount);
}

void readAllSqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(files().sqlite.c_str(), &db);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT name, score, since, note FROM contacts ORDER BY name", -1, &select, nullptr);
  for (auto _ : state) {
    double sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(select, 0));
      sum += sqlite3_column_double(select, 1);
      benchmark::DoNotOptimize(sqlite3_column_text(select, 2));
      benchmark::DoNotOptimize(sqlite3_column_text(select, 3));
    }
    sqlite3_reset(select);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * recordCount);
}

// Each probe is a stored name. 7919 shares no factor with 20000, so i * 7919 % recordCount visits
// every index before repeating and jumps far between probes: 0, 7919, 15838, 3757, and so on.
void findKeyTessra(benchmark::State& state) {
  OpenTsq open;
  open.loadIndex();
  FieldValue probe{};
  probe.fieldId = 1;
  probe.valueType = static_cast<std::uint8_t>(ValueType::Text);
  int i = 0;
  for (auto _ : state) {
    setText(probe, nameOf((i++ * 7919) % recordCount).c_str());
    std::int32_t found = -1;
    must(locateKey(open.db->store, probe, false, found));
    benchmark::DoNotOptimize(found);
  }
}

void findKeySqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(files().sqlite.c_str(), &db);
  sqlite3_stmt* select = nullptr;
  // Uses the same probe order as findKeyTessra and asks for the first name not below the probe.
  sqlite3_prepare_v2(db, "SELECT rowid FROM contacts WHERE name >= ? ORDER BY name LIMIT 1", -1, &select, nullptr);
  int i = 0;
  for (auto _ : state) {
    std::string name = platform::toUtf8(nameOf((i++ * 7919) % recordCount));
    sqlite3_bind_text(select, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(select);
    benchmark::DoNotOptimize(sqlite3_column_int64(select, 0));
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
}

// Each pair shares the prefix before the slash and a unit; RatioReporter pairs a /tessra run with
// its /sqlite3 partner by that prefix.
BENCHMARK(loadIndexTessra)->Name("open_index/tessra")->Unit(benchmark::kMillisecond);
BENCHMARK(loadIndexSqlite)->Name("open_index/sqlite3")->Unit(benchmark::kMillisecond);
BENCHMARK(readAllTessra)->Name("read_all/tessra")->Unit(benchmark::kMillisecond);
BENCHMARK(readAllSqlite)->Name("read_all/sqlite3")->Unit(benchmark::kMillisecond);
BENCHMARK(findKeyTessra)->Name("find_key/tessra")->Unit(benchmark::kMicrosecond);
BENCHMARK(findKeySqlite)->Name("find_key/sqlite3")->Unit(benchmark::kMicrosecond);

// Collects each run's time per iteration, then prints the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Keyed by name, so a later run with the same name replaces the earlier time.
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  // For each /tessra entry whose /sqlite3 partner has a positive time, prints tessra time over
  // sqlite3 time; 2.0 ms over 4.0 ms prints 0.50. The map is ordered, so rows come out
  // alphabetically by work.
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-12s %14s\n", "work", "tessra/sqlite3");
    for (const auto& [name, time] : times_) {
      auto slash = name.find("/tessra");
      if (slash == std::string::npos) continue;
      std::string work = name.substr(0, slash);
      auto other = times_.find(work + "/sqlite3");
      if (other == times_.end() || other->second <= 0) continue;
      std::printf("%-12s %14.2f\n", work.c_str(), time / other->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Builds both files before any timing; the static is destroyed after main returns, which removes
  // the folder.
  files();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
