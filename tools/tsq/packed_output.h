// Writing a new database a record at a time, in the order of its sort
// item, within a bound of memory: records are put in order in batches,
// those beyond the first waiting in temporary files, and the data area is
// written front to back as it is made.
#pragma once

#include <cassert>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "records/encoding.h"
#include "storage/bytes.h"
#include "storage/codec.h"
#include "storage/writer.h"
#include "tools/tsq/file_update.h"
#include "tools/tsq/record_order.h"

namespace tsq {

// The bytes a record takes in the new file: its header and its entries.
// Its serialised form below takes 8 bytes for the header's 12.
inline std::uint32_t packedSize(const RecordImage& record) {
  std::uint32_t size = recordHeaderSize;
  for (const FieldValue& value : record.values) size += fieldEntrySize(value);
  return size;
}

// What a record's serialised form holds: its flags, the number of its
// values, then each value as its FieldEntry is stored.
inline void serialise(const RecordImage& record, std::vector<std::uint8_t>& bytes) {
  const std::size_t start = bytes.size();
  bytes.resize(start + 2 * encoded::u32);
  storeU32(bytes.data() + start, record.flags);
  storeU32(bytes.data() + start + encoded::u32, static_cast<std::uint32_t>(record.values.size()));
  for (const FieldValue& value : record.values) {
    const std::size_t at = bytes.size();
    bytes.resize(at + fieldEntrySize(value));
    encodeFieldEntryTo(value, bytes.data() + at);
  }
}

// Decodes what serialise wrote (a record whose values all decode).
inline void deserialise(std::span<const std::uint8_t> bytes, RecordImage& record) {
  record.flags = loadU32(bytes.data());
  const std::uint32_t count = loadU32(bytes.data() + encoded::u32);
  record.values.resize(count);
  std::size_t offset = 2 * encoded::u32;
  for (FieldValue& value : record.values) {
    std::uint32_t size = 0;
    decodeEntry(bytes, static_cast<Position>(offset), value, size);
    offset += size;
  }
}

// Where the key entry of a serialised record starts (none: it has none).
inline Position keyOffset(std::span<const std::uint8_t> bytes, const ItemImage& item) {
  const std::uint32_t count = loadU32(bytes.data() + encoded::u32);
  std::size_t offset = 2 * encoded::u32;
  for (std::uint32_t v = 0; v < count; ++v) {
    const std::uint8_t* entry = bytes.data() + offset;
    if (decodeEntryValueType(entry) == item.valueType && decodeEntryFieldId(entry) == item.fieldId)
      return static_cast<Position>(offset);
    FieldValue value;
    std::uint32_t size = 0;
    decodeEntry(bytes, static_cast<Position>(offset), value, size);
    offset += size;
  }
  return noPosition;
}

// Records put in the order of the sort item within a bound of memory: a
// batch at a time is ordered in memory, and when there is more than one,
// each waits ordered in a temporary file until they are merged as the
// records are written. Records of equal keys keep the order they came in,
// as one stable sort of them all would.
class RecordSorter {
 public:
  RecordSorter(const ItemImage& item, std::size_t memory) : item_(item), memory_(memory) {
    empty_.fieldId = item.fieldId;
    empty_.valueType = item.valueType;
    resetValue(empty_);
  }
  ~RecordSorter() {
    for (Run& run : runs_) std::fclose(run.file);
  }
  RecordSorter(const RecordSorter&) = delete;
  RecordSorter& operator=(const RecordSorter&) = delete;

  // False when a full batch could not be put aside.
  bool add(const RecordImage& record) {
    // A batch is put aside before it outgrows its memory, never after:
    // growing the arena would hold the old and the new at once.
    if (arena_.capacity() < memory_) arena_.reserve(memory_);
    const std::size_t size = packedSize(record) - recordHeaderSize + 2 * encoded::u32;
    if (!batch_.empty() && arena_.size() + size > memory_ && !spill()) return false;
    const auto offset = static_cast<std::uint32_t>(arena_.size());
    serialise(record, arena_);
    const Position key = keyOffset(std::span<const std::uint8_t>(arena_).subspan(offset, size), item_);
    batch_.push_back({offset, static_cast<std::uint32_t>(size), key == noPosition ? noPosition : offset + key});
    return true;
  }

  // Gives each record in order; false when a batch could not be read back
  // or put aside, or emit failed.
  template <class Emit>
  bool finish(const Emit& emit) {
    order();
    if (runs_.empty()) {
      for (const Item& item : batch_) {
        deserialise(std::span<const std::uint8_t>(arena_).subspan(item.offset, item.size), record_);
        if (!emit(record_)) return false;
      }
      return true;
    }
    if (!batch_.empty() && !spill()) return false;
    std::vector<std::uint8_t>().swap(arena_);
    for (Run& run : runs_) {
      std::rewind(run.file);
      if (!readNext(run)) return false;
    }
    for (;;) {
      Run* first = nullptr;
      for (Run& run : runs_)
        if (!run.done && (first == nullptr || orderKeys(keyOf(run), keyOf(*first)) < 0)) first = &run;
      if (first == nullptr) return true;
      deserialise(first->record, record_);
      if (!emit(record_) || !readNext(*first)) return false;
    }
  }

