// Small text helpers shared by the settings store, the profile functions and the parsers.
#pragma once

#include <string>
#include <string_view>

// ASCII case folding: the settings and profile names compare like this.
std::string ToLowerAscii(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
// Removes blanks, tabs, carriage returns and line feeds at both ends.
std::string_view Trim(std::string_view s);
