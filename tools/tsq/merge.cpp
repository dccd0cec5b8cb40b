#include "tools/tsq/merge.h"

#include <filesystem>
#include <limits>

#include "records/encoding.h"
#include "tools/tsq/copies.h"
#include "tools/tsq/csv.h"
#include "tools/tsq/packed_output.h"
#include "tools/tsq/recover.h"
#include "tools/tsq/record_order.h"
#include "tools/tsq/references.h"

namespace tsq {
namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// The merged records are put in order with half the memory recover takes:
// the tables of three copies (about 36 bytes a record of a million) are
// held beside them, and the whole stays within 64 MB.
constexpr std::size_t mergeSortMemory = defaultSortMemory / 2;

// A record as OUT holds it: each value item's value in layout order, no
// empty value stored, then the entries of columns no item shows, each
// column once; flags its id alone.
RecordImage normalised(const CsvColumns& columns, const RecordImage& record, std::uint32_t id) {
  RecordImage out;
  out.flags = id;
  for (std::uint32_t item : columns.columns) {
    const FieldValue value = sortKey(record, columns.items[item]);
    if (isKnownValueType(value.valueType) && !isEmptyValue(value)) out.values.push_back(value);
  }
  for (const FieldValue& value : record.values) {
    if (ownerOf(value, columns.items) || !isKnownValueType(value.valueType) || isEmptyValue(value)) continue;
    bool again = false;
    for (const FieldValue& kept : out.values)
      again = again || (kept.fieldId == value.fieldId && kept.valueType == value.valueType);
    if (!again) out.values.push_back(value);
  }
  return out;
}

class Merger {
 public:
  Merger(Copy& base, Copy& mine, Copy& theirs, const CsvColumns& columns, std::optional<Side> prefer,
         std::ostream& said, RecordSorter& sorter)
      : base_(base), mine_(mine), theirs_(theirs), columns_(columns), prefer_(prefer), said_(said), sorter_(sorter) {
    std::uint32_t highest = 0;
    for (const Copy* copy : {&base_, &mine_, &theirs_}) highest = std::max(highest, copy->highestId);
    next_ = std::uint64_t{highest} + 1;
  }

  ErrorCode run() {
    theirsDone_.assign(theirs_.identified.size(), false);
    baseInMine_.assign(base_.count, false);
    baseInTheirs_.assign(base_.count, false);
    if (ErrorCode code = matchAnonymous(mine_, baseInMine_)) return code;
    if (ErrorCode code = matchAnonymous(theirs_, baseInTheirs_)) return code;
    // BASE's records without an id are paired: their sums are not looked
    // at again, and their room goes to the sorter.
    std::vector<Copy::Anonymous>().swap(base_.anonymous);
    if (ErrorCode code = pass(mine_, [&](const WalkedRecord& w, std::uint32_t n) { return fromMine(w, n); })) return code;
    return pass(theirs_, [&](const WalkedRecord& w, std::uint32_t n) { return fromTheirs(w, n); });
  }

  std::size_t conflicts() const { return conflicts_; }
  std::uint32_t records() const { return records_; }
  std::uint64_t recordBytes() const { return bytes_; }
  bool full() const { return full_; }

 private:
  template <class Visit>
  ErrorCode pass(Copy& copy, const Visit& visit) {
    std::uint32_t number = 0;
    ErrorCode failure = err::ok;
    // The walk meets the records the survey met (no writer reaches a file
    // held for reading); one that met more is a read that failed.
    ErrorCode code = walkRecords(copy.file, [&](const WalkedRecord& walked) {
      if (failure == err::ok) failure = number < copy.count ? visit(walked, number) : err::readData;
      ++number;
    });
    return code != err::ok ? code : failure;
  }

  // BASE's record the side's record number (one without an id) is; none for none.
  static std::uint32_t baseOf(const Copy& side, std::uint32_t number) {
    auto at = std::lower_bound(side.anonymous.begin(), side.anonymous.end(), number,
                               [](const Copy::Anonymous& p, std::uint32_t wanted) { return p.number < wanted; });
    return at != side.anonymous.end() && at->number == number ? at->position : none;
  }

