// The journal reader on any journal beside a database: what opening does
// with it (plays it back, deletes it, sets it aside) must never crash, hang,
// write outside the database's data area, or change a database it does
// not play back.
//
// A random journal almost never gets past its check sums, so the input is
// mostly edits of a real one: a change of a small database is made once and
// its journal kept (the database left with every sector of the change
// written, the journal not yet retired). The input's first byte picks the
// database the journal meets (that one, the one before the change, another
// design) and whether the sums are put right after editing; the rest is
// edits, three bytes each: a position (two bytes) in the journal and a
// byte to put there, a position past its end growing it with zeros. An
// empty input is the journal as the change left it, beside its database.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "platform/emulator.h"
#include "platform/text.h"
#include "records/encoding.h"
#include "storage/bytes.h"
#include "storage/data_file.h"
#include "storage/journal.h"
#include "storage/journal_format.h"
#include "storage/journal_recovery.h"
#include "storage/layout.h"
#include "storage/writer.h"

namespace {

std::vector<std::uint8_t> readAllOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAllOf(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

DatabaseImage people(int count, std::uint16_t fieldId) {
  DatabaseImage image;
  ItemImage name;
  name.kind = static_cast<std::uint8_t>(ItemKind::Field);
  name.valueType = static_cast<std::uint8_t>(ValueType::Text);
  name.fieldId = fieldId;
  name.caption = u"Name";
  image.items.push_back(name);
  image.sortItem = 0;
  for (int i = 0; i < count; ++i) {
    RecordImage record;
    FieldValue value;
    value.fieldId = fieldId;
    value.valueType = static_cast<std::uint8_t>(ValueType::Text);
    const std::u16string text = u"person " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
    setText(value, text.c_str());
    record.values.push_back(value);
    image.records.push_back(record);
  }
  return image;
}

struct Fixture {
  std::string folder;
  std::string database;
  std::vector<std::uint8_t> before;   // the database before the change
  std::vector<std::uint8_t> written;  // with every sector of the change written
  std::vector<std::uint8_t> other;    // a database of another design
  std::vector<std::uint8_t> journal;  // the change's journal, hot
};

// Makes a change of a few sectors (one of them past the old end) through
// the journal, and keeps its journal as it stood before it was retired.
Fixture makeFixture() {
  Fixture f;
  // What is looked at here is what the reader does, not the disk: the
  // flushes are skipped, and the files kept in memory where that can be.
  platform::setFlushesSkipped(true);
  char pattern[] = "/dev/shm/fuzz-journal-XXXXXX";
  char fallback[] = "/tmp/fuzz-journal-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (made == nullptr) made = ::mkdtemp(fallback);
  if (made == nullptr) std::abort();
  f.folder = made;
  f.database = f.folder + "/db.tsq";
  f.before = encodeDatabase(people(40, 1));
  f.other = encodeDatabase(people(3, 9));
  writeAllOf(f.database, f.before);
  auto file = std::make_unique<DataFile>();
  const std::u16string wide = platform::fromUtf8(f.database);
  std::copy(wide.begin(), wide.end(), file->path);
  file->handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  auto layout = std::make_unique<Layout>();
  if (file->handle == INVALID_HANDLE_VALUE || readLayout(file->handle, *layout, fuzzing::acceptPassword, nullptr) != err::ok)
    std::abort();
  file->dataBase = SetFilePointer(file->handle, 0, nullptr, FILE_CURRENT);
  beginFileChange(*file);
  const std::vector<std::uint8_t> bytes(700, 0x5A);
  const auto length = static_cast<std::uint32_t>(f.before.size());
  for (std::uint32_t at : {file->dataBase + 40, length / 2, length - 100})
    if (writePending(*file, at, static_cast<std::uint32_t>(bytes.size()), bytes.data()) != err::ok) std::abort();
  platform::startRecordingWrites();
  if (commitFileChange(*file) != err::ok) std::abort();
  const std::vector<platform::RecordedWrite> recorded = platform::stopRecordingWrites();
  for (const platform::RecordedWrite& write : recorded)
    if (write.kind == platform::RecordedWrite::Kind::Write && write.path.ends_with("-journal") && write.offset == 0) {
      f.journal = write.bytes;
      break;
    }
  closeJournal(*file);
  CloseHandle(file->handle);
  f.written = readAllOf(f.database);
  if (f.journal.size() < journal::headerSize) std::abort();
  return f;
}

// Puts the journal's check sums right, so that edits reach what lies behind them.
void resum(std::vector<std::uint8_t>& journal) {
  if (journal.size() < journal::headerSize) return;
  const std::uint32_t nonce = loadU32(journal.data() + journal::at::nonce);
  storeU32(journal.data() + journal::at::headerSum, journalSum(nonce, journal.data(), journal::headerSummed));
  for (std::size_t at = journal::headerSize; at + journal::recordSize <= journal.size(); at += journal::recordSize)
    storeU32(journal.data() + at + journal::recordAt::sum, journalSum(nonce, journal.data() + at, journal::recordSummed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fixture = makeFixture();
  const std::uint8_t choice = size > 0 ? data[0] : 0;
  const std::vector<std::uint8_t>& database =
      (choice & 3) == 1 ? fixture.before : (choice & 3) == 2 ? fixture.other : fixture.written;
  std::vector<std::uint8_t> journal = fixture.journal;
  for (std::size_t i = 1; i + 3 <= size; i += 3) {
    const std::size_t at = data[i] | (static_cast<std::size_t>(data[i + 1]) << 8);
    if (at >= journal.size()) journal.resize(at + 1, 0);
    journal[at] = data[i + 2];
  }
  if ((choice & 4) != 0) resum(journal);
  writeAllOf(fixture.database, database);
  writeAllOf(fixture.database + "-journal", journal);

  const std::u16string wide = platform::fromUtf8(fixture.database);
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) std::abort();
  JournalOutcome outcome;
  const ErrorCode code = recoverJournal(handle, true, wide.c_str(), outcome);
  CloseHandle(handle);
  const std::vector<std::uint8_t> after = readAllOf(fixture.database);
  if (code != err::ok || outcome.found != JournalFound::PlayedBack) {
    // Nothing played back: the database is as it was.
    if (after != database) __builtin_trap();
  } else {
    // Played back: never past the old length the journal says, never in the
    // header and layout.
    const std::uint32_t oldLength = loadU32(journal.data() + journal::at::oldLength);
    const std::uint32_t prefix = loadU32(journal.data() + journal::at::prefixLength);
    const std::uint32_t whole = prefix - prefix % journal::sectorSize;
    if (after.size() != oldLength || after.size() < whole || !std::equal(after.begin(), after.begin() + whole, database.begin()))
      __builtin_trap();
  }
  // Whatever was set aside goes, for the next input.
  for (const auto& entry : std::filesystem::directory_iterator(fixture.folder))
    if (entry.path().filename() != "db.tsq") std::filesystem::remove_all(entry.path());
  return 0;
}
