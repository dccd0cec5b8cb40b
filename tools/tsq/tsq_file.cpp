#include "tools/tsq/tsq_file.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/text.h"
#include "platform/win_base.h"
#include "records/encoding.h"
#include "resources/string_table.h"
#include "storage/bytes.h"
#include "storage/codec.h"
#include "storage/journal_recovery.h"
#include "storage/layout.h"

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

void noteOpenError(OpenFailure* failure) {
  if (failure == nullptr) return;
  const DWORD error = GetLastError();
  failure->inUse = error == ERROR_SHARING_VIOLATION;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) failure->message = "no such file";
  else if (error == ERROR_ACCESS_DENIED) failure->message = "cannot be opened (permission denied)";
}

ErrorCode openTsqFile(const std::string& path, TsqFile& file, OpenFailure* failure) {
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
  return readTsqFile(guard.handle, file, failure);
}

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

ErrorCode readTsqFile(HANDLE handle, TsqFile& file, OpenFailure* failure) {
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
  if (dataBase == INVALID_SET_FILE_POINTER || dataBase > size) return err::readData;

  file.bytes.assign(size, 0);
  DWORD read = 0;
  if (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) != 0 ||
      !ReadFile(handle, file.bytes.data(), size, &read, nullptr) || read != size) {
    return err::readData;
  }
  file.dataBase = dataBase;
  if (file.dataSize() < dataHeaderSize) return err::readData;
  file.header = headerImageOf(*file.layout);
  return err::ok;
}

bool decodeEntry(std::span<const std::uint8_t> data, Position position, FieldValue& value, std::uint32_t& size) {
  size = 0;
  if (!inside(data, position, fieldHeaderSize)) return false;
  const std::uint8_t* p = data.data() + position;
  value = FieldValue{};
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
    if (!inside(data, position + fieldHeaderSize, payloadSize::textCount)) return false;
    count = decodeTextCount(payload);
    size = fieldHeaderSize + payloadSize::text(count);
    if (count == 0 || count > room::valueText) return false;
  }
  size = fieldHeaderSize + (text ? payloadSize::text(count) : fixed);
  if (!inside(data, position, size)) return false;
  if (!text) {
    decodeFixedPayload(payload, value.valueType, value.payload);
    return true;
  }
  decodeTextUnits(payload, count, value.payload.text);
  return value.payload.text.chars[count - 1] == 0;
}

DataHeader dataHeaderIn(std::span<const std::uint8_t> data) {
  if (!inside(data, 0, dataHeaderSize)) return DataHeader{};
  return decodeDataHeader(data.data());
}

RecordHeader recordHeaderIn(std::span<const std::uint8_t> data, Position position) {
  if (!inside(data, position, recordHeaderSize)) return RecordHeader{};
  return decodeRecordHeader(data.data() + position);
}

DatabaseImage layoutImageOf(const TsqFile& file) {
  const Layout& layout = *file.layout;
  DataHeader dataHeader = dataHeaderIn(file.data());
  DatabaseImage image;
  image.header = file.header;
  for (int i = 0; i < layout.itemCount; ++i) image.items.push_back(itemImageOf(layout.items[i]));
  image.sortItem = dataHeader.sortItem;
  image.dataReserved = dataHeader.reserved;
  return image;
}

ErrorCode walkRecords(const TsqFile& file, const RecordVisitor& visit) {
  std::span<const std::uint8_t> data = file.data();
  DataHeader dataHeader = dataHeaderIn(data);
  // Every block is at least a FreeBlock's size and no two overlap in a sound
  // file, so all the records and entries together take at most this many steps.
  std::uint32_t budget = file.dataSize() / freeBlockSize;
  std::set<Position> seenRecords;
  WalkedRecord walked;
  std::uint32_t count = 0;
  for (Position at = dataHeader.firstRecord; at != noPosition && count < dataHeader.recordCount; ++count) {
    if (budget-- == 0 || !inside(data, at, recordHeaderSize) || !seenRecords.insert(at).second) return err::readData;
    walked.position = at;
    walked.header = recordHeaderIn(data, at);
    walked.record.flags = walked.header.flags;
    walked.record.values.clear();
    walked.entryPositions.clear();
    for (Position field = walked.header.firstField; field != noPosition;) {
      FieldValue value;
      std::uint32_t size = 0;
      // A cycle in the chain exhausts the budget too.
      if (budget-- == 0 || !decodeEntry(data, field, value, size)) return err::readData;
      walked.entryPositions.push_back(field);
      field = value.next;
      walked.record.values.push_back(value);
    }
    visit(walked);
    at = walked.header.nextRecord;
  }
  return err::ok;
}

ErrorCode readSmsTexts(const TsqFile& file, DatabaseImage& image) {
  std::span<const std::uint8_t> data = file.data();
  DataHeader dataHeader = dataHeaderIn(data);
  for (auto [position, text] : {std::pair{dataHeader.smsNumberValue, &image.smsNumber},
                                std::pair{dataHeader.smsMessageValue, &image.smsMessage}}) {
    text->clear();
    if (position == noPosition) continue;
    FieldValue value;
    std::uint32_t size = 0;
    if (!decodeEntry(data, position, value, size) || value.valueType != static_cast<std::uint8_t>(ValueType::Text))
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