  // Pairs the side's records without an id with BASE's that hold the same
  // values. Their place is not needed once they are paired: each of the
  // side's anonymous records then holds BASE's number in it (none for a
  // record BASE lacks), and they stand by number, for baseOf. A file with
  // ids has few records without one, a file without as many as it has
  // records: either way no other table of them is made.
  ErrorCode matchAnonymous(Copy& side, std::vector<bool>& baseTaken) {
    std::vector<std::string> a;
    std::vector<std::string> b;
    for (Copy::Anonymous& record : side.anonymous) {
      Position paired = none;
      auto at = std::lower_bound(base_.anonymous.begin(), base_.anonymous.end(), record.sum,
                                 [](const Copy::Anonymous& p, std::uint64_t wanted) { return p.sum < wanted; });
      for (; at != base_.anonymous.end() && at->sum == record.sum; ++at) {
        if (baseTaken[at->number]) continue;
        if (ErrorCode code = cellsAt(side, record.position, a)) return code;
        if (ErrorCode code = cellsAt(base_, at->position, b)) return code;
        if (a != b) continue;
        baseTaken[at->number] = true;
        paired = at->number;
        break;
      }
      record.position = paired;
    }
    std::sort(side.anonymous.begin(), side.anonymous.end(),
              [](const Copy::Anonymous& p, const Copy::Anonymous& q) { return p.number < q.number; });
    return err::ok;
  }

  ErrorCode cellsAt(const Copy& copy, Position position, std::vector<std::string>& cells) {
    if (ErrorCode code = readRecordAt(copy.file, position, scratch_)) return code;
    cellsOf(columns_, scratch_, cells);
    return err::ok;
  }

  void add(const RecordImage& record, std::uint32_t id) {
    if (id == 0) {
      if (next_ > idMask) {
        full_ = true;
        return;
      }
      id = static_cast<std::uint32_t>(next_++);
    }
    const RecordImage out = normalised(columns_, record, id);
    bytes_ += packedSize(out);
    ++records_;
    if (!sorter_.add(out)) full_ = true;
  }

  void conflict(std::uint32_t id, const std::string& column, const std::string& base, const std::string& mine,
                const std::string& theirs) {
    ++conflicts_;
    said_ << csvLine({"conflict", std::to_string(id), column, base, mine, theirs});
  }

  // A record one side deleted and the other kept: deleted when the other
  // left it as it was, a conflict when it changed it.
  ErrorCode deletedBy(Side deleter, std::uint32_t id, const Copy::Identified& base, const WalkedRecord& kept) {
    cellsOf(columns_, kept.record, cells_);
    if (cellSum(cells_) == base.sum) return err::ok;
    std::vector<std::string> was;
    if (ErrorCode code = cellsAt(base_, base.position, was)) return code;
    const std::string baseText = recordText(columns_, was);
    const std::string keptText = recordText(columns_, cells_);
    if (deleter == Side::Theirs) conflict(id, "", baseText, keptText, "");
    else conflict(id, "", baseText, "", keptText);
    const Side keeper = deleter == Side::Theirs ? Side::Mine : Side::Theirs;
    if (prefer_ == keeper) add(kept.record, id);
    return err::ok;
  }

  ErrorCode fromMine(const WalkedRecord& walked, std::uint32_t number) {
    if (!mine_.valid[number]) {
      const std::uint32_t base = baseOf(mine_, number);
      // BASE's record, unchanged here: kept while THEIRS keeps it too.
      if (base == none || baseInTheirs_[base]) add(walked.record, 0);
      return err::ok;
    }
    const std::uint32_t id = recordId(walked.header.flags);
    const Copy::Identified* base = findId(base_, id);
    const Copy::Identified* theirs = findId(theirs_, id);
    if (base == nullptr) {
      // Added here; THEIRS adding the same record under the same id is one addition.
      if (theirs != nullptr) {
        cellsOf(columns_, walked.record, cells_);
        if (cellSum(cells_) == theirs->sum) theirsDone_[indexOf(theirs_, *theirs)] = true;
      }
      add(walked.record, 0);
      return err::ok;
    }
    if (theirs == nullptr) return deletedBy(Side::Theirs, id, *base, walked);
    return mergeValues(id, *base, walked, *theirs);
  }

