/*
 * Draws a repeatable contact list and writes it twice: once as a tsq file and once as a sqlite3
 * database. Random (splitmix64) draws each contact's fields in a fixed order. ContactStream keeps
 * only a sort key per contact: the folded-name place from namePlaces, plus the count of numbers
 * drawn before that contact. at() rebuilds a contact by restarting Random at seed plus that count
 * times golden. writeTsq emits the header and layout, then chains the records by position.
 * writeSqlite inserts the same contacts through insertContact inside one transaction.
 */
#include "bench/contacts.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/text.h"
#include "platform/windows.h"
#include "records/encoding.h"
#include "storage/bytes.h"

namespace bench {

namespace {

constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ull;

// splitmix64: the same numbers on every machine and standard library. Its
// state after n numbers is the seed plus n times the golden step, so any
// contact can be drawn again from the count of numbers drawn before it.
struct Random {
  std::uint64_t state;
  // Counts the calls to next(); the ContactStream constructor reads it before each contact so at()
  // can restart the stream at that point.
  std::uint64_t drawn = 0;
  // state only ever grows by golden, so after d calls it equals seed + d * golden (mod 2^64), the
  // identity at() relies on.
  std::uint64_t next() {
    ++drawn;
    std::uint64_t z = (state += golden);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A remainder in [0, bound); bound must be above zero. below(2) gives 0 or 1.
  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
};

constexpr std::uint64_t seed = 20260104;

constexpr std::array<const char*, 48> firstNames = {
    "Ada",   "Alan",   "Alice",  "Amir",   "Anna",   "Ben",    "Bruno",  "Carla",  "Chen",   "Clara",  "Dan",
    "Dora",  "Eli",    "Emma",   "Farid",  "Fiona",  "Grace",  "Hana",   "Hugo",   "Ines",   "Ivan",   "Jana",
    "Jonas", "Kai",    "Karin",  "Lea",    "Liam",   "Lena",   "Marco",  "Maya",   "Mia",    "Nils",   "Nora",
    "Omar",  "Olga",   "Paul",   "Petra",  "Quinn",  "Rosa",   "Sami",   "Sara",   "Tom",    "Ugo",    "Vera",
    "Wim",   "Xenia",  "Yusuf",  "Zoe"};
constexpr std::array<const char*, 40> surnames = {
    "Abbott", "Baker",  "Berg",    "Costa",  "Dahl",   "Dietz",  "Evans",  "Falk",   "Garcia", "Gruber",
    "Haas",   "Horn",   "Ito",     "Jansen", "Keller", "Kim",    "Lang",   "Lopez",  "Meyer",  "Moreau",
    "Nagy",   "Novak",  "Olsen",   "Ortiz",  "Park",   "Peters", "Quist",  "Rossi",  "Sato",   "Schulz",
    "Silva",  "Tanaka", "Torres",  "Ulrich", "Vogel",  "Wagner", "Weber",  "Xu",     "Young",  "Zimmer"};
constexpr std::array<const char*, 24> cities = {
    "Aarhus", "Berlin", "Bologna", "Cork",   "Delft",  "Dresden", "Gdansk", "Genoa",
    "Graz",   "Leeds",  "Lille",   "Lisbon", "Lyon",   "Malmo",  "Munich", "Nantes",
    "Oslo",   "Porto",  "Prague",  "Riga",   "Seville", "Turin", "Vienna", "Zurich"};

std::u16string wide(const std::string& text) { return platform::fromUtf8(text); }

// A name is made of these draws; `initial` is -1 without one.
struct NameParts {
  std::uint32_t first = 0;
  std::uint32_t surname = 0;
  bool lower = false;
  int initial = -1;
};
// 48 * 40 * 2 * 27 = 103680 kinds of name; the 27 covers no initial plus the letters A to Z.
constexpr std::uint32_t nameKinds = firstNames.size() * surnames.size() * 2 * 27;
// A mixed-radix index below nameKinds, with initial -1 mapped to 0. For example, first 0, surname
// 1, not lower and no initial gives ((0*40+1)*2+0)*27+0 = 54.
std::uint32_t kindOf(const NameParts& p) {
  return ((p.first * surnames.size() + p.surname) * 2 + (p.lower ? 1 : 0)) * 27 + static_cast<std::uint32_t>(p.initial + 1);
}

std::string nameOf(const NameParts& p) {
  std::string name = std::string(firstNames[p.first]) + " " + surnames[p.surname];
  // Some names typed in lower case: the order ignores case.
  if (p.lower) std::transform(name.begin(), name.end(), name.begin(), [](char ch) {
      // Only ASCII capitals are lowered, which is all the three tables hold.
      return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    });
  // A middle initial or two keeps most names apart without making all unique.
  if (p.initial >= 0) {
    // The initial is added after lowering, so a lower-case name still ends in a capital, as in
    // "ada abbott C.".
    name += ' ';
    name += static_cast<char>('A' + p.initial);
    name += '.';
  }
  return name;
}

// Every draw below is consumed in a fixed order, and some only when an earlier draw allows it.
// Adding, removing or reordering a draw changes every contact after it and the files made from
// them. drawnName hands the constructor the name's parts, so it never has to parse the text.
Contact draw(Random& random, NameParts* drawnName = nullptr) {
  Contact c;
  NameParts parts;
  // The surname is drawn first, as the files made so far had it.
  parts.surname = random.below(surnames.size());
  parts.first = random.below(firstNames.size());
  // One name in 20 is lower case; half the names get an initial from the next draw.
  parts.lower = random.below(20) == 0;
  if (random.below(2) == 0) parts.initial = static_cast<int>(random.below(26));
  if (drawnName != nullptr) *drawnName = parts;
  c.name = wide(nameOf(parts));
  // Nine in ten contacts have a city. The rest keep an empty text, which contactRecord leaves out
  // and insertContact binds as NULL.
  if (random.below(10) != 0) c.city = wide(cities[random.below(cities.size())]);
  if (random.below(5) != 0) {
    char mobile[24];
    // Drawn in this order, as the files made so far had it (the order in
    // which a call's arguments are evaluated is the compiler's choice).
    const std::uint32_t line = random.below(1000000);
    const std::uint32_t area = random.below(1000);
    std::snprintf(mobile, sizeof mobile, "07%03u %06u", area, line);
    c.mobile = wide(mobile);
  }
  c.visits = static_cast<std::int32_t>(random.below(100));
  // Cents from -50000 to 500000, so a balance from -500.00 to 5000.00.
  c.balanceCents = static_cast<std::int64_t>(random.below(550001)) - 50000;
  // Nineteen in twenty contacts have a birthday, with years 1940 to 2009. Days stop at 28, so the
  // date is valid in every month.
  if (random.below(20) != 0) c.birthday = Day{1940 + static_cast<int>(random.below(70)),
                                              1 + static_cast<int>(random.below(12)),
                                              1 + static_cast<int>(random.below(28))};
  c.active = random.below(2) == 0;
  return c;
}

std::u16string folded(const std::u16string& text) {
  std::u16string out(text);
  for (auto& unit : out) unit = foldedUnit(unit);
  return out;
}

ItemImage itemImage(ItemKind kind, ValueType type, std::uint16_t fieldId, const char16_t* caption, int row,
                    int left, int width) {
  ItemImage i;
  i.kind = static_cast<std::uint8_t>(kind);
  i.valueType = static_cast<std::uint8_t>(type);
  i.fieldId = fieldId;
  i.caption = caption;
  i.row = row;
  i.left = left;
  i.width = width;
  return i;
}

FieldValue emptyOf(std::uint16_t fieldId, ValueType type) {
  FieldValue v{};
  v.fieldId = fieldId;
  v.valueType = static_cast<std::uint8_t>(type);
  return v;
}

FieldValue textOf(std::uint16_t fieldId, const std::u16string& text) {
  FieldValue v = emptyOf(fieldId, ValueType::Text);
  setText(v, text.c_str());
  return v;
}

FieldValue integerOf(std::uint16_t fieldId, std::int32_t value) {
  FieldValue v = emptyOf(fieldId, ValueType::Integer);
  v.payload.integer = value;
  return v;
}

// The place of each kind of name among the folded names, equal places for
// names that fold alike: sorting by place sorts by folded name.
std::vector<std::uint32_t> namePlaces() {
  // Every possible name is built, each paired with its kind: 103680 pairs, drawn or not.
  std::vector<std::pair<std::u16string, std::uint32_t>> names;
  names.reserve(nameKinds);
  for (std::uint32_t first = 0; first < firstNames.size(); ++first)
    for (std::uint32_t surname = 0; surname < surnames.size(); ++surname)
      for (bool lower : {false, true})
        for (int initial = -1; initial < 26; ++initial) {
          const NameParts parts{first, surname, lower, initial};
          names.emplace_back(folded(wide(nameOf(parts))), kindOf(parts));
        }
  // Pairs sort by folded text first, then by kind, so equal texts end up next to each other.
  std::sort(names.begin(), names.end());
  std::vector<std::uint32_t> places(nameKinds);
  std::uint32_t place = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The place rises only when the folded text changes. Sorted texts x, x, y get places 0, 0, 1.
    if (i > 0 && names[i].first != names[i - 1].first) ++place;
    places[names[i].second] = place;
  }
  return places;
}

}  // namespace

// namePlaces runs once per stream. The loop below only draws each contact to learn its name and
// discards the rest.
ContactStream::ContactStream(std::uint32_t count) {
  const std::vector<std::uint32_t> places = namePlaces();
  Random random{seed};
  order_.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // A contact takes at most 17 numbers, so this count fits the low 32 bits for up to about 250
    // million contacts.
    const std::uint64_t before = random.drawn;
    NameParts parts;
    draw(random, &parts);
    // For example, place 5 with 34 numbers drawn before it packs as (5 << 32) | 34. The sort then
    // orders by place, and by draw order within a place.
    order_.push_back(static_cast<std::uint64_t>(places[kindOf(parts)]) << 32 | before);
  }
  // Equal names keep the order they were drawn in: their counts of numbers
  // drawn before them rise with it.
  std::sort(order_.begin(), order_.end());
}

