// Two copies of one database: record ids, tsq ids, diff, merge, and the
// round trip through a spreadsheet (export --id, import --update), run as
// the user runs them, every file written checked with tsq check.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/tsq_commands.h"

namespace {

namespace fs = std::filesystem;
using tsq_test::Outcome;
using tsq_test::runTsq;

// All databases in this file share these three items, so export --id rows read _id, Name, Qty,
// Done.
const char* layout = R"("items": [{"kind": "Field", "caption": "Name"},
                                 {"kind": "Field", "caption": "Qty", "valueType": "Integer"},
                                 {"kind": "CheckBox", "caption": "Done"}])";

// Writes NAME.tsq from records (a JSON list) and more keys of the definition.
void make(const fs::path& folder, const std::string& name, const std::string& records,
          const std::string& more = R"("sortItem": "Name")") {
  std::ofstream(folder / (name + ".json")) << "{" << layout << ", " << more << (more.empty() ? "" : ", ")
                                            << "\"records\": " << records << "}";
  const Outcome made = runTsq(folder, "create " + name + ".tsq " + name + ".json --force");
  ASSERT_EQ(made.status, 0) << made.err;
}

// The common ancestor for diff and merge: three records with ids 1 to 3.
const std::string base = R"([{"_id": 1, "Name": "Amy", "Qty": 1}, {"_id": 2, "Name": "Bob", "Qty": 2},
                             {"_id": 3, "Name": "Cid", "Qty": 3}])";

// The records of a file as export --id writes them, without the header.
std::string rows(const fs::path& folder, const std::string& file) {
  const Outcome exported = runTsq(folder, "export --id " + file);
  EXPECT_EQ(exported.status, 0) << exported.err;
  const std::size_t header = exported.out.find("\r\n");
  return header == std::string::npos ? exported.out : exported.out.substr(header + 2);
}

// Exit status 0 from tsq check means no problems; otherwise its listing is shown with the file
// name.
void expectSound(const fs::path& folder, const std::string& file) {
  const Outcome checked = runTsq(folder, "check " + file);
  EXPECT_EQ(checked.status, 0) << file << ": " << checked.out;
}