 private:
  struct Item {
    std::uint32_t offset;
    std::uint32_t size;
    Position key;  // the key entry's place in the arena
  };
  struct Run {
    std::FILE* file = nullptr;
    std::vector<std::uint8_t> record;
    Position key = noPosition;
    bool done = false;
    FieldValue value;
  };

  // The item's key decoded into value (only the bytes its type holds), or the empty value.
  const FieldValue& decodeKey(const std::uint8_t* bytes, Position key, FieldValue& value) const {
    if (key == noPosition) return empty_;
    decodeWholeEntry(bytes + key, value);
    return value;
  }

  const FieldValue& keyOf(Run& run) const { return decodeKey(run.record.data(), run.key, run.value); }

  void order() {
    std::stable_sort(batch_.begin(), batch_.end(), [&](const Item& a, const Item& b) {
      return orderKeys(decodeKey(arena_.data(), a.key, left_), decodeKey(arena_.data(), b.key, right_)) < 0;
    });
  }

  // The batch ordered into a temporary file of its own: each record's size, then its bytes.
  bool spill() {
    order();
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return false;
    runs_.emplace_back();
    runs_.back().file = file;
    for (const Item& item : batch_) {
      std::uint8_t size[encoded::u32];
      storeU32(size, item.size);
      if (std::fwrite(size, 1, sizeof size, file) != sizeof size ||
          std::fwrite(arena_.data() + item.offset, 1, item.size, file) != item.size)
        return false;
    }
    batch_.clear();
    arena_.clear();
    return std::fflush(file) == 0;
  }

  bool readNext(Run& run) {
    std::uint8_t size[encoded::u32];
    const std::size_t got = std::fread(size, 1, sizeof size, run.file);
    if (got == 0 && std::feof(run.file)) {
      run.done = true;
      return true;
    }
    if (got != sizeof size) return false;
    run.record.resize(loadU32(size));
    if (std::fread(run.record.data(), 1, run.record.size(), run.file) != run.record.size()) return false;
    run.key = keyOffset(run.record, item_);
    return true;
  }

  const ItemImage& item_;
  std::size_t memory_;
  FieldValue empty_;
  std::vector<std::uint8_t> arena_;
  std::vector<Item> batch_;
  std::vector<Run> runs_;
  RecordImage record_;
  mutable FieldValue left_;
  mutable FieldValue right_;
};

// The new data area written front to back as startDataArea,
// appendPackedRecord and finishDataArea lay it out, what they patch worked
// out beforehand from the number of records and the bytes they take.
class PackedWriter {
 public:
  PackedWriter(const PutBytes& put, std::uint32_t recordCount, std::uint32_t recordBytes) : put_(put), count_(recordCount) {
    end_ = dataHeaderSize + recordBytes;
  }

  bool start(std::uint32_t sortItem, std::uint32_t reserved, const std::u16string& smsNumber,
             const std::u16string& smsMessage) {
    DataHeader header;
    header.recordCount = count_;
    header.firstRecord = count_ > 0 ? dataHeaderSize : noPosition;
    header.sortItem = sortItem;
    header.reserved = reserved;
    Position sms = end_;
    for (auto [text, field] : {std::pair{&smsNumber, &header.smsNumberValue}, std::pair{&smsMessage, &header.smsMessageValue}}) {
      if (text->empty()) continue;
      *field = sms;
      texts_.push_back(standalone(*text));
      sms += fieldEntrySize(texts_.back());
    }
    std::uint8_t bytes[dataHeaderSize];
    encodeDataHeader(header, bytes);
    return put_({bytes, sizeof bytes});
  }

  bool record(const RecordImage& record) {
    const Position place = at_;
    at_ += packedSize(record);
    ++written_;
    bytes_.clear();
    appendRecord(bytes_, record, place, written_ < count_ ? at_ : noPosition);
    return put_(bytes_);
  }

  bool finish() {
    assert(written_ == count_ && at_ == end_);
    for (const FieldValue& text : texts_) {
      bytes_ = encodeFieldEntry(text);
      if (!put_(bytes_)) return false;
    }
    return true;
  }

 private:
  static FieldValue standalone(const std::u16string& text) {
    FieldValue value;
    value.valueType = static_cast<std::uint8_t>(ValueType::Text);
    setText(value, text.c_str());
    return value;
  }

  const PutBytes& put_;
  std::uint32_t count_;
  std::uint32_t written_ = 0;
  Position at_ = dataHeaderSize;
  Position end_;
  std::vector<FieldValue> texts_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace tsq