Contact ContactStream::at(std::uint32_t k) const {
  // The low half is the draw count d, and seed + d * golden is the state Random held just before
  // this contact was first drawn.
  Random random{seed + (order_[k] & 0xFFFFFFFFull) * golden};
  return draw(random);
}

Contact extraContact(std::uint32_t serial) {
  // Each serial seeds its own generator, so an extra contact is the same on every run and does not
  // depend on the list's size.
  Random random{seed ^ (0xA5A5A5A5ull + serial)};
  return draw(random);
}

DatabaseImage contactsLayout() {
  DatabaseImage image;
  image.header.headerText = u"Contacts for the benchmark";
  auto label = [](const char16_t* caption, int row) {
    return itemImage(ItemKind::Label, ValueType::Text, 0xFFFF, caption, row, 0, 54);
  };
  auto field = [](ValueType type, std::uint16_t fieldId, const char16_t* caption, int row) {
    return itemImage(ItemKind::Field, type, fieldId, caption, row, 56, -1);
  };
  // Item positions must match the constants in namespace item: name field at 1, city at 3, up to
  // birthday at 11, the check box at 12 and the two buttons at 13 and 14. Reordering this list
  // without updating those constants sends the benchmarks to the wrong items.
  image.items = {label(u"Name", 0),     field(ValueType::Text, 1, u"Name", 0),
                 label(u"City", 1),     field(ValueType::Text, 2, u"City", 1),
                 label(u"Mobile", 2),   field(ValueType::Text, 3, u"Mobile", 2),
                 label(u"Visits", 3),   field(ValueType::Integer, 4, u"Visits", 3),
                 label(u"Balance", 4),  field(ValueType::Currency, 5, u"Balance", 4),
                 label(u"Birthday", 5), field(ValueType::Date, 6, u"Birthday", 5),
                 itemImage(ItemKind::CheckBox, ValueType::YesNo, 7, u"Active", 6, 0, -1),
                 itemImage(ItemKind::SearchButton, ValueType::Text, 0xFFFF, u"Thirties", 7, 0, 80),
                 itemImage(ItemKind::SearchButton, ValueType::Text, 0xFFFF, u"All", 7, 86, -1)};
  image.items[item::mobile].numericInput = 1;
  ItemImage& thirties = image.items[item::thirties];
  thirties.matchAll = 1;
  // Both criteria must hold (matchAll): visits from thirtiesLow up to but not including
  // thirtiesHigh. countThirties on the sqlite3 side asks the same question.
  thirties.criteria = {SearchCriterion{item::visits, op::greaterOrEqual, integerOf(4, thirtiesLow)},
                       SearchCriterion{item::visits, op::less, integerOf(4, thirtiesHigh)}};
  image.sortItem = item::name;

  return image;
}