// Every header of a file written by the tool: bit 31 clear, an id no other record has.
void expectOwnIds(const fs::path& path) {
  const DatabaseImage image = tsq_test::imageOfFile(path);
  std::vector<std::uint32_t> ids;
  for (const RecordImage& record : image.records) {
    EXPECT_EQ(record.flags & 0x80000000u, 0u);
    EXPECT_NE(record.flags, 0u);
    ids.push_back(record.flags);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

// ---- Ids ------------------------------------------------------------------------------------

TEST(RecordIds, CreateNumbersImportGoesOnAndIdsGivesTheRecordsWithoutOne) {
  const auto folder = tsq_test::scratchFolder();
  // In the definition's order; a given _id or _flags is kept, and not given twice.
  make(folder, "db", R"([{"Name": "Bob"}, {"Name": "Amy"}, {"Name": "Cid", "_id": 2}, {"Name": "Dan", "_flags": 2147483653}])");
  // Rows come in Name order, not id order.
  EXPECT_EQ(rows(folder, "db.tsq"), "3,Amy,,0\r\n1,Bob,,0\r\n2,Cid,,0\r\n5,Dan,,0\r\n");
  const Outcome dumped = runTsq(folder, "dump --json db.tsq");
  for (const char* key : {"\"_id\": 3", "\"_id\": 1", "\"_id\": 2", "\"_id\": 5", "\"_flags\": 2147483653"})
    EXPECT_NE(dumped.out.find(key), std::string::npos) << key << "\n" << dumped.out;

  std::ofstream(folder / "more.csv") << "Name\nEve\nAbe\n";
  // Imported records go on from the highest id, 5: Eve gets 6 and Abe 7, in the CSV's order.
  ASSERT_EQ(runTsq(folder, "import db.tsq more.csv").status, 0);
  EXPECT_EQ(rows(folder, "db.tsq"), "7,Abe,,0\r\n3,Amy,,0\r\n1,Bob,,0\r\n2,Cid,,0\r\n5,Dan,,0\r\n6,Eve,,0\r\n");

  // A second record with an id is another record; 0 is no id.
  make(folder, "dup", R"([{"Name": "a", "_id": 7}, {"Name": "b", "_id": 7}, {"Name": "c", "_id": 0}])");
  // The second 7 repeats an id and 0 is none, so both export with an empty id, and a warning
  // counts them.
  const Outcome exported = runTsq(folder, "export --id dup.tsq");
  EXPECT_EQ(exported.out, "_id,Name,Qty,Done\r\n7,a,,0\r\n,b,,0\r\n,c,,0\r\n");
  EXPECT_NE(exported.err.find("2 records have no id of its own"), std::string::npos) << exported.err;
  const Outcome given = runTsq(folder, "ids dup.tsq");
  // ids numbers those two records from above the highest id, 7, giving 8 and 9; a second run finds
  // none left to number.
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.out, "dup.tsq: 2 records given an id\n");
  EXPECT_EQ(rows(folder, "dup.tsq"), "7,a,,0\r\n8,b,,0\r\n9,c,,0\r\n");
  expectSound(folder, "dup.tsq");
  EXPECT_EQ(runTsq(folder, "ids dup.tsq").out, "dup.tsq: 0 records given an id\n");
}

// ---- diff ------------------------------------------------------------------------------------

TEST(Diff, ListsWhatChangedInTheNewOrderDeletionsLast) {
  // Status 1 means the files differ and 0 means they match. In the added-and-deleted case, Al has
  // no id; "Ed, Jr" is quoted because of its comma, with values joined by "; ". Deletions come
  // after everything else, and a re-key under the same id is a change, not a delete plus an add.
  struct Case {
    const char* name;
    std::string newer;
    std::string lines;  // after the header
    int status;
  };
  const Case cases[] = {
      {"the same", base, "", 0},
      {"a value changed",
       R"([{"_id": 1, "Name": "Amy", "Qty": 1}, {"_id": 2, "Name": "Bob", "Qty": 5, "Done": true}, {"_id": 3, "Name": "Cid", "Qty": 3}])",
       "changed,2,Qty,2,5\r\nchanged,2,Done,0,1\r\n", 1},
      {"added and deleted",
       R"([{"_id": 0, "Name": "Al"}, {"_id": 2, "Name": "Bob", "Qty": 2}, {"_id": 9, "Name": "Ed, Jr", "Qty": 4}, {"_id": 3, "Name": "Cid", "Qty": 3}])",
       "added,,,,Name=Al\r\nadded,9,,,\"Name=Ed, Jr; Qty=4\"\r\ndeleted,1,,Name=Amy; Qty=1,\r\n", 1},
      {"a re-key keeps the record", R"([{"_id": 1, "Name": "Zoe", "Qty": 1}, {"_id": 2, "Name": "Bob", "Qty": 2}, {"_id": 3, "Name": "Cid", "Qty": 3}])",
       "changed,1,Name,Amy,Zoe\r\n", 1},
  };
  const auto folder = tsq_test::scratchFolder();
  make(folder, "old", base);
  // Only new.tsq is rebuilt for each case; old.tsq is made once from base.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make(folder, "new", c.newer);
    const Outcome diff = runTsq(folder, "diff old.tsq new.tsq");
    EXPECT_EQ(diff.status, c.status) << diff.err;
    EXPECT_EQ(diff.out, "change,_id,column,old,new\r\n" + c.lines);
  }
}

TEST(Diff, MatchesRecordsWithoutIdsByTheirValues) {
  const auto folder = tsq_test::scratchFolder();
  // Without ids, records pair by equal values, one to one: one x and the y pair up, the second x
  // is deleted and z is added.
  make(folder, "old", R"([{"_id": 0, "Name": "x", "Qty": 1}, {"_id": 0, "Name": "x", "Qty": 1}, {"_id": 0, "Name": "y"}])");
  make(folder, "new", R"([{"_id": 0, "Name": "x", "Qty": 1}, {"_id": 0, "Name": "y"}, {"_id": 0, "Name": "z"}])");
  const Outcome diff = runTsq(folder, "diff old.tsq new.tsq");
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out, "change,_id,column,old,new\r\nadded,,,,Name=z\r\ndeleted,,,Name=x; Qty=1,\r\n");
}

