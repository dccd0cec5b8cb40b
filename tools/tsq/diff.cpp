#include "tools/tsq/diff.h"

#include "tools/tsq/copies.h"
#include "tools/tsq/csv.h"

namespace tsq {
namespace {

class Differ {
 public:
  Differ(Copy& older, Copy& newer, const CsvColumns& columns, Console& console)
      : old_(older),
        new_(newer),
        columns_(columns),
        out_(console.out),
        matchedIds_(older.identified.size(), false),
        matched_(older.count, false) {}

  ErrorCode run() {
    line({"change", "_id", "column", "old", "new"});
    std::uint32_t number = 0;
    ErrorCode failure = err::ok;
    // Each walk meets the records the survey met: no writer changes a file
    // held for reading. A walk that met more is a read that failed.
    ErrorCode code = walkRecords(new_.file, [&](const WalkedRecord& walked) {
      if (failure == err::ok) failure = number < new_.count ? compare(walked, new_.valid[number]) : err::readData;
      ++number;
    });
    if (code == err::ok) code = failure;
    if (code != err::ok) return code;
    // What OLD holds that NEW matched nothing of.
    number = 0;
    std::vector<std::string> cells;
    code = walkRecords(old_.file, [&](const WalkedRecord& walked) {
      if (number >= old_.count) {
        failure = err::readData;
      } else if (!matchedInOld(walked, number)) {
        cellsOf(columns_, walked.record, cells);
        line({"deleted", idText(walked, old_.valid[number]), "", recordText(columns_, cells), ""});
      }
      ++number;
    });
    return code != err::ok ? code : failure;
  }

  bool differ() const { return lines_ > 0; }

 private:
  static std::string idText(const WalkedRecord& walked, bool valid) {
    return valid ? std::to_string(recordId(walked.header.flags)) : std::string();
  }

  bool matchedInOld(const WalkedRecord& walked, std::uint32_t number) const {
    if (!old_.valid[number]) return matched_[number];
    const Copy::Identified* record = findId(old_, recordId(walked.header.flags));
    return record != nullptr && matchedIds_[indexOf(old_, *record)];
  }

  void line(const std::vector<std::string>& cells) {
    out_ << csvLine(cells);
    if (cells[0] != "change") ++lines_;
  }

  ErrorCode compare(const WalkedRecord& walked, bool valid) {
    cellsOf(columns_, walked.record, cells_);
    if (valid) {
      const std::uint32_t id = recordId(walked.header.flags);
      const Copy::Identified* before = findId(old_, id);
      if (before == nullptr) {
        line({"added", std::to_string(id), "", "", recordText(columns_, cells_)});
        return err::ok;
      }
      matchedIds_[indexOf(old_, *before)] = true;
      if (before->sum == cellSum(cells_)) return err::ok;
      if (ErrorCode code = readRecordAt(old_.file, before->position, record_)) return code;
      cellsOf(columns_, record_, oldCells_);
      for (std::size_t c = 0; c < cells_.size(); ++c)
        if (cells_[c] != oldCells_[c])
          line({"changed", std::to_string(id), columns_.captions[c], oldCells_[c], cells_[c]});
      return err::ok;
    }
    // A record without an id is the same record as one of OLD's without an
    // id that holds the same values, each matched once.
    const std::uint64_t sum = cellSum(cells_);
    auto at = std::lower_bound(old_.anonymous.begin(), old_.anonymous.end(), sum,
                               [](const Copy::Anonymous& p, std::uint64_t wanted) { return p.sum < wanted; });
    for (; at != old_.anonymous.end() && at->sum == sum; ++at) {
      if (matched_[at->number]) continue;
      if (ErrorCode code = readRecordAt(old_.file, at->position, record_)) return code;
      cellsOf(columns_, record_, oldCells_);
      if (oldCells_ != cells_) continue;
      matched_[at->number] = true;
      return err::ok;
    }
    line({"added", "", "", "", recordText(columns_, cells_)});
    return err::ok;
  }

  Copy& old_;
  Copy& new_;
  const CsvColumns& columns_;
  std::ostream& out_;
  std::vector<bool> matchedIds_;  // OLD's records with an id, as they stand in identified: NEW has them
  std::vector<bool> matched_;     // OLD's records without one, by number
  std::size_t lines_ = 0;
  std::vector<std::string> cells_;
  std::vector<std::string> oldCells_;
  RecordImage record_;
};

}  // namespace

int diffCommand(const std::string& oldPath, const std::string& newPath, Console& console) {
  Copy older;
  Copy newer;
  if (int status = openCopy(oldPath, older, console); status != exitDone) return status;
  if (int status = openCopy(newPath, newer, console); status != exitDone) return status;
  if (auto difference = layoutDifference(older, newer)) {
    console.err << "tsq: " << *difference << "\n";
    return exitFailure;
  }
  const DatabaseImage image = layoutImageOf(newer.file);
  const CsvColumns columns(image.items);
  // NEW is walked in step and looked up in nothing: which of its ids are valid is all it keeps.
  for (auto [copy, keep] : {std::pair{&older, Survey::Everything}, {&newer, Survey::ValidOnly}})
    if (ErrorCode code = surveyCopy(*copy, columns, keep)) return fail(console, copy->path, messageOf(code));
  Differ differ(older, newer, columns, console);
  if (ErrorCode code = differ.run()) return fail(console, oldPath + ", " + newPath, messageOf(code));
  console.out << std::flush;
  return differ.differ() ? exitProblems : exitDone;
}

}  // namespace tsq
