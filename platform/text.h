// UTF-16 <-> UTF-8 at the edges of the program (terminal, command line, file
// system names). Invalid sequences become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace platform {
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

// The screen's cells: East Asian wide and fullwidth characters and emoji
// take two, every other character one.
int cellWidth(char32_t c);
// The character that starts at text[at] and how many units it takes (a
// surrogate pair two, anything else, a lone surrogate too, one).
char32_t characterAt(std::u16string_view text, std::size_t at, std::size_t* units);
// The cells a text takes on the screen.
int columnsOf(std::u16string_view text);
// The longest start of text that fits in `columns` cells, never half a
// character.
std::size_t unitsFitting(std::u16string_view text, int columns);
}  // namespace platform