  ErrorCode fromTheirs(const WalkedRecord& walked, std::uint32_t number) {
    if (!theirs_.valid[number]) {
      const std::uint32_t base = baseOf(theirs_, number);
      // One BASE kept on both sides was added from MINE's; one MINE dropped is gone.
      if (base == none) add(walked.record, 0);
      return err::ok;
    }
    const std::uint32_t id = recordId(walked.header.flags);
    const Copy::Identified* base = findId(base_, id);
    if (hasId(mine_, id)) {
      const Copy::Identified* self = findId(theirs_, id);
      if (base == nullptr && self != nullptr && !theirsDone_[indexOf(theirs_, *self)]) add(walked.record, 0);
      return err::ok;
    }
    if (base == nullptr) {
      add(walked.record, 0);
      return err::ok;
    }
    return deletedBy(Side::Mine, id, *base, walked);
  }

  // A record both sides kept: each value from the side that changed it.
  ErrorCode mergeValues(std::uint32_t id, const Copy::Identified& base, const WalkedRecord& mine,
                        const Copy::Identified& theirs) {
    // Most records no side changed, or one side alone: their sums say so,
    // and nothing more is read.
    cellsOf(columns_, mine.record, cells_);
    const std::uint64_t mineSum = cellSum(cells_);
    if (theirs.sum == base.sum || theirs.sum == mineSum) {
      add(mine.record, id);
      return err::ok;
    }
    if (mineSum == base.sum) {
      RecordImage theirsRecord;
      if (ErrorCode code = readRecordAt(theirs_.file, theirs.position, theirsRecord)) return code;
      add(theirsRecord, id);
      return err::ok;
    }
    RecordImage baseRecord;
    RecordImage theirsRecord;
    if (ErrorCode code = readRecordAt(base_.file, base.position, baseRecord)) return code;
    if (ErrorCode code = readRecordAt(theirs_.file, theirs.position, theirsRecord)) return code;
    std::vector<std::string> b;
    std::vector<std::string> m;
    std::vector<std::string> t;
    cellsOf(columns_, baseRecord, b);
    cellsOf(columns_, mine.record, m);
    cellsOf(columns_, theirsRecord, t);
    RecordImage merged;
    merged.values = mine.record.values;  // columns no item shows stay as MINE has them
    for (std::size_t c = 0; c < m.size(); ++c) {
      bool takeTheirs = false;
      if (m[c] == t[c] || t[c] == b[c]) {
        takeTheirs = false;
      } else if (m[c] == b[c]) {
        takeTheirs = true;
      } else {
        conflict(id, columns_.captions[c], b[c], m[c], t[c]);
        takeTheirs = prefer_ == Side::Theirs;
      }
      if (!takeTheirs) continue;
      const ItemImage& item = columns_.items[columns_.columns[c]];
      const FieldValue value = sortKey(theirsRecord, item);
      bool placed = false;
      for (FieldValue& held : merged.values)
        if (!placed && held.fieldId == item.fieldId && held.valueType == item.valueType) {
          held = value;
          placed = true;
        }
      if (!placed) merged.values.push_back(value);
    }
    add(merged, id);
    return err::ok;
  }

  Copy& base_;
  Copy& mine_;
  Copy& theirs_;
  const CsvColumns& columns_;
  std::optional<Side> prefer_;
  std::ostream& said_;
  RecordSorter& sorter_;
  std::uint64_t next_ = 1;
  std::size_t conflicts_ = 0;
  std::uint32_t records_ = 0;
  std::uint64_t bytes_ = 0;
  bool full_ = false;
  std::vector<bool> theirsDone_;            // THEIRS's identified records MINE's addition stands for
  std::vector<bool> baseInMine_;            // BASE's records without an id: MINE keeps them
  std::vector<bool> baseInTheirs_;
  std::vector<std::string> cells_;
  RecordImage scratch_;
};

struct SmsTexts {
  std::u16string number;
  std::u16string message;
  bool operator==(const SmsTexts&) const = default;
};

}  // namespace

