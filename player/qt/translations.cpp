/*
 * Looks texts up in a Qt translation chosen by locale. The constructor loads it and Text works
 * from then on; Install adds it to the application, and the destructor takes it out again if the
 * application object still exists.
 */
#include "player/qt/translations.h"

#include <QCoreApplication>

#include "platform/data_dir.h"

TTranslations::TTranslations(const QLocale& locale) {
  const QString dir = QString::fromStdString(TranslationDir().string());
  loaded_ = translator_.load(locale, QStringLiteral("zub"), QStringLiteral("_"), dir);
}

TTranslations::~TTranslations() {
  if (installed_ && QCoreApplication::instance()) QCoreApplication::removeTranslator(&translator_);
}

void TTranslations::Install() {
  if (loaded_ && !installed_) installed_ = QCoreApplication::installTranslator(&translator_);
}

std::string TTranslations::Text(const char* context, const char* english) const {
  if (!loaded_) return english;
  const QString text = translator_.translate(context, english);
  // An empty result means the translation has no entry for this text.
  return text.isEmpty() ? std::string(english) : text.toStdString();
}
