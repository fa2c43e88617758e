// TConfigForm: the preferences dialog "Zubrano Config", a thin view of TConfigModel. The opener
// gathers the devices it lists, runs it modally and, when it ends with OK, applies the stored
// values itself. Main thread only.
#pragma once

#include <QDialog>

#include "prefs/config_model.h"

class QWidget;

class TConfigForm : public QDialog {
 public:
  TConfigForm(QWidget* parent, const TConfigDevices& devices);

  // Runs the dialog modally; true when it ended with OK (the values are then stored).
  static bool Run(QWidget* parent, const TConfigDevices& devices);

 private:
  void FormCreate();
  void MMBitmapButton1Click();  // "OK"
  void MMBitmapButton2Click();  // "Cancel"
  // A label and its drop-down list, bound to `list`, on the page.
  void AddList(QWidget* page, const char* name, const char* label, int top, int left,
               TConfigList& list);

  TConfigModel model_;
};
