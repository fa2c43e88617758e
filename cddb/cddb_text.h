// Text of CDDB entries. Servers send titles as UTF-8 or, from older databases, as ISO-8859-1;
// zub keeps every title as UTF-8 and writes the cache files in UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
// Each byte as the code point of the same value.
std::string Latin1ToUtf8(std::string_view text);
// The text itself when it is valid UTF-8, else its bytes read as ISO-8859-1.
std::string ToUtf8(std::string_view text);
// At most `maxChars` characters of a UTF-8 text, cut between characters.
std::string TruncateUtf8(std::string_view text, size_t maxChars);
// The text with every control character (line breaks included) replaced by a blank, so that a
// value stays one line of a cache file.
std::string OneLine(std::string_view text);
