// zub's texts in the user's language. The English text is the source: without a translation for
// the language (or with LANG=C) every text stays as written.
//
// The language is the one the environment chooses (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, through
// Qt's system locale); the translations are zub_<language>.qm files in TranslationDir()
// (platform/data_dir.h). The core has no Qt: it marks its texts with ZUB_TR (platform/text.h), and
// the views pass them through Text with the context named there.
#pragma once

#include <QLocale>
#include <QTranslator>
#include <string>

class TTranslations {
 public:
  // Loads the translation for `locale`'s languages, if there is one. Usable before the
  // application object exists (the command line's texts).
  explicit TTranslations(const QLocale& locale = QLocale());
  ~TTranslations();
  TTranslations(const TTranslations&) = delete;
  TTranslations& operator=(const TTranslations&) = delete;

  // Whether a translation was found.
  bool Loaded() const { return loaded_; }
  // Hands the translation to the application (once it exists), for every tr() that follows.
  void Install();
  // `english` in `context`, translated, or as it is.
  std::string Text(const char* context, const char* english) const;

 private:
  QTranslator translator_;
  bool loaded_ = false;
  bool installed_ = false;
};