// Only non-empty values are stored, under field ids 1 to 7 as the layout numbers them. A balance
// of -1234 cents becomes -12.34.
RecordImage contactRecord(const Contact& c) {
  RecordImage r;
  r.values.push_back(textOf(1, c.name));
  if (!c.city.empty()) r.values.push_back(textOf(2, c.city));
  if (!c.mobile.empty()) r.values.push_back(textOf(3, c.mobile));
  if (c.visits != 0) r.values.push_back(integerOf(4, c.visits));
  if (c.balanceCents != 0) {
    FieldValue balance = emptyOf(5, ValueType::Currency);
    balance.payload.number = static_cast<double>(c.balanceCents) / 100.0;
    r.values.push_back(balance);
  }
  if (c.birthday.year != 0) {
    FieldValue birthday = emptyOf(6, ValueType::Date);
    birthday.payload.calendar.noValue = 0;
    // SYSTEMTIME fields in order are year, month, day of week (left 0), day, then four zero time
    // fields.
    birthday.payload.calendar.time = SYSTEMTIME{static_cast<WORD>(c.birthday.year),
                                                static_cast<WORD>(c.birthday.month), 0,
                                                static_cast<WORD>(c.birthday.day), 0, 0, 0, 0};
    r.values.push_back(birthday);
  }
  if (c.active) {
    FieldValue active = emptyOf(7, ValueType::YesNo);
    active.payload.yesNo = 1;
    r.values.push_back(active);
  }
  return r;
}

