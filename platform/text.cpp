/*
 * Converts between UTF-16 and UTF-8 and measures text in screen cells. toUtf8 and fromUtf8 each
 * make one pass, turning every bad sequence into U+FFFD. columnsOf and unitsFitting walk whole
 * characters with characterAt and add up cellWidth, so a surrogate pair always counts as one
 * character.
 */
#include "platform/text.h"

#include <cstdint>

namespace platform {

std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate joins the low one after it; for example D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, and i skips the low unit.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    // Picks the shortest UTF-8 form: one byte below 0x80, two below 0x800, three below 0x10000,
    // and four for the rest, which come only from pairs.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string fromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<std::uint8_t>(text[i]);
    char32_t c = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len > 1) {
      // A sequence cut off by the end of the text yields one U+FFFD, and decoding resumes at the
      // next byte.
      if (i + len > text.size()) {
        len = 1;
      } else {
        // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
        // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        char32_t v = b & (0x7F >> len);
        bool good = true;
        for (std::size_t k = 1; k < len; ++k) {
          auto cont = static_cast<std::uint8_t>(text[i + k]);
          if ((cont & 0xC0) != 0x80) {
            good = false;
            break;
          }
          v = (v << 6) | (cont & 0x3F);
        }
        // Rejects overlong forms. C0 80 decodes to 0, which is below minimum[2] = 0x80, so it
        // yields U+FFFD for C0 and then another for the lone 80.
        static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (good && v >= minimum[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          c = v;
        } else {
          len = 1;
        }
      }
    }
    // Characters above U+FFFF go back out as a surrogate pair.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += len;
  }
  return out;
}

int cellWidth(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  // East Asian Wide and Fullwidth blocks and the emoji pictographs.
  static constexpr Range wide[] = {
      {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
      {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
      {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
      {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
      {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
      {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
      {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
      {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
      {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
      {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
      {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
      {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
      {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
      {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A},
      {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
      {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC},
      {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
      {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  // Nothing below the first range is wide, so most text returns here at once.
  if (c < 0x1100) return 1;
  // The ranges are in ascending order, so the loop stops at the first range that starts past c.
  for (const Range& r : wide) {
    if (c < r.first) return 1;
    if (c <= r.last) return 2;
  }
  return 1;
}

// at must be below text.size(); a lone surrogate comes back unchanged with units 1.
char32_t characterAt(std::u16string_view text, std::size_t at, std::size_t* units) {
  *units = 1;
  const char32_t c = text[at];
  if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
    *units = 2;
    return 0x10000 + ((c - 0xD800) << 10) + (text[at + 1] - 0xDC00);
  }
  return c;
}

int columnsOf(std::u16string_view text) {
  int columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t units = 1;
    columns += cellWidth(characterAt(text, i, &units));
    i += units;
  }
  return columns;
}

// Stops before the first character that would overflow. For "中a" and 2 columns, 中 uses 2 cells, a
// would make 3, so the result is 1 unit; with 1 column the result is 0.
std::size_t unitsFitting(std::u16string_view text, int columns) {
  std::size_t i = 0;
  int used = 0;
  while (i < text.size()) {
    std::size_t units = 1;
    const int width = cellWidth(characterAt(text, i, &units));
    if (used + width > columns) break;
    used += width;
    i += units;
  }
  return i;
}

}  // namespace platform