int mergeCommand(const MergeInputs& inputs, const std::string& outPath, std::optional<Side> prefer, bool replace,
                 Console& console) {
  std::error_code error;
  if (!replace && std::filesystem::exists(outPath, error))
    return fail(console, outPath, "exists already (--force replaces it)");
  Copy base;
  Copy mine;
  Copy theirs;
  for (auto [path, copy] : {std::pair{&inputs.base, &base}, {&inputs.mine, &mine}, {&inputs.theirs, &theirs}})
    if (int status = openCopy(*path, *copy, console); status != exitDone) return status;
  for (const Copy* other : {&mine, &theirs})
    if (auto difference = layoutDifference(base, *other)) {
      console.err << "tsq: " << *difference << "; nothing merged\n";
      return exitFailure;
    }
  DatabaseImage image = layoutImageOf(mine.file);
  const CsvColumns columns(image.items);
  SmsTexts texts[3];
  std::uint32_t sortItems[3];
  Copy* copies[3] = {&base, &mine, &theirs};
  for (int i = 0; i < 3; ++i) {
    DatabaseImage sms;
    if (ErrorCode code = readSmsTexts(copies[i]->file, sms)) return fail(console, copies[i]->path, messageOf(code));
    texts[i] = {sms.smsNumber, sms.smsMessage};
    sortItems[i] = dataHeaderOf(copies[i]->file).sortItem;
    // MINE is only asked whether it has an id; its records are walked in their own pass.
    if (ErrorCode code = surveyCopy(*copies[i], columns, i == 1 ? Survey::IdsOnly : Survey::Everything))
      return fail(console, copies[i]->path, messageOf(code));
  }
  // The sort order and the remembered texts follow the side that changed them, MINE's first.
  const int sortFrom = sortItems[1] != sortItems[0] || sortItems[2] == sortItems[0] ? 1 : 2;
  const int textsFrom = !(texts[1] == texts[0]) || texts[2] == texts[0] ? 1 : 2;
  image.sortItem = sortItems[sortFrom] < image.items.size() ? sortItems[sortFrom] : noItem;
  const std::uint32_t reserved = dataHeaderOf(mine.file).reserved;

  ItemImage unordered;
  unordered.valueType = 0;  // no entry has it: every record's key is alike
  const ItemImage* sortItem = sortItemOf(image);
  RecordSorter sorter(sortItem != nullptr ? *sortItem : unordered, mergeSortMemory);
  Merger merger(base, mine, theirs, columns, prefer, prefer ? console.err : console.out, sorter);
  if (ErrorCode code = merger.run()) return fail(console, inputs.mine, messageOf(code) + "; nothing merged");
  if (merger.conflicts() > 0 && !prefer) {
    console.err << "tsq: " << merger.conflicts() << (merger.conflicts() == 1 ? " conflict" : " conflicts")
                << " (--prefer mine or --prefer theirs settles them); nothing merged\n";
    return exitProblems;
  }
  if (merger.full() || std::uint64_t{mine.file.dataBase} + dataHeaderSize + merger.recordBytes() > maxFileSize)
    return fail(console, outPath, "would grow past the largest database (256 MB); nothing merged");
  std::vector<std::uint8_t> head;
  if (ErrorCode code = headerAndLayoutBytes(mine.file, head)) return fail(console, inputs.mine, messageOf(code));
  // Every record is held by the sorter now: the inputs are let go, so that
  // OUT may take the place of one of them.
  for (Copy* copy : copies) copy->file.stream.reset();

  bool exists = false;
  bool inUse = false;
  ErrorCode code = writeNewFile(
      outPath,
      [&](const PutBytes& put) {
        if (!put(head)) return err::writeData;
        PackedWriter out(put, merger.records(), static_cast<std::uint32_t>(merger.recordBytes()));
        if (!out.start(image.sortItem, reserved, texts[textsFrom].number, texts[textsFrom].message))
          return err::writeData;
        bool written = true;
        if (!sorter.finish([&](const RecordImage& record) { return written = out.record(record); })) return err::writeData;
        return written && out.finish() ? err::ok : err::writeData;
      },
      replace, exists, inUse);
  if (exists && !replace) return fail(console, outPath, "exists already (--force replaces it)");
  if (code != err::ok) return fail(console, outPath, openFailure(code, inUse) + "; nothing merged");
  // Standard output holds the conflicts' CSV alone.
  console.err << "tsq: " << outPath << ": " << merger.records() << (merger.records() == 1 ? " record" : " records")
              << " merged";
  if (merger.conflicts() > 0)
    console.err << ", " << merger.conflicts() << (merger.conflicts() == 1 ? " conflict" : " conflicts") << " settled";
  console.err << "\n";
  return exitDone;
}

}  // namespace tsq