bool writeTsq(const std::string& path, const ContactStream& contacts) {
  // The header and the layout as encodeDatabase writes them, then the data
  // area a record at a time, laid out as appendPackedRecord lays it out.
  const DatabaseImage layout = contactsLayout();
  std::vector<std::uint8_t> bytes = encodeDatabase(layout);
  // The last dataHeaderSize bytes of the encoded file are dropped; the data area started below
  // takes their place.
  bytes.resize(bytes.size() - dataHeaderSize);
  PackedData data;
  startDataArea(data, layout.sortItem, layout.dataReserved);
  // With records, the first one sits right after the data header and the count is set. An empty
  // list keeps the header as startDataArea made it.
  if (contacts.size() > 0) {
    storeU32(data.bytes.data() + dataHeaderOffset::firstRecord, dataHeaderSize);
    storeU32(data.bytes.data() + dataHeaderOffset::recordCount, contacts.size());
  }
  bytes.insert(bytes.end(), data.bytes.begin(), data.bytes.end());

  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // The position of the next record, counted as firstRecord is, from the start of the data area.
  Position at = dataHeaderSize;
  for (std::uint32_t k = 0; written && k < contacts.size(); ++k) {
    bytes.clear();
    appendRecord(bytes, contactRecord(contacts.at(k)), at, noPosition);
    const auto size = static_cast<Position>(bytes.size());
    // Each record except the last links to the one that follows. A record at P of 40 bytes links
    // to P + 40.
    if (k + 1 < contacts.size()) storeU32(bytes.data() + recordHeaderOffset::nextRecord, at + size);
    written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    at += size;
  }
  // The file is closed even after a failed write, and a close error also counts as failure.
  return std::fclose(out) == 0 && written;
}

bool insertContact(sqlite3_stmt* insert, const Contact& c) {
  auto text = [&](int column, const std::u16string& value) {
    return value.empty() ? sqlite3_bind_null(insert, column)
                         : sqlite3_bind_text16(insert, column, value.data(), static_cast<int>(value.size() * 2),
                                               SQLITE_TRANSIENT);
  };
  // Dates are written as "1975-03-09": zero-padded year first, so text order is date order.
  char birthday[16] = {};
  if (c.birthday.year != 0)
    std::snprintf(birthday, sizeof birthday, "%04d-%02d-%02d", c.birthday.year, c.birthday.month, c.birthday.day);
  bool ok = text(1, c.name) == SQLITE_OK && text(2, c.city) == SQLITE_OK && text(3, c.mobile) == SQLITE_OK &&
            sqlite3_bind_int(insert, 4, c.visits) == SQLITE_OK &&
            sqlite3_bind_double(insert, 5, static_cast<double>(c.balanceCents) / 100.0) == SQLITE_OK &&
            (c.birthday.year == 0 ? sqlite3_bind_null(insert, 6)
                                  : sqlite3_bind_text(insert, 6, birthday, -1, SQLITE_TRANSIENT)) == SQLITE_OK &&
            sqlite3_bind_int(insert, 7, c.active ? 1 : 0) == SQLITE_OK;
  ok = ok && sqlite3_step(insert) == SQLITE_DONE;
  // Reset runs even after a failed bind or step, so the statement can be used for the next
  // contact; the result is false if either step failed.
  return sqlite3_reset(insert) == SQLITE_OK && ok;
}

bool writeSqlite(const std::string& path, const ContactStream& contacts) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    // sqlite3_open may hand back a handle even when it fails, so it is closed here too.
    sqlite3_close(db);
    return false;
  }
  // NOCASE collation on the texts gives the case-ignoring order the tsq file keeps. The rows go in
  // inside one transaction, so they cost a single commit.
  bool ok = sqlite3_exec(db,
                         "PRAGMA journal_mode=DELETE;"
                         "CREATE TABLE contacts(name TEXT COLLATE NOCASE, city TEXT COLLATE NOCASE,"
                         " mobile TEXT COLLATE NOCASE, visits INTEGER, balance REAL, birthday TEXT,"
                         " active INTEGER);"
                         "CREATE INDEX contacts_name ON contacts(name);"
                         "BEGIN;",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO contacts VALUES(?,?,?,?,?,?,?)", -1, &insert, nullptr) == SQLITE_OK;
  for (std::uint32_t k = 0; ok && k < contacts.size(); ++k) ok = insertContact(insert, contacts.at(k));
  sqlite3_finalize(insert);
  // COMMIT is skipped after a failure, and closing then discards the open transaction.
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  return sqlite3_close(db) == SQLITE_OK && ok;
}

}  // namespace bench
