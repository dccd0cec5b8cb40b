// One entry of the program's string table, as the window system reads it.
// It is plain data, apart from the rest of the resources, so that the string
// table (which the windowless tools link) needs no window header.
#pragma once

namespace platform {

struct StringData {
  unsigned id;
  const char16_t* text;
};

}  // namespace platform
