#pragma once
// Fixed-width text helpers. Texts are UTF-8; widths count characters, never bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace kapor {

// Drops trailing blanks (spaces, tabs, NULs), the way fixed-width fields are compared.
std::string clip(std::string_view s);
std::string_view clipView(std::string_view s);
// Case mapping for ASCII and the Latin-1 letters of Spanish (á é í ó ú ü ñ).
std::string upper(std::string_view s);
std::string lower(std::string_view s);
// Number of UTF-8 characters.
std::size_t charCount(std::string_view s);
// Well-formed UTF-8 (NUL bytes are well-formed; callers that refuse them say so).
bool validUtf8(std::string_view s);
// The first n characters, never splitting a character.
std::string fitChars(std::string_view s, std::size_t n);
// The same cut as fitChars, as a view of s.
std::string_view fitView(std::string_view s, std::size_t n);
// Exactly n characters: cut, or padded with blanks on the right / left.
std::string padRight(std::string_view s, std::size_t n);
std::string padLeft(std::string_view s, std::size_t n);
bool iequals(std::string_view a, std::string_view b);  // ASCII case-insensitive
std::string trim(std::string_view s);                   // both ends

}  // namespace kapor
