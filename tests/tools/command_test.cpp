// The tsq command itself: exit statuses, messages and files.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "storage/bytes.h"
#include "tests/tools/scratch.h"

namespace {

// Runs the built tsq binary through the shell, in a scratch folder per test, and checks its exit
// statuses, the exact texts it writes to its output streams, and the files it leaves behind. tsq()
// starts each run in a session of its own with input from /dev/null and collects both streams
// through files, so a protected database cannot prompt for a password. The tests cover create,
// dump, check, import, export, compact and the help and version pages. Status 0 means success, 1
// means check or import found problems in the data, and 2 means a bad command line or an input
// that was refused or could not be read. Some tests damage a freshly created file by cutting or
// overwriting bytes at offsets worked out from its layout.
struct Result {
  // The status is -1 when tsq did not exit normally, for example when a signal killed it.
  int status;
  std::string out;
  std::string err;
};

// Runs tsq with arguments (already quoted for the shell) in folder. In a
// session of its own it has no terminal to ask a password on.
Result tsq(const std::filesystem::path& folder, const std::string& arguments) {
  // The cd comes first, so relative names in arguments resolve inside folder. -w makes setsid wait
  // for tsq and pass on its exit status. out.txt and err.txt are overwritten on every run.
  std::string command = "cd '" + folder.string() + "' && setsid -w '" TSQ_BINARY "' " + arguments +
                        " >out.txt 2>err.txt </dev/null";
  int raw = std::system(command.c_str());
  // std::system returns a wait status. WEXITSTATUS gives the exit code only when WIFEXITED says
  // the process exited normally.
  Result run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, tsq_test::readText(folder / "out.txt"),
          tsq_test::readText(folder / "err.txt")};
  return run;
}

// Returns the sample's path already wrapped in single quotes, ready for the shell.
std::string sample(const char* name) { return "'" + std::string(SAMPLES_DIR) + "/" + name + ".json'"; }

// The definition has one Field item, "Name", used as the sort item, and the records Anna and Ben.
// Later tests derive byte offsets from these names: Anna's record is 12 + 20 bytes and Ben's is 12
// + 18.
const char* smallDefinition = R"({"items": [{"kind": "Field", "caption": "Name"}], "sortItem": "Name",
  "records": [{"Name": "Anna"}, {"Name": "Ben"}]})";

TEST(Command, CreateRefusesToReplaceAFileWithoutForce) {
  auto folder = tsq_test::scratchFolder();
  std::ofstream(folder / "def.json") << smallDefinition;
  // The bytes of this first create are kept so that the forced re-create can be compared with
  // them, which shows create is deterministic.
  ASSERT_EQ(tsq(folder, "create a.tsq def.json").status, 0);
  auto made = tsq_test::readBytes(folder / "a.tsq");

  // A three-byte file that is not a database must be left exactly as it was when create refuses to
  // replace it.
  tsq_test::writeBytes(folder / "a.tsq", {1, 2, 3});
  Result refused = tsq(folder, "create a.tsq def.json");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("tsq: a.tsq: exists already"), std::string::npos) << refused.err;
  EXPECT_EQ(tsq_test::readBytes(folder / "a.tsq"), (std::vector<std::uint8_t>{1, 2, 3}));

  // --force lets create replace the file, and the result is the same bytes as the first create.
  EXPECT_EQ(tsq(folder, "create a.tsq def.json --force").status, 0);
  EXPECT_EQ(tsq_test::readBytes(folder / "a.tsq"), made);
}

// A definition that can be read only once, from a pipe, makes the file
// the same definition in a file makes, its records read again or not.
TEST(Command, CreateReadsADefinitionFromAPipe) {
  auto folder = tsq_test::scratchFolder();
  // The second definition lists its records out of sort order and gives one of them an _id.
  const char* definitions[] = {
      smallDefinition,
      R"({"items": [{"kind": "Field", "caption": "Name"}], "records": [{"Name": "b"}, {"Name": "a", "_id": 1}],
        "sortItem": "Name"})",
  };
  for (const char* text : definitions) {
    // The file is truncated on each turn so that the longer first definition leaves no tail
    // behind.
    std::ofstream(folder / "def.json", std::ios::trunc) << text;
    ASSERT_EQ(tsq(folder, "create file.tsq def.json --force").status, 0) << text;
    // /dev/stdin fed by a pipe cannot be rewound, so create must produce the same file while
    // reading the definition only once.
    const std::string piped =
        "cd '" + folder.string() + "' && cat def.json | '" TSQ_BINARY "' create piped.tsq /dev/stdin --force";
    // This is the raw status from system, which is 0 only when tsq, the last command in the
    // pipeline, exits with 0.
    ASSERT_EQ(std::system(piped.c_str()), 0) << text;
    EXPECT_EQ(tsq_test::readBytes(folder / "piped.tsq"), tsq_test::readBytes(folder / "file.tsq")) << text;
  }
}

