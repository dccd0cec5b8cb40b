// The text of an amount of money: one formatter for everything that shows a
// Currency value (the form, the list, tsq's dump and export), so that the
// same stored amount reads the same everywhere.
#pragma once

#include <string>

// A Currency amount as fixed text with '.' and exactly two decimals,
// rounded half away from zero as the amount is shown: half a cent is added
// away from zero, the value printed with six decimals and cut after the
// second. 1.005 (stored as 1.00499999...) gives "1.01", -2.345 "-2.35",
// -0.004 "-0.00". A value that is no number keeps its printed form ("inf",
// "nan"), which has no '.'.
std::string currencyText(double value);
