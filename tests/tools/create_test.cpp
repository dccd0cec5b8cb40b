// tsq create reads its definition a record at a time: the file it makes and
// every message it gives are those of the definition read whole.
#include "tools/tsq/create.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/tools/scratch.h"
#include "tools/tsq/definition.h"
#include "tools/tsq/definition_stream.h"

namespace {

using tsq::Json;

// The definition read whole: the bytes of its file, or its message.
struct Made {
  // True only when every step succeeded; bytes stays empty otherwise, so a failed case compares
  // equal to a failed command that wrote no file.
  bool ok = false;
  std::vector<std::uint8_t> bytes;
  std::string error;
};

// Parses the text, then builds the image. The && stops at the first failing step, so error holds
// only that step's message and imageFromDefinition never sees a definition that did not parse.
// Bytes are encoded only on success.
Made readWhole(const std::string& text) {
  Made made;
  Json definition;
  DatabaseImage image;
  made.ok = tsq::definitionFromText(text, definition, made.error) &&
            tsq::imageFromDefinition(definition, image, made.error);
  if (made.ok) made.bytes = encodeDatabase(image);
  return made;
}

// The same definition through the command, its records put in order
// within sortMemory.
Made create(const std::filesystem::path& folder, const std::string& text, std::size_t sortMemory) {
  // Truncating rewrites the definition for each case, so no tail of a longer earlier case survives
  // into a shorter one.
  std::ofstream(folder / "def.json", std::ios::binary | std::ios::trunc) << text;
  // Removing the output first means any bytes read below come from this run alone; a failing case
  // that writes nothing then reads as empty, matching readWhole.
  std::filesystem::remove(folder / "out.tsq");
  std::ostringstream out;
  std::ostringstream err;
  tsq::Console console{out, err};
  Made made;
  // Only exitDone counts as success, whatever else the command returns.
  made.ok = tsq::createCommand((folder / "out.tsq").string(), (folder / "def.json").string(), false, console,
                               sortMemory) == tsq::exitDone;
  made.error = err.str();
  // When the error has the form prefix, message, newline, only the message is kept, so it compares
  // with readWhole's bare message; any other shape stays whole and so fails the comparison.
  const std::string prefix = "tsq: " + (folder / "def.json").string() + ": ";
  if (made.error.starts_with(prefix) && made.error.ends_with("\n"))
    made.error = made.error.substr(prefix.size(), made.error.size() - prefix.size() - 1);
  if (std::filesystem::exists(folder / "out.tsq")) made.bytes = tsq_test::readBytes(folder / "out.tsq");
  return made;
}

// Small enough that every record waits in a temporary file of its own.
constexpr std::size_t tinyMemory = 64;

// Three value items: Name with no valueType, Tag as Integer and N as Number. The cases sort and
// name record values by these captions.
const char* items = R"([{"kind": "Field", "caption": "Name"},
  {"kind": "Field", "caption": "Tag", "valueType": "Integer"}, {"kind": "Field", "caption": "N", "valueType": "Number"}])";

// rest must be one or more key-value pairs without braces: definition(R"("records": [])") yields
// {"items": [...], "records": []}.
std::string definition(const std::string& rest) { return std::string(R"({"items": )") + items + ", " + rest + "}"; }

// A value given by its exact payload bytes rather than as a JSON number. It is used where the case
// name expects keys that no order places to go last.
const char* notANumber = R"({"payload": "00 00 00 00 00 00 f8 7f"})";

// name labels a failure in the test output; text is written to def.json as the definition.
struct Case {
  const char* name;
  std::string text;
};