TEST(Diff, RefusesOtherLayoutsAndTakesOnePasswordForBoth) {
  const auto folder = tsq_test::scratchFolder();
  make(folder, "old", base, R"("sortItem": "Name", "password": "pw")");
  make(folder, "new", base, R"("sortItem": "Name", "password": "pw")");
  EXPECT_EQ(runTsq(folder, "diff old.tsq new.tsq --password pw").status, 0);
  // A wrong password, like differing layouts below, gives status 2 rather than the 1 that reports
  // differences.
  EXPECT_EQ(runTsq(folder, "diff old.tsq new.tsq --password no").status, 2);
  std::ofstream(folder / "other.json") << R"({"items": [{"kind": "Field", "caption": "Name"},
      {"kind": "Field", "caption": "Count", "valueType": "Integer"}, {"kind": "CheckBox", "caption": "Done"}]})";
  ASSERT_EQ(runTsq(folder, "create other.tsq other.json").status, 0);
  const Outcome diff = runTsq(folder, "diff other.tsq new.tsq --password pw");
  EXPECT_EQ(diff.status, 2);
  EXPECT_EQ(diff.out, "");
  // Items are counted from zero, so item 1 is the second one: Count in one file, Qty in the other.
  EXPECT_EQ(diff.err, "tsq: the layouts differ: item 1 is \"Count\" in other.tsq, \"Qty\" in new.tsq\n");
}

// ---- merge ------------------------------------------------------------------------------------

