// Any bytes as a file handed to the tsq tool: dump (for a person and as a
// definition), check and recover read it as the tool's commands do, the
// file streamed, and must find what they find in the file read whole.
// Whatever the bytes, they report or refuse, and never crash or hang; what
// recover makes of them passes check.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <streambuf>

#include "fuzz/fuzz_file.h"
#include "tools/tsq/check.h"
#include "tools/tsq/dump.h"
#include "tools/tsq/recover.h"
#include "tools/tsq/tsq_file.h"

namespace {

// Output that goes nowhere, but is formatted all the same.
class Discard : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Discard discard;
  static std::ostream out(&discard);
  // Protected seeds use "a", so that the fuzzer reaches past the password.
  tsq::setPassword(u"a");

  std::vector<std::uint8_t> recovered;
  {
    const std::string path = fuzzing::writeScratch(data, size);
    tsq::TsqFile file;
    if (tsq::openTsqFile(path, file) != err::ok) return 0;
    tsq::TsqFile streamed;
    if (tsq::openTsqFile(path, streamed, nullptr, tsq::Reading::Streamed) != err::ok) __builtin_trap();

    const std::vector<std::string> problems = tsq::checkFile(file);
    for (const std::string& problem : problems) out << problem << '\n';
    if (tsq::checkFile(streamed) != problems) __builtin_trap();

    std::ostringstream whole;
    DatabaseImage image;
    if (tsq::imageFromFile(file, image) == err::ok) {
      tsq::printDatabase(image, whole);
      tsq::printDefinition(image, whole);
    }
    std::ostringstream walked;
    if (tsq::printDatabase(streamed, walked) == err::ok && tsq::printDefinition(streamed, walked) != err::ok)
      __builtin_trap();
    if (walked.str() != whole.str()) __builtin_trap();
    out << whole.str();

    tsq::Recovery recovery;
    if (tsq::headerAndLayoutBytes(streamed, recovered) != err::ok) __builtin_trap();
    const ErrorCode code = tsq::recoverDataArea(
        streamed,
        [&](std::span<const std::uint8_t> bytes) {
          recovered.insert(recovered.end(), bytes.begin(), bytes.end());
          return true;
        },
        recovery);
    if (code != err::ok) __builtin_trap();
  }
  const std::string path = fuzzing::writeScratch(recovered.data(), recovered.size());
  tsq::TsqFile file;
  if (tsq::openTsqFile(path, file) != err::ok || !tsq::checkFile(file).empty()) __builtin_trap();
  return 0;
}
