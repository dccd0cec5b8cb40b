// Any bytes as the JSON definition `tsq create` reads. A definition either
// makes a database or is refused with a message, the same whether it is
// read whole or a record at a time as the command reads it; and what it
// makes comes back the same through `tsq dump --json` and `tsq create`,
// which is what a dump promises.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "tools/tsq/create.h"
#include "tools/tsq/definition.h"
#include "tools/tsq/tsq_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tsq::Json definition;
  DatabaseImage image;
  std::string error;
  // The tool says why and stops, as here.
  const bool read =
      tsq::definitionFromText(std::string_view(reinterpret_cast<const char*>(data), size), definition, error) &&
      tsq::imageFromDefinition(definition, image, error);

  // The command reads the same bytes a record at a time, its records put
  // in order in batches of a few: the same message, or the same file.
  const std::string path = fuzzing::writeScratch(data, size);
  const std::string out = path + ".tsq";
  std::ostringstream said;
  tsq::Console console{said, said};
  std::filesystem::remove(out);
  const bool created = tsq::createCommand(out, path, true, console, 256) == tsq::exitDone;
  if (created != read) __builtin_trap();
  if (!read) {
    if (said.str() != "tsq: " + path + ": " + error + "\n") __builtin_trap();
    return 0;
  }
  const std::vector<std::uint8_t> made = encodeDatabase(image);
  std::ifstream written(out, std::ios::binary);
  if (std::vector<std::uint8_t>(std::istreambuf_iterator<char>(written), {}) != made) __builtin_trap();

  tsq::setPassword(image.header.password);
  tsq::TsqFile file;
  if (tsq::openTsqFile(fuzzing::writeScratch(made.data(), made.size()), file) != err::ok) __builtin_trap();
  DatabaseImage dumped;
  if (tsq::imageFromFile(file, dumped) != err::ok) __builtin_trap();
  DatabaseImage again;
  if (!tsq::imageFromDefinition(tsq::definitionFromImage(dumped), again, error)) __builtin_trap();
  if (encodeDatabase(again) != made) __builtin_trap();
  return 0;
}