TEST(Merge, BringsTwoEditedCopiesTogetherValueByValue) {
  // A conflict line lists id, column, then the base, mine and theirs values. For example, Amy's
  // Qty is 1 in base, 5 in mine and 8 in theirs; with --prefer, the conflict goes to standard
  // error and the chosen side's value is written.
  struct Case {
    const char* name;
    std::string mine;
    std::string theirs;
    std::string prefer;     // "", "mine" or "theirs"
    int status;
    std::string conflicts;  // the lines, on standard output without --prefer, on standard error with it
    std::string merged;     // OUT's records as export --id gives them; none when nothing is written
  };
  const std::string mineQty = R"([{"_id": 1, "Name": "Amy", "Qty": 5}, {"_id": 2, "Name": "Bob", "Qty": 2}, {"_id": 3, "Name": "Cid", "Qty": 3}])";
  const std::string theirsQty = R"([{"_id": 1, "Name": "Amy", "Qty": 8}, {"_id": 2, "Name": "Bea", "Qty": 2}, {"_id": 3, "Name": "Cid", "Qty": 3}])";
  // Additions get ids above the highest any input holds, 40 here: mine's two Dans become 41 and
  // 42, and theirs' Eve, although it had 40, becomes 43.
  const Case cases[] = {
      {"each side changes other values", mineQty,
       R"([{"_id": 1, "Name": "Amy", "Qty": 1, "Done": true}, {"_id": 2, "Name": "Abe", "Qty": 2}, {"_id": 3, "Name": "Cid", "Qty": 3}])",
       "", 0, "", "2,Abe,2,0\r\n1,Amy,5,1\r\n3,Cid,3,0\r\n"},
      {"both make the same change", mineQty, mineQty, "", 0, "", "1,Amy,5,0\r\n2,Bob,2,0\r\n3,Cid,3,0\r\n"},
      {"a conflict writes nothing", mineQty, theirsQty, "", 1, "conflict,1,Qty,1,5,8\r\n", ""},
      {"a conflict theirs wins", mineQty, theirsQty, "theirs", 0, "conflict,1,Qty,1,5,8\r\n",
       "1,Amy,8,0\r\n2,Bea,2,0\r\n3,Cid,3,0\r\n"},
      {"a conflict mine wins", mineQty, theirsQty, "mine", 0, "conflict,1,Qty,1,5,8\r\n",
       "1,Amy,5,0\r\n2,Bea,2,0\r\n3,Cid,3,0\r\n"},
      {"deleted on one side, unchanged on the other", R"([{"_id": 1, "Name": "Amy", "Qty": 1}, {"_id": 3, "Name": "Cid", "Qty": 3}])",
       base, "", 0, "", "1,Amy,1,0\r\n3,Cid,3,0\r\n"},
      {"deleted on one side, changed on the other", R"([{"_id": 1, "Name": "Amy", "Qty": 1}, {"_id": 2, "Name": "Bob", "Qty": 2}])",
       R"([{"_id": 1, "Name": "Amy", "Qty": 1}, {"_id": 2, "Name": "Bob", "Qty": 2}, {"_id": 3, "Name": "Cid", "Qty": 9}])", "", 1,
       "conflict,3,,Name=Cid; Qty=3,,Name=Cid; Qty=9\r\n", ""},
      {"the changed record kept", R"([{"_id": 1, "Name": "Amy", "Qty": 1}, {"_id": 2, "Name": "Bob", "Qty": 2}])",
       R"([{"_id": 1, "Name": "Amy", "Qty": 1}, {"_id": 2, "Name": "Bob", "Qty": 2}, {"_id": 3, "Name": "Cid", "Qty": 9}])", "theirs", 0,
       "conflict,3,,Name=Cid; Qty=3,,Name=Cid; Qty=9\r\n", "1,Amy,1,0\r\n2,Bob,2,0\r\n3,Cid,9,0\r\n"},
      {"additions on both sides get fresh ids",
       R"([{"_id": 1, "Name": "Amy", "Qty": 1}, {"_id": 2, "Name": "Bob", "Qty": 2}, {"_id": 3, "Name": "Cid", "Qty": 3}, {"_id": 0, "Name": "Dan"}, {"_id": 0, "Name": "Dan"}])",
       R"([{"_id": 1, "Name": "Amy", "Qty": 1}, {"_id": 2, "Name": "Bob", "Qty": 2}, {"_id": 3, "Name": "Cid", "Qty": 3}, {"_id": 40, "Name": "Eve"}])",
       "", 0, "", "1,Amy,1,0\r\n2,Bob,2,0\r\n3,Cid,3,0\r\n41,Dan,,0\r\n42,Dan,,0\r\n43,Eve,,0\r\n"},
  };
  const auto folder = tsq_test::scratchFolder();
  make(folder, "base", base);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make(folder, "mine", c.mine);
    make(folder, "theirs", c.theirs);
    // out.tsq is removed before each case so the existence check reflects this case alone, and so
    // merge, which refuses an existing output without --force, can write it.
    fs::remove(folder / "out.tsq");
    const Outcome merged =
        runTsq(folder, "merge base.tsq mine.tsq theirs.tsq out.tsq" + (c.prefer.empty() ? "" : " --prefer " + c.prefer));
    EXPECT_EQ(merged.status, c.status) << merged.err;
    EXPECT_EQ(merged.out, c.prefer.empty() ? c.conflicts : "");
    if (!c.prefer.empty()) {
      // With --prefer, only the start of standard error is checked, since the conflict lines come
      // first.
      EXPECT_TRUE(merged.err.starts_with(c.conflicts)) << merged.err;
    }
    if (c.merged.empty()) {
      EXPECT_FALSE(fs::exists(folder / "out.tsq"));
      continue;
    }
    EXPECT_EQ(rows(folder, "out.tsq"), c.merged);
    expectSound(folder, "out.tsq");
    // Every written record must hold an id of its own.
    expectOwnIds(folder / "out.tsq");
  }
}