// Definitions read whole and a record at a time give the same file, and a
// definition at fault the same message, however many batches the records
// take. Nothing is written for a definition at fault.
TEST(CreateStreamed, MakesWhatTheWholeDefinitionMakes) {
  auto folder = tsq_test::scratchFolder();
  std::string many;
  // Twelve records whose Name cycles through the five letters of "bAaCb" by i % 5, so i = 0 and i
  // = 5 both give "b". Equal sort keys are thus spread over many batches, and Tag keeps each
  // record's place in the list.
  for (int i = 0; i < 12; ++i)
    many += std::string(i ? ", " : "") + R"({"Name": ")" + std::string(1, "bAaCb"[i % 5]) + R"(", "Tag": )" +
            std::to_string(i) + "}";
  const std::string nan = notANumber;
  // Each case asserts only agreement with readWhole: whether it succeeds is whatever the whole
  // read gives.
  const Case cases[] = {
      {"equal keys keep their order across batches", definition(R"("sortItem": "Name", "records": [)" + many + "]")},
      {"records before the items and the sort item",
       R"({"records": [{"Tag": 3}, {"Tag": 1, "Name": "z"}, {"Tag": 2}], "sortItem": "Tag", "items": )" +
           std::string(items) + "}"},
      {"ids given, repeated and numbered around them",
       definition(R"("records": [{"Name": "a", "_id": 3}, {"Name": "b"}, {"Name": "c", "_flags": 2147483650},
          {"Name": "d"}, {"Name": "e", "_id": 3}, {"Name": "f", "_id": 1, "_id": 5}, {"Name": "g"},
          {"Name": "h", "_id": 9, "_flags": 4}, {"Name": "i"}])")},
      {"keys no order places go last in their order",
       definition(R"("sortItem": "N", "records": [{"N": 3, "Tag": 1}, {"N": )" + nan + R"(, "Tag": 2}, {"N": 1},
          {"N": )" + nan + R"(, "Tag": 3}, {"N": 2}, {"Tag": 4}])")},
      {"the last list given as records is the definition's",
       R"({"records": [{"_id": 1}, {"_id": 2}, 7], "items": )" + std::string(items) +
           R"(, "records": [{"Name": "x"}, {"Name": "y", "Name": "w"}]})"},
      {"a sort item outside the layout keeps the definition's order",
       definition(R"("sortItem": 7, "records": [{"Name": "c"}, {"Name": "a"}])")},
      {"header keys, texts and kept bytes around the records",
       R"({"smsNumber": "0700", "records": [{"Name": "Ünï", "_extra": [{"fieldId": 77, "valueType": "Text",
          "value": "kept"}], "_payloads": {"Tag": "05 00 00 00"}, "Tag": 5}], "headerText": "Around",
          "reserved": {"dataHeader": 12, "header2": 3}, "smsMessage": "On my way", "items": )" +
           std::string(items) + "}"},
      {"items given again after the records",
       R"({"items": [{"kind": "Field", "caption": "Tag"}], "records": [{"Tag": "b"}, {"Tag": "a"}], "items": )" +
           std::string(items) + R"(, "sortItem": "Tag"})"},
      {"a sort item given after the records", definition(R"("records": [{"Name": "b"}, {"Name": "a"}],
          "sortItem": "Name")")},
      {"a record at fault only in the layout before it", R"({"items": [], "records": [{"Tag": 1}], "items": )" +
                                                            std::string(items) + "}"},
      {"ids given to every record", definition(R"("sortItem": "Name", "records": [{"Name": "b", "_id": 7},
          {"Name": "a", "_id": 7}, {"Name": "c", "_flags": 0}])")},
      {"no records", definition(R"("records": [])")},
      {"no list of records", R"({"items": [], "sortItem": null})"},
      // At fault.
      {"a record at fault in a later batch",
       definition(R"("sortItem": "Name", "records": [)" + many + R"(, {"Nmae": "x"}, {"Name": 1}])")},
      {"a record at fault before the items", R"({"records": [{"Name": "a"}, {"Bogus": 1}], "items": )" +
                                                 std::string(items) + "}"},
      {"a fault of the layout after the records wins",
       R"({"records": [{"Bogus": 1}], "items": [{"kind": "Frob"}]})"},
      {"a syntax error after the records", definition(R"("records": [{"Name": "a"}],
  "headerText": ])")},
      {"a number no double holds in a later record",
       definition(R"("records": [{"Name": "a"}, {"Name": "b"},
          {"N": 1e400}])")},
      {"a number no double holds whose text came before",
       R"({"headerText": "1e400 is big", "items": )" + std::string(items) + R"(, "records": [{"N": 1e400}]})"},
      {"a repeated id given badly", definition(R"("records": [{"Name": "a"}, {"_id": 1, "_id": -1}])")},
      {"an element that is not an object", definition(R"("records": [{"Name": "a"}, 3])")},
      {"records that are no list", definition(R"("records": 5)")},
      {"a list then no list", definition(R"("records": [{"Name": "a"}], "records": {})")},
      {"an unknown key after the records", definition(R"("records": [{"Name": "a"}], "frob": 1)")},
      {"not an object", "[{\"Name\": \"a\"}]"},
      {"not an object, and broken after", "[{\"Name\": \"a\"}, ]"},
      {"nothing", ""},
  };
  // The whole reading is made once per case and the command run against it at two bounds:
  // tinyMemory, which puts each record in a temporary file of its own, and defaultSortMemory.
  for (const Case& c : cases) {
    const Made whole = readWhole(c.text);
    for (std::size_t memory : {tinyMemory, tsq::defaultSortMemory}) {
      const Made streamed = create(folder, c.text, memory);
      // The stderr text is printed on a mismatch, so an error that kept its prefix shows here
      // unchanged.
      EXPECT_EQ(streamed.ok, whole.ok) << c.name << ": " << streamed.error;
      EXPECT_EQ(streamed.error, whole.error) << c.name;
      EXPECT_EQ(streamed.bytes, whole.bytes) << c.name;
    }
  }
}

