// A file read streamed must read as the same file read whole.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/error_code_print.h"
#include "tools/tsq/check.h"
#include "tools/tsq/dump.h"
#include "tools/tsq/export.h"
#include "tools/tsq/tsq_file.h"

namespace tsq_test {

// The records (or the same failure), check's problems, both dumps and the
// CSV of the file at path, read whole and streamed.
inline void expectStreamedReadsAsWhole(const std::filesystem::path& path) {
  tsq::TsqFile whole;
  tsq::TsqFile streamed;
  const ErrorCode opened = tsq::openTsqFile(path.string(), whole);
  ASSERT_EQ(tsq::openTsqFile(path.string(), streamed, nullptr, tsq::Reading::Streamed), opened) << path;
  if (opened != err::ok) return;
  ASSERT_TRUE(streamed.streamed());

  DatabaseImage image;
  const ErrorCode read = tsq::imageFromFile(whole, image);
  DatabaseImage streamedImage;
  EXPECT_EQ(tsq::imageFromFile(streamed, streamedImage), read) << path;
  EXPECT_EQ(tsq::checkFile(streamed), tsq::checkFile(whole)) << path;

  std::ostringstream expected;
  std::ostringstream dumped;
  if (read == err::ok) {
    tsq::printDatabase(image, expected);
    tsq::printDefinition(image, expected);
  }
  if (tsq::printDatabase(streamed, dumped) == err::ok) {
    EXPECT_EQ(tsq::printDefinition(streamed, dumped), err::ok);
  }
  EXPECT_EQ(dumped.str(), expected.str()) << path;

  std::string csv;
  std::string streamedCsv;
  std::vector<std::string> warnings;
  std::vector<std::string> streamedWarnings;
  const ErrorCode exported = tsq::csvFromFile(whole, csv, warnings);
  EXPECT_EQ(tsq::csvFromFile(streamed, streamedCsv, streamedWarnings), exported) << path;
  if (exported != err::ok) {
    EXPECT_EQ(streamedCsv, "") << "a chain that breaks exports nothing";
    return;
  }
  EXPECT_EQ(streamedCsv, csv) << path;
  EXPECT_EQ(streamedWarnings, warnings) << path;
}

}  // namespace tsq_test
