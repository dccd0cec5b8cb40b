// Any bytes as the CSV that `tsq import` reads into a database with a
// column of every type, sorted by its text column. CSV the importer takes
// without a problem must make a sound database with every row as a
// record; anything else is refused with its problems.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "platform/text.h"
#include "records/encoding.h"
#include "records/open.h"
#include "records/store.h"
#include "tools/tsq/check.h"
#include "tools/tsq/import.h"
#include "tools/tsq/tsq_file.h"

namespace {

DatabaseImage valueColumns() {
  DatabaseImage image;
  auto item = [&](ItemKind kind, ValueType type, std::uint16_t fieldId, const char16_t* caption) {
    ItemImage i;
    i.kind = static_cast<std::uint8_t>(kind);
    i.valueType = static_cast<std::uint8_t>(type);
    i.fieldId = fieldId;
    i.caption = caption;
    if (kind == ItemKind::PickList) i.choices = {u"Home", u"Work"};
    image.items.push_back(i);
  };
  item(ItemKind::Label, ValueType::Text, 0xFFFF, u"Label");
  item(ItemKind::Field, ValueType::Text, 1, u"Name");
  item(ItemKind::Field, ValueType::Integer, 2, u"Count");
  item(ItemKind::Field, ValueType::Number, 3, u"Amount");
  item(ItemKind::Field, ValueType::Currency, 4, u"Price");
  item(ItemKind::Field, ValueType::Date, 5, u"Day");
  item(ItemKind::Field, ValueType::Time, 6, u"At");
  item(ItemKind::CheckBox, ValueType::YesNo, 7, u"Done");
  item(ItemKind::PickList, ValueType::Text, 8, u"Group");
  image.sortItem = 1;
  for (const char16_t* name : {u"b", u"m", u"x"}) {
    RecordImage record;
    FieldValue value;
    value.fieldId = 1;
    value.valueType = static_cast<std::uint8_t>(ValueType::Text);
    setText(value, name);
    record.values.push_back(value);
    image.records.push_back(record);
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DatabaseImage image = valueColumns();
  static const std::vector<std::uint8_t> database = encodeDatabase(image);

  // The rows go into a fresh copy of the database through the store, as
  // the command adds them.
  const std::string path = fuzzing::writeScratch(database.data(), database.size());
  auto store = std::make_unique<Store>();
  const std::u16string widePath = platform::fromUtf8(path);
  if (openFile(*store, widePath.c_str(), nullptr, nullptr) != err::ok || loadIndex(*store) != err::ok) __builtin_trap();
  const tsq::Imported imported =
      tsq::importRows(*store, image.items, std::string_view(reinterpret_cast<const char*>(data), size));
  closeFile(*store);
  if (!imported.problems.empty() || !imported.fits) return 0;
  if (imported.code != err::ok) __builtin_trap();

  tsq::TsqFile file;
  if (tsq::openTsqFile(path, file) != err::ok) __builtin_trap();
  if (!tsq::checkFile(file).empty()) __builtin_trap();
  DatabaseImage back;
  if (tsq::imageFromFile(file, back) != err::ok) __builtin_trap();
  if (back.records.size() != image.records.size() + imported.records) __builtin_trap();
  return 0;
}
