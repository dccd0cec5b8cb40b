/*
 * Writes tsq files into the temporary folder and opens them into a Store the way the program's
 * reader does. It also gives small builders for values, items and criteria. TempFile writes its
 * bytes on construction and deletes them on destruction. OpenTsq owns a TempFile and a heap Store,
 * and open must succeed before the store is used. open opens the file without sharing, reads the
 * layout, then fills in the handle, path, dataBase and DataHeader.
 */
#include "tests/support/tsq_fixture.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "platform/text.h"
#include "records/current_record.h"
#include "records/encoding.h"
#include "storage/bytes.h"
#include "storage/journal.h"
#include "storage/primitives.h"

namespace tsqtest {

std::string uniqueTempPath(const std::string& suffix) {
  static std::atomic<int> counter{0};
  // The process id and an atomic counter make names like tessra-test-1234-0.tsq, then
  // tessra-test-1234-1.tsq, so neither parallel processes nor threads collide.
  auto name = "tessra-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + suffix;
  return (std::filesystem::temp_directory_path() / name).string();
}

void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives an empty vector, because the failed stream's iterator equals the end
  // iterator.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TempFile::TempFile(const std::vector<std::uint8_t>& bytes, const std::string& suffix)
    : path_(uniqueTempPath(suffix)) {
  writeFileBytes(path_, bytes);
}

TempFile::~TempFile() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::u16string TempFile::widePath() const { return platform::fromUtf8(path_); }

FileHandle::FileHandle(const std::string& path) {
  std::u16string wide = platform::fromUtf8(path);
  // Share mode 0 asks for exclusive access while the handle is open.
  handle_ = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
}

FileHandle::~FileHandle() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

OpenTsq::OpenTsq(const std::vector<std::uint8_t>& bytes) : file_(bytes), store_(std::make_unique<Store>()) {}

OpenTsq::OpenTsq(const DatabaseImage& image) : OpenTsq(encodeDatabase(image)) {}

OpenTsq::~OpenTsq() {
  // The journal is closed before the handle it may use is closed.
  closeJournal(store_->file);
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

ErrorCode OpenTsq::open(PasswordCheck checkPassword) {
  std::u16string path = file_.widePath();
  handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) return err::readData;
  Store& store = *store_;
  // The layout is read first, since it also places the file pointer that dataBase is taken from.
  if (ErrorCode code = readLayout(handle_, store.layout, checkPassword, nullptr)) return code;
  clearItemValues(store);
  store.file.handle = handle_;
  // The path plus its terminator must fit room::filePath; otherwise the result is readData.
  if (path.size() >= static_cast<std::size_t>(room::filePath)) return err::readData;
  std::copy(path.begin(), path.end(), store.file.path);
  store.file.path[path.size()] = 0;
  // dataBase is the current file pointer, so it relies on readLayout leaving the pointer where the
  // layout ends.
  store.file.dataBase = SetFilePointer(handle_, 0, nullptr, FILE_CURRENT);
  std::uint8_t raw[dataHeaderSize];
  // readAt counts from dataBase, so offset 0 is the DataHeader. Its seven words then load in the
  // same order as readStoredHeader reads them.
  if (ErrorCode code = readAt(store.file, 0, dataHeaderSize, raw)) return code;
  DataHeader& h = store.file.header;
  std::uint32_t* fields[] = {&h.recordCount, &h.freeList,       &h.firstRecord,    &h.sortItem,
                             &h.reserved,    &h.smsNumberValue, &h.smsMessageValue};
  for (int i = 0; i < 7; ++i) *fields[i] = loadU32(raw + 4 * i);
  return err::ok;
}

FieldValue integerValue(std::uint16_t fieldId, std::int32_t v) {
  FieldValue value;
  value.fieldId = fieldId;
  value.valueType = static_cast<std::uint8_t>(ValueType::Integer);
  value.payload.integer = v;
  return value;
}

FieldValue numberValue(std::uint16_t fieldId, double v, ValueType type) {
  FieldValue value;
  value.fieldId = fieldId;
  value.valueType = static_cast<std::uint8_t>(type);
  value.payload.number = v;
  return value;
}

FieldValue textValue(std::uint16_t fieldId, const std::u16string& text) {
  FieldValue value;
  value.fieldId = fieldId;
  value.valueType = static_cast<std::uint8_t>(ValueType::Text);
  setText(value, text.c_str());
  return value;
}

FieldValue yesNoValue(std::uint16_t fieldId, bool yes) {
  FieldValue value;
  value.fieldId = fieldId;
  value.valueType = static_cast<std::uint8_t>(ValueType::YesNo);
  value.payload.yesNo = yes ? 1 : 0;
  return value;
}

FieldValue calendarValue(std::uint16_t fieldId, ValueType type, SYSTEMTIME time, std::uint32_t noValue) {
  FieldValue value;
  value.fieldId = fieldId;
  value.valueType = static_cast<std::uint8_t>(type);
  // A nonzero noValue marks a calendar value with no date; such a value sorts before any date.
  value.payload.calendar.noValue = noValue;
  value.payload.calendar.time = time;
  return value;
}

ItemImage valueItem(ItemKind kind, ValueType type, std::uint16_t fieldId, const std::u16string& caption) {
  ItemImage item;
  item.kind = static_cast<std::uint8_t>(kind);
  item.valueType = static_cast<std::uint8_t>(type);
  item.fieldId = fieldId;
  item.caption = caption;
  return item;
}

SearchCriterion criterion(std::uint32_t item, std::uint8_t op, FieldValue value) {
  SearchCriterion c;
  c.item = item;
  c.op = op;
  c.value = value;
  return c;
}

ItemImage smsButton(const std::u16string& caption, std::uint32_t phoneItem, std::uint32_t messageItem) {
  ItemImage button;
  button.kind = static_cast<std::uint8_t>(ItemKind::SmsButton);
  button.caption = caption;
  button.sms = SmsItems{phoneItem, messageItem};
  return button;
}

std::uint32_t dataBaseOf(const DatabaseImage& image) {
  DatabaseImage empty = image;
  empty.records.clear();
  // Without records, the data area holds only the DataHeader, so the encoded size minus
  // dataHeaderSize is where the data area starts.
  return static_cast<std::uint32_t>(encodeDatabase(empty).size()) - dataHeaderSize;
}

}  // namespace tsqtest