// A text of several pieces: places are counted across them, and a number's
// text found where it straddles two.
TEST(CreateStreamed, PlacesInALongTextAreThoseOfTheWholeText) {
  auto folder = tsq_test::scratchFolder();
  // 1 << 20 is 1048576 bytes. The records grow to at least 1.5 times this, so the list cannot fit
  // in one piece.
  const std::size_t piece = std::size_t{1} << 20;
  std::string records;
  // Each record carries non-ASCII letters and 200 dots, so places after the list are counted
  // across many multi-byte characters.
  for (int i = 0; records.size() < piece + piece / 2; ++i)
    records += std::string(i ? ",\n" : "") + R"({"Name": "Ünïcode )" + std::to_string(i) + std::string(200, '.') +
               R"(", "Tag": 1})";
  std::string straddling = R"({"headerText": "x", "x": )";
  // Padding makes the text piece - 2 bytes long before "1e400}". With pieces of piece bytes, "1e"
  // then takes the last two bytes of the first piece and "400}" begins the second.
  straddling += std::string(piece - 2 - straddling.size(), ' ') + "1e400}";
  const Case cases[] = {
      {"a syntax error after a long list", definition(R"("records": [)" + records + "],\n \"headerText\": ]")},
      {"a record at fault after a long list", definition(R"("records": [)" + records + ", {\"Bad\": 1}]")},
      {"a number across two pieces", straddling},
      {"a long list made", definition(R"("sortItem": "Name", "records": [)" + records + "]")},
  };
  for (const Case& c : cases) {
    const Made whole = readWhole(c.text);
    // 65536 bytes of sort memory, far below the size of the 1.5 MB list.
    const Made streamed = create(folder, c.text, std::size_t{64} << 10);
    EXPECT_EQ(streamed.ok, whole.ok) << c.name;
    EXPECT_EQ(streamed.error, whole.error) << c.name;
    EXPECT_EQ(streamed.bytes, whole.bytes) << c.name;
  }
}

// What no definition needs is refused before it takes the memory: a value
// of megabytes, a long run of brackets, a record or a layout of a great
// many values.
TEST(CreateStreamed, APartBeyondItsBoundIsRefused) {
  auto folder = tsq_test::scratchFolder();
  std::string zeros;
  // 300000 zeros joined by commas, 599999 characters, enough to push a record or the reserved
  // value past the 8 MB bound named in the messages.
  for (int i = 0; i < 300000; ++i) zeros += i ? ",0" : "0";
  const Case cases[] = {
      {"line 2, column 16: more than 1 MB of text without a key or a plain value (text, number, true, false or "
       "null) starts here; no definition needs that",
       "{\"items\": [],\n \"headerText\": \"" + std::string(2 << 20, 'x') + "\"}"},
      {"line 1, column 1: more than 1 MB of text without a key or a plain value (text, number, true, false or "
       "null) starts here; no definition needs that",
       std::string(1 << 20, '[') + std::string(1 << 20, ']')},
      {"record 1: too large: reading it would take more than 8 MB; no definition needs that",
       definition(R"("records": [{}, {"_extra": [)" + zeros + "]}]")},
      {"reserved: too large: reading it would take more than 8 MB; no definition needs that",
       R"({"reserved": [)" + zeros + "]}"},
  };
  // Only tinyMemory is used. Nothing may be written for a refused definition, hence the check for
  // empty bytes.
  for (const Case& c : cases) {
    const Made streamed = create(folder, c.text, tinyMemory);
    EXPECT_FALSE(streamed.ok);
    EXPECT_EQ(streamed.error, c.name);
    EXPECT_TRUE(streamed.bytes.empty());
  }
}

// A definition whose records are read again (numbered around ids given
// later in the list) is refused when it changed in between, rather than
// numbered by what it held before.
TEST(CreateStreamed, ADefinitionChangedBetweenItsReadingsIsRefused) {
  auto folder = tsq_test::scratchFolder();
  const auto path = folder / "def.json";
  // The second record gives an _id after a record without one, and that is what makes the records
  // be read a second time.
  std::ofstream(path) << definition(R"("records": [{"Name": "a"}, {"Name": "b", "_id": 1}])");
  tsq::DefinitionFile file;
  ASSERT_TRUE(file.open(path.string()));
  DatabaseImage layout;
  std::string error;
  int begun = 0;
  // Called at each start of reading the records. On the second start it rewrites the file with a
  // different id, so the second pass sees changed text. Returning true lets reading go on.
  auto begin = [&](const DatabaseImage&) {
    if (++begun == 2) std::ofstream(path, std::ios::trunc) << definition(R"("records": [{"Name": "a"}, {"_id": 2}])");
    return true;
  };
  // The record callback accepts every record, so the outcome must be bad because of the change
  // alone, not a numbering taken from the first pass.
  EXPECT_EQ(file.read(layout, begin, [](RecordImage&) { return true; }, error), tsq::DefinitionFile::Outcome::bad);
  // Exactly two readings began, so the change was caught on the second and not after further
  // passes.
  EXPECT_EQ(begun, 2);
  EXPECT_EQ(error, "changed while it was read");
}

}  // namespace