// Records without an id are paired with BASE's by their values, each BASE
// record once; a record repeating an id another holds is one without an id.
TEST(Merge, RecordsWithoutIdsArePairedByValueAndRepeatedIdsAreOthers) {
  const auto folder = tsq_test::scratchFolder();
  // Base holds two id-less x records and a y; mine drops one x and adds a second record under
  // Amy's id 1; theirs drops y, adds z, changes Dee and repeats Dee's id 4.
  make(folder, "base", R"([{"_id": 1, "Name": "Amy", "Qty": 1}, {"_id": 0, "Name": "x"}, {"_id": 0, "Name": "x"},
                           {"_id": 0, "Name": "y", "Qty": 2}, {"_id": 4, "Name": "Dee"}])");
  // One x gone, a copy of Amy under her id.
  make(folder, "mine", R"([{"_id": 1, "Name": "Amy", "Qty": 1}, {"_id": 0, "Name": "x"}, {"_id": 0, "Name": "y", "Qty": 2},
                           {"_id": 4, "Name": "Dee"}, {"_id": 1, "Name": "Amy copy"}])");
  // y gone, z added, Dee changed and copied.
  make(folder, "theirs", R"([{"_id": 1, "Name": "Amy", "Qty": 1}, {"_id": 0, "Name": "x"}, {"_id": 0, "Name": "x"},
                             {"_id": 0, "Name": "z"}, {"_id": 4, "Name": "Dee", "Qty": 7}, {"_id": 4, "Name": "Dee again"}])");
  const Outcome merged = runTsq(folder, "merge base.tsq mine.tsq theirs.tsq out.tsq");
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, "");
  // The merged file keeps one x (one deletion, one unchanged) and loses y, since theirs deleted it
  // while mine left it unchanged. Dee takes theirs' Qty 7. Records that lacked an id, or repeated
  // one, get fresh ids from 5 upward.
  EXPECT_EQ(rows(folder, "out.tsq"), "1,Amy,1,0\r\n5,Amy copy,,0\r\n4,Dee,7,0\r\n7,Dee again,,0\r\n6,x,,0\r\n8,z,,0\r\n");
  expectSound(folder, "out.tsq");
  expectOwnIds(folder / "out.tsq");

  // The same copies compared: repeated ids and records without one, matched by their values.
  const Outcome diff = runTsq(folder, "diff theirs.tsq mine.tsq");
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out,
            "change,_id,column,old,new\r\nadded,,,,Name=Amy copy\r\nchanged,4,Qty,7,\r\nadded,,,,Name=y; Qty=2\r\n"
            "deleted,,,Name=Dee again,\r\ndeleted,,,Name=x,\r\ndeleted,,,Name=z,\r\n");
}

TEST(Merge, TheSortOrderAndTheTextsFollowTheSideThatChangedThem) {
  const auto folder = tsq_test::scratchFolder();
  make(folder, "base", base);
  make(folder, "mine", base, R"("sortItem": "Name", "mailSubject": "mine")");
  make(folder, "theirs", R"([{"_id": 1, "Name": "Amy", "Qty": 9}, {"_id": 2, "Name": "Bob", "Qty": 2}, {"_id": 3, "Name": "Cid", "Qty": 3}])",
       R"("sortItem": "Qty", "smsNumber": "0700", "smsMessage": "late")");
  ASSERT_EQ(runTsq(folder, "merge base.tsq mine.tsq theirs.tsq out.tsq").status, 0);
  // Only theirs changed the sort item, to Qty, so rows come in Qty order 2, 3, 9 with Amy's new 9;
  // only mine changed the mail subject, so it keeps mine's.
  EXPECT_EQ(rows(folder, "out.tsq"), "2,Bob,2,0\r\n3,Cid,3,0\r\n1,Amy,9,0\r\n");
  const DatabaseImage out = tsq_test::imageOfFile(folder / "out.tsq");
  // The sort item is stored as an item index counted from zero, so 1 is Qty.
  EXPECT_EQ(out.sortItem, 1u);
  EXPECT_EQ(out.smsNumber, u"0700");
  EXPECT_EQ(out.smsMessage, u"late");
  EXPECT_EQ(out.header.mailSubject, u"mine");
  expectSound(folder, "out.tsq");
}

