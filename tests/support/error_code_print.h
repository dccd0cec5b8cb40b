// How tests show an ErrorCode: its name and number, "readData (15)", so
// that a failed expectation says which failure came back.
#pragma once

#include <ostream>

#include "storage/error_code.h"

inline std::ostream& operator<<(std::ostream& out, ErrorCode code) {
  const char* name = err::nameOf(code);
  return out << (name != nullptr ? name : "unknown") << " (" << code.id() << ")";
}

// GoogleTest prints values through PrintTo when it finds one.
inline void PrintTo(ErrorCode code, std::ostream* out) { *out << code; }
