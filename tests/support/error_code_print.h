// How tests show an ErrorCode: its name and number, "readData (15)", so
// that a failed expectation says which failure came back; an internal
// error also says where the last one arose.
#pragma once

#include <ostream>

#include "storage/checks.h"
#include "storage/error_code.h"

inline std::ostream& operator<<(std::ostream& out, ErrorCode code) {
  const char* name = err::nameOf(code);
  out << (name != nullptr ? name : "unknown") << " (" << code.id() << ")";
  if (code == err::internal && lastInternalError()[0] != 0) out << " at " << lastInternalError();
  return out;
}

// GoogleTest prints values through PrintTo when it finds one.
inline void PrintTo(ErrorCode code, std::ostream* out) { *out << code; }