TEST(Merge, WritesOutOnlyWhenFreeOrForcedAndNeverForOtherLayouts) {
  const auto folder = tsq_test::scratchFolder();
  make(folder, "base", base, R"("sortItem": "Name", "password": "pw")");
  make(folder, "mine", R"([{"_id": 1, "Name": "Amy", "Qty": 5}])", R"("sortItem": "Name", "password": "pw")");
  make(folder, "theirs", base, R"("sortItem": "Name", "password": "pw")");
  const auto mineBefore = tsq_test::readBytes(folder / "mine.tsq");
  // Output to an existing file is refused with status 2 unless --force is given, and the file's
  // bytes stay the same.
  Outcome refused = runTsq(folder, "merge base.tsq mine.tsq theirs.tsq mine.tsq --password pw");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "tsq: mine.tsq: exists already (--force replaces it)\n");
  EXPECT_EQ(tsq_test::readBytes(folder / "mine.tsq"), mineBefore);
  const Outcome forced = runTsq(folder, "merge base.tsq mine.tsq theirs.tsq mine.tsq --force --password pw");
  ASSERT_EQ(forced.status, 0) << forced.err;
  // theirs is unchanged from base, so mine's one-record version wins; the password travels in the
  // argument string to export and check.
  EXPECT_EQ(rows(folder, "mine.tsq --password pw"), "1,Amy,5,0\r\n");
  expectSound(folder, "mine.tsq --password pw");

  std::ofstream(folder / "other.json") << R"({"items": [{"kind": "Field", "caption": "Name"}]})";
  ASSERT_EQ(runTsq(folder, "create other.tsq other.json").status, 0);
  // Differing layouts stop the merge before anything is written, even with --prefer.
  const Outcome other = runTsq(folder, "merge base.tsq other.tsq theirs.tsq out.tsq --password pw --prefer mine");
  EXPECT_EQ(other.status, 2);
  EXPECT_EQ(other.err, "tsq: the layouts differ: base.tsq has 3 items, other.tsq 1; nothing merged\n");
  EXPECT_FALSE(fs::exists(folder / "out.tsq"));
}

// ---- Through a spreadsheet ------------------------------------------------------------------

// text as UTF-16LE with its byte-order mark, as spreadsheets save "Unicode text".
std::string utf16le(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

TEST(ImportUpdate, ChangesTheRecordsTheIdsNameAndAddsTheRest) {
  struct Case {
    const char* name;
    std::string csv;
    std::string options;
    int status;
    // said is matched only against the end of standard error; an empty after means the database's
    // bytes must stay exactly as created.
    std::string said;    // the end of standard error
    std::string after;   // the records as export --id gives them; empty: unchanged
  };
  const std::string unchanged;
  // "02" equals the stored 2, so that row counts as unchanged. The UTF-16 é comes back as UTF-8
  // bytes. A dry run prints its counts but writes nothing. An unknown id aborts the import with
  // the line and column of the cell.
  const Case cases[] = {
      {"a BOM, a change, an addition", "\xEF\xBB\xBF_id,Name,Qty\r\n1,Amy,7\r\n,Eve,4\r\n", "", 0,
       "1 added, 1 updated, 0 unchanged\n", "1,Amy,7,0\r\n2,Bob,2,0\r\n3,Cid,3,0\r\n4,Eve,4,0\r\n"},
      {"UTF-16 with semicolons", utf16le(u"_id;Name\r\n2;B\u00e9\r\n"), "", 0,
       "0 added, 1 updated, 0 unchanged\n", "1,Amy,1,0\r\n2,B\xC3\xA9,2,0\r\n3,Cid,3,0\r\n"},
      {"tabs named", "_id\tDone\n3\t1\n", "--delimiter tab", 0, "0 added, 1 updated, 0 unchanged\n",
       "1,Amy,1,0\r\n2,Bob,2,0\r\n3,Cid,3,1\r\n"},
      {"a re-key moves the record", "_id,Name\n1,Zed\n", "", 0, "0 added, 1 updated, 0 unchanged\n",
       "2,Bob,2,0\r\n3,Cid,3,0\r\n1,Zed,1,0\r\n"},
      {"an empty cell empties", "_id,Qty\n2,\n", "", 0, "0 added, 1 updated, 0 unchanged\n",
       "1,Amy,1,0\r\n2,Bob,,0\r\n3,Cid,3,0\r\n"},
      {"the same values", "_id,Name,Qty\n1,Amy,1\n2,Bob,02\n", "", 0, "0 added, 0 updated, 2 unchanged\n", unchanged},
      {"a dry run", "_id,Name\n1,Zed\n,Xen\n", "--dry-run", 0, "1 added, 1 updated, 0 unchanged\n", unchanged},
      {"an id of no record", "_id,Qty\n1,9\n42,1\n", "", 1,
       "tsq: up.csv: line 3, column 1 (\"_id\"): \"42\" names no record\ntsq: db.tsq: nothing imported\n", unchanged},
      {"a header of no item", "Name;Count\nx;1\n", "", 1,
       "no value item is called \"Name;Count\" (read as UTF-8 with \",\" between the columns)\ntsq: db.tsq: nothing imported\n",
       unchanged},
  };
  const auto folder = tsq_test::scratchFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make(folder, "db", base);
    const auto before = tsq_test::readBytes(folder / "db.tsq");
    // Binary mode writes the BOM and UTF-16 bytes exactly, without newline translation.
    std::ofstream(folder / "up.csv", std::ios::binary | std::ios::trunc) << c.csv;
    const Outcome imported = runTsq(folder, "import --update db.tsq up.csv " + c.options);
    EXPECT_EQ(imported.status, c.status) << imported.err;
    EXPECT_TRUE(imported.err.ends_with(c.said)) << imported.err;
    if (c.after.empty()) EXPECT_EQ(tsq_test::readBytes(folder / "db.tsq"), before);
    else EXPECT_EQ(rows(folder, "db.tsq"), c.after);
    expectSound(folder, "db.tsq");
  }
}