TEST(Command, ABadDefinitionIsNamedAndExitsWith2) {
  auto folder = tsq_test::scratchFolder();
  std::ofstream(folder / "bad.json") << R"({"items": [{"kind": "Calculated", "caption": "T", "expression": "1 +"}]})";
  Result run = tsq(folder, "create out.tsq bad.json");
  EXPECT_EQ(run.status, 2);
  // "1 +" is three characters long, so character 4 is just past its end, where the missing operand
  // belongs. Items are counted from 0.
  EXPECT_NE(run.err.find("tsq: bad.json: item 0 (\"T\"): expression: at character 4"), std::string::npos) << run.err;
  // A failed create must leave no output file behind.
  EXPECT_FALSE(std::filesystem::exists(folder / "out.tsq"));

  // Not JSON, or JSON with a number no double holds: said with its line,
  // its column and what was expected there, in no library's terms.
  struct Broken {
    const char* text;
    const char* err;
  };
  // Lines and columns count from 1. In {"items": [ the eleventh character is [, so the missing
  // value is reported at column 12. In the second case 1e400 starts at column 20. In the four-line
  // case the third line is "b" 2} with the 2 at column 7.
  const Broken broken[] = {
      {"{\"items\": [", "line 1, column 12: expected a value, found the end of the text"},
      {"{\"items\": [], \"x\": 1e400}", "line 1, column 20: the number 1e400 is beyond the range of a number"},
      {"-8e1438", "line 1, column 1: the number -8e1438 is beyond the range of a number"},
      {"{\n  \"a\": 1,\n  \"b\" 2}", "line 3, column 7: expected ':', found a number"},
      {"[1,]", "line 1, column 4: expected a value, found ']'"},
      {"{\"a\": 1}}", "line 1, column 9: expected the end of the text, found '}'"},
      {"{'a': 1}", "line 1, column 2: expected a text in quotes, found a word that is no value (values are true, "
                   "false, null, numbers, texts in quotes, [...] and {...})"},
      {"{\"\u00e9\": tru}", "line 1, column 10: found a word that is no value (values are true, false, null, "
                             "numbers, texts in quotes, [...] and {...})"},
      {"{\"a\": \"x\ny\"}", "line 1, column 9: found a line break or control character inside a text in quotes "
                            "(write it as \\n or \\u00XX)"},
      {"", "line 1, column 1: expected a value, found the end of the text"},
  };
  for (const Broken& b : broken) {
    std::ofstream(folder / "broken.json", std::ios::trunc) << b.text;
    Result said = tsq(folder, "create out.tsq broken.json");
    EXPECT_EQ(said.status, 2) << b.text;
    // stderr must be exactly one line: the file name, the message and a newline.
    EXPECT_EQ(said.err, "tsq: broken.json: " + std::string(b.err) + "\n") << b.text;
  }
  // A definition file that does not exist also exits with 2.
  EXPECT_EQ(tsq(folder, "create out.tsq missing.json").status, 2);
}

TEST(Command, DumpJsonOfEachSampleCreatesTheSameFile) {
  auto folder = tsq_test::scratchFolder();
  for (const char* name : {"contacts", "expenses", "elements", "notebook"}) {
    ASSERT_EQ(tsq(folder, std::string("create first.tsq ") + sample(name) + " --force").status, 0) << name;
    // The samples are protected with the password secret, which every run on them below passes.
    Result dump = tsq(folder, "dump --json first.tsq --password secret");
    ASSERT_EQ(dump.status, 0) << name << dump.err;
    std::ofstream(folder / "dumped.json", std::ios::trunc) << dump.out;
    ASSERT_EQ(tsq(folder, "create second.tsq dumped.json --force").status, 0) << name;
    // Identical bytes show that dump --json carries everything create writes into the file.
    EXPECT_EQ(tsq_test::readBytes(folder / "first.tsq"), tsq_test::readBytes(folder / "second.tsq")) << name;

    // check must find each sample sound, with status 0.
    Result check = tsq(folder, "check first.tsq --password secret");
    EXPECT_EQ(check.status, 0) << name << "\n" << check.out;
    Result human = tsq(folder, "dump first.tsq --password secret");
    EXPECT_EQ(human.status, 0) << name;
    // The human-readable dump must include a "Layout:" section.
    EXPECT_NE(human.out.find("Layout:"), std::string::npos);
  }
}

