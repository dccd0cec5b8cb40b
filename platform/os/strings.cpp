// Case-insensitive comparison of UTF-16 texts and their length.
#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <array>
#include <cstdint>
#include <memory>

#include "platform/win_base.h"

namespace {

// A null text compares as the empty text.
LPCWSTR orEmpty(LPCWSTR s) { return s != nullptr ? s : u""; }

}  // namespace

char16_t foldedUnit(char16_t unit) { return static_cast<char16_t>(u_foldCase(unit, U_FOLD_CASE_DEFAULT) & 0xFFFF); }

namespace {

char16_t computeBaseUnit(char16_t unit) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  char16_t first = unit;
  if (U_SUCCESS(status) && !U_IS_SURROGATE(unit)) {
    UChar decomposed[8];
    const int32_t length = unorm2_getDecomposition(nfd, unit, decomposed, 8, &status);
    if (U_SUCCESS(status) && length > 0) first = decomposed[0];
  }
  return foldedUnit(first);
}

}  // namespace

char16_t baseUnit(char16_t unit) {
  // Built once: every unit's answer, so that matching a long list costs a
  // look-up per unit.
  static const auto table = [] {
    auto built = std::make_unique<std::array<char16_t, 0x10000>>();
    for (std::uint32_t u = 0; u < 0x10000; ++u) (*built)[u] = computeBaseUnit(static_cast<char16_t>(u));
    return built;
  }();
  return (*table)[unit];
}

int _wcsnicmp(LPCWSTR a, LPCWSTR b, std::size_t count) {
  a = orEmpty(a);
  b = orEmpty(b);
  for (std::size_t i = 0; i < count; ++i) {
    const int fa = foldedUnit(a[i]);
    const int fb = foldedUnit(b[i]);
    if (fa != fb) return fa < fb ? -1 : 1;
    if (a[i] == 0) break;  // both ended: fa == fb == 0 only when both are 0
  }
  return 0;
}

int _wcsicmp(LPCWSTR a, LPCWSTR b) { return _wcsnicmp(a, b, static_cast<std::size_t>(-1)); }

std::size_t wcslen16(LPCWSTR s) {
  if (s == nullptr) return 0;
  std::size_t length = 0;
  while (s[length] != 0) ++length;
  return length;
}