// Records that share one sort value, some re-keyed before the others are
// changed: each later row finds its record though the moves shifted it, as
// far as one place a move (before or after where it stood).
TEST(ImportUpdate, FindsEachRecordAfterMovesAmongRecordsOfOneValue) {
  struct Case {
    const char* name;
    std::string csv;
    std::string after;
  };
  // Eight records all named s with Qty 1 to 8 and ids 1 to 8. Re-keying some out of the run of s
  // shifts the others' positions by one, before or after, while the later rows are still being
  // looked up.
  const Case cases[] = {
      {"moved to the front: later records stand further on", "_id,Name,Qty\n7,a,7\n8,b,8\n3,s,30\n1,y,1\n2,s,20\n",
       "7,a,7,0\r\n8,b,8,0\r\n2,s,20,0\r\n3,s,30,0\r\n4,s,4,0\r\n5,s,5,0\r\n6,s,6,0\r\n1,y,1,0\r\n"},
      {"moved to the end: later records stand further back", "_id,Name,Qty\n1,y,1\n2,z,2\n5,s,50\n7,a,7\n6,s,60\n",
       "7,a,7,0\r\n3,s,3,0\r\n4,s,4,0\r\n5,s,50,0\r\n6,s,60,0\r\n8,s,8,0\r\n1,y,1,0\r\n2,z,2,0\r\n"},
  };
  const auto folder = tsq_test::scratchFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make(folder, "db", R"([{"Name": "s", "Qty": 1}, {"Name": "s", "Qty": 2}, {"Name": "s", "Qty": 3}, {"Name": "s", "Qty": 4},
                           {"Name": "s", "Qty": 5}, {"Name": "s", "Qty": 6}, {"Name": "s", "Qty": 7}, {"Name": "s", "Qty": 8}])");
    // Unlike the cases above, this opens in text mode; the reader accepts lines ending in \n or
    // \r\n, as the earlier cases show.
    std::ofstream(folder / "up.csv", std::ios::trunc) << c.csv;
    const Outcome imported = runTsq(folder, "import --update db.tsq up.csv");
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "0 added, 5 updated, 0 unchanged\n");
    EXPECT_EQ(rows(folder, "db.tsq"), c.after);
    expectSound(folder, "db.tsq");
  }
}

TEST(ExportIds, ABomAndAnIdColumnMakeTheRoundTrip) {
  const auto folder = tsq_test::scratchFolder();
  make(folder, "db", base);
  // --bom puts the UTF-8 byte-order mark first and --id adds the _id column, which lets import
  // --update find every record again.
  ASSERT_EQ(runTsq(folder, "export --id --bom db.tsq sheet.csv").status, 0);
  EXPECT_EQ(tsq_test::readText(folder / "sheet.csv"),
            "\xEF\xBB\xBF_id,Name,Qty,Done\r\n1,Amy,1,0\r\n2,Bob,2,0\r\n3,Cid,3,0\r\n");
  const Outcome back = runTsq(folder, "import --update db.tsq sheet.csv");
  EXPECT_EQ(back.status, 0) << back.err;
  // Every row matches its record exactly, so all three count as unchanged.
  EXPECT_EQ(back.err, "0 added, 0 updated, 3 unchanged\n");
}

}  // namespace
