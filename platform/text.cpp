/*
 * Folds ASCII case, trims views and fills in user texts. Translation goes through one process-wide
 * translator, which is read and replaced without a lock.
 */
#include "platform/text.h"

#include <algorithm>

namespace {
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
}  // namespace

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal takes b's length on trust and would read past a
  // shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

// The result is a view into the caller's characters, so they must outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

namespace {
TextTranslator& Translator() {
  static TextTranslator translator;
  return translator;
}
}  // namespace

void SetTextTranslator(TextTranslator translator) {
  Translator() = std::move(translator);
}

std::string TranslateText(const char* context, const char* english) {
  const TextTranslator& translator = Translator();
  return translator ? translator(context, english) : std::string(english);
}

std::string FillIn(std::string text, std::string_view value) {
  // "%1 of %1" with "3" gives "3 of %1"; a text without a marker comes back unchanged.
  if (const size_t at = text.find("%1"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}
