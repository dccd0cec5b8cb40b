#include "tools/tsq/tsq_file.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/text.h"
#include "platform/win_base.h"
#include "records/encoding.h"
#include "resources/string_table.h"
#include "storage/bytes.h"
#include "storage/chain_walk.h"
#include "storage/codec.h"
#include "storage/data_file.h"
#include "storage/journal.h"
#include "storage/journal_recovery.h"
#include "storage/layout.h"
#include "storage/primitives.h"
#include "storage/soundness.h"

static_assert(std::endian::native == std::endian::little, "payloads are copied as stored");

namespace tsq {
namespace {

std::optional<std::u16string> givenPassword;

// Reads a line from the terminal with echo off; nullopt without a terminal.
std::optional<std::string> promptOnTerminal(const std::string& prompt) {
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
  if (tty < 0) return std::nullopt;
  termios saved{};
  bool restore = ::tcgetattr(tty, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ICANON;
    ::tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  [[maybe_unused]] auto written = ::write(tty, prompt.data(), prompt.size());
  std::string line;
  char c = 0;
  while (line.size() < 1024 && ::read(tty, &c, 1) == 1 && c != '\n') line.push_back(c);
  if (restore) ::tcsetattr(tty, TCSAFLUSH, &saved);
  written = ::write(tty, "\n", 1);
  ::close(tty);
  return line;
}

// context: a bool set when a password was needed and none could be had.
bool checkPassword(void* context, const char16_t* password) {
  std::optional<std::u16string> typed = givenPassword;
  if (!typed) {
    std::optional<std::string> line = promptOnTerminal("Password: ");
    if (!line) {
      *static_cast<bool*>(context) = true;
      return false;
    }
    typed = platform::fromUtf8(*line);
  }
  return _wcsicmp(typed->c_str(), password) == 0;
}

// Closes the platform handle on every path.
struct HandleGuard {
  HANDLE handle;
  ~HandleGuard() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

HeaderImage headerImageOf(const Layout& layout) {
  HeaderImage header;
  header.reserved2 = layout.stored.field2;
  header.headerText = layout.headerText;
  header.reserved4 = layout.stored.field4;
  header.password = layout.password;
  header.mailSubject = layout.mailSubject;
  header.mailRecipient = layout.mailRecipient;
  header.reserved8 = layout.reserved8;
  header.readOnly = layout.readOnly;
  header.backgroundColour = layout.backgroundColour;
  header.reserved11 = layout.stored.field11;
  header.reserved13 = layout.stored.field13;
  return header;
}

bool inside(std::span<const std::uint8_t> data, Position position, std::uint32_t length) {
  return position <= data.size() && data.size() - position >= length;
}

ItemImage itemImageOf(const LayoutItem& item) {
  ItemImage image;
  image.caption = item.caption;
  image.valueType = item.valueType;
  image.fieldId = item.fieldId;
  image.colour = item.colour;
  image.kind = item.kind;
  image.row = item.row;
  image.left = item.left;
  image.width = item.width;
  switch (static_cast<ItemKind>(item.kind)) {
    case ItemKind::Field:
      image.numericInput = item.numericInput;
      break;
    case ItemKind::PickList:
      for (int i = 0; i < item.pickList.choiceCount; ++i) image.choices.emplace_back(item.pickList.choices[i]);
      break;
    case ItemKind::Calculated:
      image.expression.assign(item.calculated.expression,
                              item.calculated.expression + item.calculated.expressionLength);
      image.decimalPlaces = item.calculated.decimalPlaces;
      break;
    case ItemKind::GoToButton:
      image.target = item.target;
      break;
    case ItemKind::SearchButton:
      image.criteria.assign(item.search.criteria, item.search.criteria + item.search.criterionCount);
      image.matchAll = item.search.matchAll;
      break;
    case ItemKind::SmsButton:
      image.sms = item.sms;
      break;
    default:
      break;
  }
  return image;
}

}  // namespace

void setPassword(std::optional<std::u16string> password) { givenPassword = std::move(password); }

std::string messageOf(ErrorCode code) {
  const char16_t* text = res::findString(code.id());
  return text ? platform::toUtf8(text) : "Error " + std::to_string(code.id());
}

ErrorCode recoverBeforeReading(HANDLE handle, bool writable, const std::u16string& widePath, JournalOutcome* outcome) {
  JournalOutcome found;
  ErrorCode code = recoverJournal(handle, writable, widePath.c_str(), found);
  if (found.found == JournalFound::PlayedBack)
    std::fprintf(stderr, "tsq: an interrupted change was undone from the journal\n");
  if (found.found == JournalFound::SetAside)
    std::fprintf(stderr, "tsq: %s: an interrupted change of another copy was found and set aside: %s\n",
                 platform::toUtf8(widePath).c_str(), platform::toUtf8(found.asidePath).c_str());
  if (code == err::ok && SetFilePointer(handle, 0, nullptr, FILE_BEGIN) != 0) code = err::readData;
  if (outcome != nullptr) *outcome = found;
  return code;
}

namespace {
ErrorCode readHeaderAndLayout(HANDLE handle, TsqFile& file, OpenFailure* failure, std::uint32_t& fileSize);
}  // namespace

// What a streamed file's walks keep between reads: the open file with its
// cache, a long run of the area for a walk that goes forward through it,
// and the bytes after the record a walk jumped to last: its header and, as
// records are written, its entries, read at once and no more (a page of
// the cache for each record of a chain a sort relinked costs eight times
// the copying).
struct StreamedArea {
  DataFile file;
  ReadWindow window;
  Position lastRecord = noPosition;  // the record read last
  static constexpr std::uint32_t nearSize = 1024;
  std::uint8_t near[nearSize];
  Position nearStart = 0;
  std::uint32_t nearLength = 0;
  // A read of the file failed: nothing more is read, so that a walk ends
  // with the error instead of going on by another way.
  bool failed = false;
  // The handle is the caller's, who closes it.
  bool borrowed = false;
};

void noteOpenError(OpenFailure* failure) {
  if (failure == nullptr) return;
  const DWORD error = GetLastError();
  failure->inUse = error == ERROR_SHARING_VIOLATION;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) failure->message = "no such file";
  else if (error == ERROR_ACCESS_DENIED) failure->message = "cannot be opened (permission denied)";
}

ErrorCode openTsqFile(const std::string& path, TsqFile& file, OpenFailure* failure, Reading reading) {
  std::u16string widePath = platform::fromUtf8(path);
  // A reader shares the file with other readers only: the lock is taken
  // before the journal is looked for, so that no change is under way (or
  // begins) while the file is read.
  HandleGuard guard{CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (guard.handle == INVALID_HANDLE_VALUE) {
    noteOpenError(failure);
    return err::readData;
  }
  if (journalMayExist(widePath.c_str())) {
    // A journal beside it may hold an interrupted change: it is dealt with
    // under the lock a writer takes (no sharing), and looked at again then.
    CloseHandle(guard.handle);
    bool writable = false;
    guard.handle = openWithoutSharing(widePath.c_str(), writable);
    if (guard.handle == INVALID_HANDLE_VALUE) {
      noteOpenError(failure);
      return err::readData;
    }
    if (ErrorCode code = recoverBeforeReading(guard.handle, writable, widePath)) {
      if (failure != nullptr) failure->message = "has an interrupted change that cannot be undone (its journal needs write access)";
      return code;
    }
  }
  if (reading == Reading::Whole) return readTsqFile(guard.handle, file, failure);
  std::uint32_t size = 0;
  ErrorCode code = readHeaderAndLayout(guard.handle, file, failure, size);
  if (code != err::ok) return code;
  file.stream.reset(new StreamedArea);
  DataFile& area = file.stream->file;
  area.handle = guard.handle;
  guard.handle = INVALID_HANDLE_VALUE;
  area.dataBase = file.dataBase;
  file.streamedSize = size - file.dataBase;
  return err::ok;
}

ErrorCode streamTsqFile(HANDLE handle, TsqFile& file, OpenFailure* failure) {
  std::uint32_t size = 0;
  ErrorCode code = readHeaderAndLayout(handle, file, failure, size);
  if (code != err::ok) return code;
  file.stream.reset(new StreamedArea);
  file.stream->borrowed = true;
  file.stream->file.handle = handle;
  file.stream->file.dataBase = file.dataBase;
  file.streamedSize = size - file.dataBase;
  return err::ok;
}

void StreamedAreaClose::operator()(StreamedArea* area) const {
  if (area->file.handle != INVALID_HANDLE_VALUE && !area->borrowed) CloseHandle(area->file.handle);
  delete area;
}

DataFile* streamedFile(const TsqFile& file) { return file.streamed() ? &file.stream->file : nullptr; }

namespace {

// Versions grow by one at a time: a first word far above the current one is
// no version but a file of another kind (text, JSON, random bytes).
constexpr std::uint32_t highestLikelyVersion = 255;

// Why the header and layout could not be read, in words: the layout
// reader's codes say "Newer Tessra required" and "Error reading data" for
// files that are no database at all.
std::string layoutFailure(HANDLE handle, ErrorCode code) {
  std::uint8_t first[encoded::u32] = {};
  DWORD read = 0;
  const bool haveVersion = SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == 0 &&
                           ReadFile(handle, first, sizeof first, &read, nullptr) && read == sizeof first;
  const std::uint32_t version = haveVersion ? loadU32(first) : 0;
  if (code == err::newerVersion) return version > highestLikelyVersion ? "is not a Tessra database" : std::string();
  if (code != err::readData) return std::string();
  if (!haveVersion || version == 0 || version > highestLikelyVersion) return "is not a Tessra database";
  return "is not a Tessra database, or its header and layout are damaged";
}

}  // namespace

namespace {

// The header and layout, the data area's offset and the file's size; the
// file position is then anywhere.
ErrorCode readHeaderAndLayout(HANDLE handle, TsqFile& file, OpenFailure* failure, std::uint32_t& fileSize) {
  DWORD high = 0;
  DWORD size = GetFileSize(handle, &high);
  if (size == INVALID_FILE_SIZE || high != 0 || size > maxFileSize) {
    if (failure != nullptr && size != INVALID_FILE_SIZE) failure->message = "is too large for a Tessra database";
    return err::readData;
  }

  file.layout = std::make_unique<Layout>();
  bool passwordNeeded = false;
  ErrorCode code = readLayout(handle, *file.layout, checkPassword, &passwordNeeded);
  if (code != err::ok) {
    if (failure != nullptr) {
      if (passwordNeeded) failure->message = "is protected by a password; give it with --password PW";
      else failure->message = layoutFailure(handle, code);
    }
    return code;
  }
  DWORD dataBase = SetFilePointer(handle, 0, nullptr, FILE_CURRENT);
  if (dataBase == INVALID_SET_FILE_POINTER || dataBase > size || size - dataBase < dataHeaderSize)
    return err::readData;
  file.dataBase = dataBase;
  fileSize = size;
  file.header = headerImageOf(*file.layout);
  return err::ok;
}

}  // namespace

ErrorCode readTsqFile(HANDLE handle, TsqFile& file, OpenFailure* failure) {
  std::uint32_t size = 0;
  ErrorCode code = readHeaderAndLayout(handle, file, failure, size);
  if (code != err::ok) return code;
  file.bytes.assign(size, 0);
  DWORD read = 0;
  if (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) != 0 ||
      !ReadFile(handle, file.bytes.data(), size, &read, nullptr) || read != size) {
    return err::readData;
  }
  return err::ok;
}

namespace {

// Decodes the entry whose bytes start at entry[0]; entry holds what the
// area holds from there, up to the largest entry. Only the header and the
// bytes the value's type holds are written (a Text's units, not its room):
// a walk of millions of entries writes a few bytes each, not 528.
bool decodeEntryBytes(std::span<const std::uint8_t> entry, FieldValue& value, std::uint32_t& size) {
  size = 0;
  if (entry.size() < fieldHeaderSize) return false;
  const std::uint8_t* p = entry.data();
  decodeFieldHeader(p, value);
  const std::uint32_t fixed = fixedPayloadSize(value.valueType);
  if (fixed == 0) {
    size = maxFieldValueSize;
    return false;
  }
  const std::uint8_t* payload = p + fieldHeaderSize;
  const bool text = static_cast<ValueType>(value.valueType) == ValueType::Text;
  std::uint16_t count = 0;
  if (text) {
    if (entry.size() - fieldHeaderSize < payloadSize::textCount) return false;
    count = decodeTextCount(payload);
    size = fieldHeaderSize + payloadSize::text(count);
    if (count == 0 || count > room::valueText) return false;
  }
  size = fieldHeaderSize + (text ? payloadSize::text(count) : fixed);
  if (entry.size() < size) return false;
  if (!text) {
    decodeFixedPayload(payload, value.valueType, value.payload);
    return true;
  }
  decodeTextUnits(payload, count, value.payload.text);
  return value.payload.text.chars[count - 1] == 0;
}

// A walk comes to a record at position: one a short step after the record
// before goes on through the file, and the run takes the area from it on
// unless it holds the record and a margin after it already. A record far
// from the one before (a chain a sort relinked) is read with the bytes
// after it.
void walkTo(StreamedArea& area, Position position, std::uint32_t areaSize) {
  const Position before = area.lastRecord;
  area.lastRecord = position;
  const bool following = before == noPosition || (position > before && position - before < windowMargin);
  if (following && windowWalkUsable(area.file) && reserveWindow(area.window)) {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t available = 0;
    if (windowAtRecord(area.file, area.window, position, bytes, available) != err::ok) area.failed = true;
    return;
  }
  std::uint32_t available = 0;
  if (windowBytesAt(area.file, area.window, position, available) != nullptr && available >= StreamedArea::nearSize)
    return;
  area.nearLength = 0;
  if (position > areaSize) return;
  const std::uint32_t length = std::min(StreamedArea::nearSize, areaSize - position);
  DWORD read = 0;
  const std::uint64_t offset = std::uint64_t{area.file.dataBase} + position;
  if (offset + length > 0x80000000u) return;
  if (SetFilePointer(area.file.handle, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !ReadFile(area.file.handle, area.near, length, &read, nullptr)) {
    area.failed = true;
    return;
  }
  area.nearStart = position;
  area.nearLength = std::min<std::uint32_t>(read, length);
}

// The tool's visitor of the chain walk (storage/chain_walk.h): each record
// read through the file (in memory or streamed) with every entry decoded;
// a record reached again or anything that does not read or decode ends the
// walk with err::readData.
struct RecordReader {
  const TsqFile& file;
  const RecordVisitor* visit;
  StepBudget& budget;
  std::optional<Revisits>& revisits;
  ErrorCode code = err::ok;
  WalkedRecord walked;
  FieldValue value;

  void fault(ChainFault, Position, std::uint32_t) { code = err::readData; }
  void buildPass(std::uint32_t) {}

  std::uint32_t record(Position at, std::uint32_t, Position& next) {
    if (!readRecordHeader(file, at, walked.header) || (revisits && revisits->again(at))) {
      code = err::readData;
      return 0;
    }
    walked.position = at;
    walked.record.flags = walked.header.flags;
    walked.entryPositions.clear();
    // Each value is decoded where the record keeps it: the slots of the
    // record before are used again, not cleared and copied into.
    std::vector<FieldValue>& values = walked.record.values;
    std::size_t used = 0;
    for (Position field = walked.header.firstField; field != noPosition; ++used) {
      std::uint32_t size = 0;
      if (visit != nullptr && used == values.size()) values.emplace_back();
      FieldValue& slot = visit != nullptr ? values[used] : value;
      // A cycle in the chain exhausts the budget too.
      if (!budget.take() || !readEntry(file, field, slot, size)) {
        code = err::readData;
        return 0;
      }
      if (visit != nullptr) walked.entryPositions.push_back(field);
      field = slot.next;
    }
    if (visit != nullptr) {
      values.resize(used);
      (*visit)(walked);
    }
    next = walked.header.nextRecord;
    return 1;
  }
};

// The walk of walkRecords; checked: the chain was walked already and
// walks, so that nothing need be kept to find a record visited twice.
// Without visit the values are only checked. count gets the records walked.
ErrorCode walkChain(const TsqFile& file, const RecordVisitor* visit, bool checked, std::uint32_t& count) {
  const DataHeader dataHeader = dataHeaderOf(file);
  // Every block is at least a FreeBlock's size and no two overlap in a sound
  // file, so all the records and entries together take at most this many steps.
  StepBudget budget{file.dataSize() / freeBlockSize};
  std::optional<Revisits> revisits;
  if (!checked) revisits.emplace(file.dataSize());
  if (file.streamed()) file.stream->lastRecord = noPosition;
  ChainRules rules;
  rules.first = dataHeader.firstRecord;
  rules.count = dataHeader.recordCount;
  rules.areaSize = file.dataSize();
  rules.countFirst = true;
  RecordReader reader{file, visit, budget, revisits, err::ok, {}, {}};
  count = walkChain(rules, budget, reader).records;
  if (reader.code != err::ok) return reader.code;
  return readFailed(file) ? err::readData : err::ok;
}

}  // namespace

std::span<const std::uint8_t> bytesAt(const TsqFile& file, Position position, std::uint32_t length,
                                      std::uint8_t* scratch) {
  const std::uint32_t size = file.dataSize();
  if (position > size) return {};
  length = std::min(length, size - position);
  if (!file.streamed()) return file.data().subspan(position, length);
  StreamedArea& area = *file.stream;
  if (area.failed) return {};
  std::uint32_t available = 0;
  const std::uint8_t* held = windowBytesAt(area.file, area.window, position, available);
  if (held != nullptr && available >= length) return {held, length};
  // Before nearStart the difference wraps past nearLength.
  const std::uint32_t near = position - area.nearStart;
  if (near < area.nearLength && area.nearLength - near >= length) return {area.near + near, length};
  held = cachedBytesAt(area.file, position, available);
  if (held != nullptr && available >= length) return {held, length};
  if (length == 0) return {};
  if (readAt(area.file, position, length, scratch) != err::ok) {
    area.failed = true;
    return {};
  }
  return {scratch, length};
}

bool readFailed(const TsqFile& file) { return file.streamed() && file.stream->failed; }

ErrorCode headerAndLayoutBytes(const TsqFile& file, std::vector<std::uint8_t>& bytes) {
  if (!file.streamed()) {
    bytes.assign(file.bytes.begin(), file.bytes.begin() + file.dataBase);
    return err::ok;
  }
  bytes.assign(file.dataBase, 0);
  DWORD read = 0;
  const HANDLE handle = file.stream->file.handle;
  if (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) != 0 || !ReadFile(handle, bytes.data(), file.dataBase, &read, nullptr) ||
      read != file.dataBase)
    return err::readData;
  return err::ok;
}

bool Revisits::again(Position position) {
  if (bits_.empty()) {
    if ((forward_.empty() || position > forward_.back()) && forward_.size() <= areaSize_ / 32) {
      forward_.push_back(position);
      return false;
    }
    bits_.assign(areaSize_ / 64 + 1, 0);
    for (Position visited : forward_) mark(visited);
    std::vector<Position>().swap(forward_);
  }
  return mark(position);
}

bool Revisits::mark(Position position) {
  std::uint64_t& word = bits_[position / 64];
  const std::uint64_t bit = std::uint64_t{1} << (position % 64);
  const bool was = (word & bit) != 0;
  word |= bit;
  return was;
}

bool decodeEntry(std::span<const std::uint8_t> data, Position position, FieldValue& value, std::uint32_t& size) {
  value = FieldValue{};
  if (position > data.size()) {
    size = 0;
    return false;
  }
  return decodeEntryBytes(data.subspan(position, std::min<std::size_t>(maxFieldValueSize, data.size() - position)),
                          value, size);
}

DataHeader dataHeaderIn(std::span<const std::uint8_t> data) {
  if (!inside(data, 0, dataHeaderSize)) return DataHeader{};
  return decodeDataHeader(data.data());
}

RecordHeader recordHeaderIn(std::span<const std::uint8_t> data, Position position) {
  if (!inside(data, position, recordHeaderSize)) return RecordHeader{};
  return decodeRecordHeader(data.data() + position);
}

bool readEntry(const TsqFile& file, Position position, FieldValue& value, std::uint32_t& size) {
  std::uint8_t scratch[maxFieldValueSize];
  return decodeEntryBytes(bytesAt(file, position, maxFieldValueSize, scratch), value, size);
}

DataHeader dataHeaderOf(const TsqFile& file) {
  std::uint8_t scratch[dataHeaderSize];
  const std::span<const std::uint8_t> bytes = bytesAt(file, 0, dataHeaderSize, scratch);
  return bytes.size() == dataHeaderSize ? decodeDataHeader(bytes.data()) : DataHeader{};
}

bool readRecordHeader(const TsqFile& file, Position position, RecordHeader& header) {
  if (file.streamed()) walkTo(*file.stream, position, file.dataSize());
  std::uint8_t scratch[recordHeaderSize];
  const std::span<const std::uint8_t> bytes = bytesAt(file, position, recordHeaderSize, scratch);
  if (bytes.size() < recordHeaderSize) return false;
  header = decodeRecordHeader(bytes.data());
  return true;
}

DatabaseImage layoutImageOf(const TsqFile& file) {
  const Layout& layout = *file.layout;
  DataHeader dataHeader = dataHeaderOf(file);
  DatabaseImage image;
  image.header = file.header;
  for (int i = 0; i < layout.itemCount; ++i) image.items.push_back(itemImageOf(layout.items[i]));
  image.sortItem = dataHeader.sortItem;
  image.dataReserved = dataHeader.reserved;
  return image;
}

namespace {

// Whether the record chain walks, as the walk that checks a file's
// structure for the store finds it: where the chain jumps about the file,
// that walk takes its records from one pass over the area instead of a
// read for each. A sound structure walks (a chain shorter than recordCount
// included, which gives count); anything else is left to walkChain.
struct ChainWalks final : StructureObserver {
  bool sound = true;
  std::uint32_t count = 0;
  bool finding(const StructureFinding& finding) override {
    if (finding.kind == StructureFinding::Kind::RecordChainShort) {
      count = finding.count;
      return true;
    }
    sound = false;
    return false;
  }
};

}  // namespace

ErrorCode walkRecords(const TsqFile& file, const RecordVisitor& visit, std::uint32_t* count) {
  std::uint32_t walked = 0;
  bool checked = false;
  if (DataFile* streamed = streamedFile(file)) {
    ChainWalks chain;
    chain.count = dataHeaderOf(file).recordCount;
    if (readFailed(file) || checkStructure(*streamed, chain) != err::ok) return err::readData;
    checked = chain.sound;
    walked = chain.count;
  }
  if (!checked && (file.streamed() || count != nullptr)) {
    if (ErrorCode code = walkChain(file, nullptr, false, walked)) return code;
    checked = true;
  }
  if (count != nullptr) *count = walked;
  return walkChain(file, &visit, checked, walked);
}

ErrorCode readSmsTexts(const TsqFile& file, DatabaseImage& image) {
  DataHeader dataHeader = dataHeaderOf(file);
  for (auto [position, text] : {std::pair{dataHeader.smsNumberValue, &image.smsNumber},
                                std::pair{dataHeader.smsMessageValue, &image.smsMessage}}) {
    text->clear();
    if (position == noPosition) continue;
    FieldValue value;
    std::uint32_t size = 0;
    if (!readEntry(file, position, value, size) || value.valueType != static_cast<std::uint8_t>(ValueType::Text))
      return err::readData;
    *text = value.payload.text.chars;
  }
  return err::ok;
}

ErrorCode imageFromFile(const TsqFile& file, DatabaseImage& image) {
  image = layoutImageOf(file);
  ErrorCode code = walkRecords(file, [&](const WalkedRecord& walked) { image.records.push_back(walked.record); });
  if (code != err::ok) return code;
  return readSmsTexts(file, image);
}

}  // namespace tsq
