// Small text helpers shared by the settings store, the profile functions and the parsers.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Texts the user reads are written in English in the code. ZUB_TR(context, text) marks one for
// the translators (lupdate collects it under `context`, the English text being the key) and
// answers it in the user's language through the translator the program set; without one (the
// core's own tools, the tests) the text stays as written. A text with a value in it says "%1"
// where the value goes (FillIn).
#define ZUB_TR(context, text) TranslateText(context, text)
using TextTranslator = std::function<std::string(const char* context, const char* english)>;
// Set once at start, before any thread reads a text; an empty function removes it.
void SetTextTranslator(TextTranslator translator);
std::string TranslateText(const char* context, const char* english);
// `text` with `value` in place of its first "%1".
std::string FillIn(std::string text, std::string_view value);

// ASCII case folding: the settings and profile names compare like this.
std::string ToLowerAscii(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
// Removes blanks, tabs, carriage returns and line feeds at both ends.
std::string_view Trim(std::string_view s);