TEST(Command, APasswordIsCheckedIgnoringCase) {
  auto folder = tsq_test::scratchFolder();
  ASSERT_EQ(tsq(folder, "create n.tsq " + sample("notebook")).status, 0);
  struct Case {
    const char* arguments;
    int status;
    const char* err;
  };
  // The password matches regardless of case, and both --password PW and --password=PW are
  // accepted. A wrong password exits with 2 and the same one-line message for check and dump.
  const Case cases[] = {
      {"check n.tsq --password secret", 0, ""},
      {"check n.tsq --password SeCrEt", 0, ""},
      {"check n.tsq --password=secret", 0, ""},
      {"check n.tsq --password secrets", 2, "tsq: n.tsq: Incorrect password\n"},
      {"dump n.tsq --password wrong", 2, "tsq: n.tsq: Incorrect password\n"},
      // Without a terminal to ask on, no password is given: that is said.
      {"dump n.tsq", 2, "tsq: n.tsq: is protected by a password; give it with --password PW\n"},
      {"export n.tsq", 2, "tsq: n.tsq: is protected by a password; give it with --password PW\n"},
      {"compact n.tsq", 2, "tsq: n.tsq: is protected by a password; give it with --password PW\n"},
      {"import n.tsq n.csv", 2, "tsq: n.tsq: is protected by a password; give it with --password PW\n"},
  };
  for (const Case& c : cases) {
    Result run = tsq(folder, c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_EQ(run.err, c.err) << c.arguments;
  }
}

TEST(Command, UnreadableFilesExitWith2AndTheSystemsMessage) {
  auto folder = tsq_test::scratchFolder();
  std::ofstream(folder / "def.json") << smallDefinition;
  ASSERT_EQ(tsq(folder, "create good.tsq def.json").status, 0);
  auto good = tsq_test::readBytes(folder / "good.tsq");

  auto truncated = good;
  // 30 bytes is too short for the header and the layout.
  truncated.resize(30);
  tsq_test::writeBytes(folder / "truncated.tsq", truncated);
  auto newer = good;
  // The first 32-bit value is overwritten with 2, which is reported as needing a newer program.
  // Writing 0 there at 451 is reported as not a database at all.
  storeU32(newer.data(), 2);
  tsq_test::writeBytes(folder / "newer.tsq", newer);
  auto noData = good;
  // Anna's record is 12 + 20 bytes: an 8-byte entry header, a 2-byte count, and five 16-bit units
  // for "Anna" plus the terminator. Ben's is 12 + 18. Cutting 20 of the DataHeader's 28 bytes
  // leaves 8 of them after the intact layout.
  noData.resize(good.size() - (12 + 20) - (12 + 18) - 20);  // the layout and 8 bytes of the DataHeader
  tsq_test::writeBytes(folder / "nodata.tsq", noData);

  struct Case {
    const char* arguments;
    const char* err;
  };
  // Files of other kinds: random bytes, JSON, an empty file.
  std::vector<std::uint8_t> random(600);
  std::uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed supplies the top 8 bits of each step, so
  // these 600 bytes are the same on every run.
  for (std::uint8_t& b : random) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
  tsq_test::writeBytes(folder / "random.tsq", random);
  // This is JSON text under a .tsq name.
  std::ofstream(folder / "json.tsq") << smallDefinition;
  tsq_test::writeBytes(folder / "empty.tsq", {});
  auto zero = good;
  storeU32(zero.data(), 0);
  tsq_test::writeBytes(folder / "zero.tsq", zero);

  const Case cases[] = {
      {"check missing.tsq", "tsq: missing.tsq: no such file\n"},
      {"dump missing.tsq", "tsq: missing.tsq: no such file\n"},
      {"export missing.tsq", "tsq: missing.tsq: no such file\n"},
      {"compact missing.tsq", "tsq: missing.tsq: no such file\n"},
      {"check nofolder/missing.tsq", "tsq: nofolder/missing.tsq: no such file\n"},
      {"check truncated.tsq", "tsq: truncated.tsq: is not a Tessra database, or its header and layout are damaged\n"},
      {"dump truncated.tsq", "tsq: truncated.tsq: is not a Tessra database, or its header and layout are damaged\n"},
      {"check newer.tsq", "tsq: newer.tsq: Newer Tessra required to read this database\n"},
      {"check nodata.tsq", "tsq: nodata.tsq: Error reading data\n"},
      {"check random.tsq", "tsq: random.tsq: is not a Tessra database\n"},
      {"dump json.tsq", "tsq: json.tsq: is not a Tessra database\n"},
      {"export json.tsq", "tsq: json.tsq: is not a Tessra database\n"},
      {"import json.tsq def.json", "tsq: json.tsq: is not a Tessra database\n"},
      {"check empty.tsq", "tsq: empty.tsq: is not a Tessra database\n"},
      {"check zero.tsq", "tsq: zero.tsq: is not a Tessra database\n"},
  };
  // Every case must exit with 2 and print exactly its one-line message.
  for (const Case& c : cases) {
    Result run = tsq(folder, c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_EQ(run.err, c.err) << c.arguments;
  }
}

TEST(Command, CheckPrintsOneLinePerProblemAndExitsWith1) {
  auto folder = tsq_test::scratchFolder();
  std::ofstream(folder / "def.json") << smallDefinition;
  ASSERT_EQ(tsq(folder, "create db.tsq def.json").status, 0);
  auto bytes = tsq_test::readBytes(folder / "db.tsq");
  // The DataHeader is the 28 bytes behind the layout, then Anna's record (12 + 20) and Ben's.
  std::size_t dataBase = bytes.size() - 28 - 32 - 30;
  // recordCount is at offset 0 and sortItem at offset 12, the fourth 32-bit field, matching
  // DataHeader's field order.
  storeU32(bytes.data() + dataBase, 5);       // recordCount
  storeU32(bytes.data() + dataBase + 12, 7);  // sortItem outside the layout
  tsq_test::writeBytes(folder / "db.tsq", bytes);
  // No password is given because the small definition does not set one.
  Result run = tsq(folder, "check db.tsq");
  EXPECT_EQ(run.status, 1);
  // Problems are written to stdout, one line each, and the run exits with 1.
  EXPECT_EQ(run.out,
            "db.tsq: sortItem 7 names no item of the layout\n"
            "db.tsq: the record chain holds 2 records, recordCount says 5\n");
}

TEST(Command, BadCommandLinesExitWith2) {
  auto folder = tsq_test::scratchFolder();
  for (const char* arguments : {"", "create", "create a.tsq", "dump", "check a b", "frobnicate x", "dump --bogus x.tsq",
                                "check --json x.tsq", "create --json a b", "import a.tsq", "import a b c",
                                "import --force a b", "export", "export a b c", "export --json a", "compact",
                                "compact a b", "compact --force a", "help create dump", "help frobnicate", "recover a",
                                "recover a b c", "recover --json a b"}) {
    // Every malformed line must exit with 2 and point to tsq --help on stderr.
    Result run = tsq(folder, arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_NE(run.err.find("tsq --help"), std::string::npos) << arguments;
  }
  // --help itself succeeds, and its page includes the "Exit status" section.
  Result help = tsq(folder, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
}

TEST(Command, TheCommandLinesTheReadmeShowsWork) {
  auto folder = tsq_test::scratchFolder();
  // --help all and help all: the overview, then every command's page.
  Result all = tsq(folder, "--help all");
  EXPECT_EQ(all.status, 0) << all.err;
  // rfind(x, 0) == 0 tests whether the text starts with x, so the overview must come first.
  EXPECT_EQ(all.out.rfind(tsq(folder, "--help").out, 0), 0u);
  for (const char* command : {"create", "dump", "check", "import", "export", "compact", "recover", "help"})
    EXPECT_NE(all.out.find(std::string("\nUsage: tsq ") + command + " "), std::string::npos) << command;
  EXPECT_EQ(tsq(folder, "help all").out, all.out);

  // No command: the usage, as a bad command line.
  Result bare = tsq(folder, "");
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  // With no command, the overview goes to stderr and stdout stays empty.
  EXPECT_EQ(bare.err, tsq(folder, "--help").out);

  // What is unknown is named.
  struct Case {
    const char* arguments;
    const char* err;
  };
  // An unknown command is named the same way whether it comes alone, after help, or before --help.
  const Case cases[] = {
      {"frobnicate x", "tsq: unknown command \"frobnicate\"; tsq --help lists the commands\n"},
      {"help frobnicate", "tsq: unknown command \"frobnicate\"; tsq --help lists the commands\n"},
      {"frobnicate --help", "tsq: unknown command \"frobnicate\"; tsq --help lists the commands\n"},
      {"dump --bogus x.tsq", "tsq: unknown option --bogus; tsq --help explains the options\n"},
  };
  for (const Case& c : cases) {
    Result run = tsq(folder, c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_EQ(run.err, c.err) << c.arguments;
  }

  Result version = tsq(folder, "--version");
  EXPECT_EQ(version.status, 0);
  // The version line must start with the fixed prefix and end with a newline.
  EXPECT_EQ(version.out.rfind("tsq (Tessra) ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.back(), '\n');
}

TEST(Command, ImportExportAndCompactAFile) {
  auto folder = tsq_test::scratchFolder();
  std::ofstream(folder / "def.json") << smallDefinition;
  ASSERT_EQ(tsq(folder, "create db.tsq def.json").status, 0);
  // The CSV has a UTF-8 byte order mark, CRLF line ends, and a quoted field containing a comma.
  // Its header row names the Name column.
  std::ofstream(folder / "rows.csv", std::ios::binary) << "\xEF\xBB\xBFName\r\nCleo\r\n\"Ann, the first\"\r\n";
  Result imported = tsq(folder, "import db.tsq rows.csv");
  EXPECT_EQ(imported.status, 0) << imported.err;
  // The two data rows under the header become 2 records.
  EXPECT_EQ(imported.out, "db.tsq: 2 records imported\n");
  EXPECT_EQ(tsq(folder, "check db.tsq").out, "db.tsq: sound\n");

  Result exported = tsq(folder, "export db.tsq");
  EXPECT_EQ(exported.status, 0);
  // Rows come back in Name order because Name is the sort item, after a header row. Lines end in
  // CRLF, and the field with a comma is quoted again.
  EXPECT_EQ(exported.out, "Name\r\n\"Ann, the first\"\r\nAnna\r\nBen\r\nCleo\r\n");
  EXPECT_EQ(tsq(folder, "export db.tsq out.csv").status, 0);
  EXPECT_EQ(tsq_test::readText(folder / "out.csv"), exported.out);
  // A second export to the now existing out.csv is refused without --force.
  Result again = tsq(folder, "export db.tsq out.csv");
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.err, "tsq: out.csv: exists already (--force replaces it)\n");

  std::ofstream(folder / "bad.csv") << "Name,Age\nx,1\n";
  auto before = tsq_test::readBytes(folder / "db.tsq");
  Result bad = tsq(folder, "import db.tsq bad.csv");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err,
            "tsq: bad.csv: line 1, column 2: no value item is called \"Age\" (read as UTF-8 with \",\" between the "
            "columns)\ntsq: db.tsq: nothing imported\n");
  EXPECT_EQ(tsq(folder, "import db.tsq missing.csv").err, "tsq: missing.csv: cannot be read\n");
  // Neither failed import may have changed the database.
  EXPECT_EQ(tsq_test::readBytes(folder / "db.tsq"), before);

  Result compacted = tsq(folder, "compact db.tsq");
  EXPECT_EQ(compacted.status, 0) << compacted.err;
  // The import left no free space, so compact writes nothing and reports the file's size, taken
  // from before.
  EXPECT_EQ(compacted.out, "db.tsq: nothing to give back (" + std::to_string(before.size()) + " bytes); nothing written\n");
  EXPECT_EQ(tsq(folder, "compact missing.tsq").err, "tsq: missing.tsq: no such file\n");
}

TEST(Command, EveryCommandExplainsItself) {
  auto folder = tsq_test::scratchFolder();
  for (const char* command : {"create", "dump", "check", "import", "export", "compact", "recover", "help"}) {
    std::string usage = std::string("Usage: tsq ") + command;
    // These are the four ways to ask for a command's page, and all of them must succeed.
    for (const std::string& arguments : {std::string("help ") + command, std::string(command) + " --help",
                                         std::string("--help ") + command, std::string(command) + " -h"}) {
      Result run = tsq(folder, arguments);
      EXPECT_EQ(run.status, 0) << arguments;
      // Each page must start with "Usage: tsq" followed by the command name.
      EXPECT_EQ(run.out.rfind(usage, 0), 0u) << arguments << "\n" << run.out;
    }
  }
  Result overview = tsq(folder, "help");
  EXPECT_EQ(overview.status, 0);
  // help with no command prints the same overview as --help.
  EXPECT_EQ(overview.out, tsq(folder, "--help").out);
  for (const char* command : {"import FILE.tsq DATA.csv", "export FILE.tsq [OUT.csv]", "compact FILE.tsq",
                              "recover DAMAGED.tsq OUT.tsq", "help COMMAND"})
    EXPECT_NE(overview.out.find(std::string("tsq ") + command), std::string::npos) << command;
  // import, compact and ids change the database itself, through its journal.
  EXPECT_NE(overview.out.find("import, compact and ids change a database in place"), std::string::npos) << overview.out;
  // The overview must not contain the phrase "copy beside".
  EXPECT_EQ(overview.out.find("copy beside"), std::string::npos) << overview.out;
}

}  // namespace
