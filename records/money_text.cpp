#include "records/money_text.h"

#include <cstdio>

std::string currencyText(double value) {
  // Half away from zero: 0.5 over +-100 moves the value by half a cent.
  const double scale = (value >= 0.0 ? 1.0 : -1.0) * 10.0 * 10.0;
  // "%lf" of the largest double has 309 digits before the point.
  char printed[400];
  std::snprintf(printed, sizeof printed, "%lf", value + 0.5 / scale);
  std::string text = printed;
  // Keep the first "." and at most two characters after it.
  const std::size_t point = text.find('.');
  if (point != std::string::npos && text.size() > point + 3) text.resize(point + 3);
  return text;
}
