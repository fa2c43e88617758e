// Tcddbeditform: the "Edit CDDB Entry" dialog, a thin view of TCddbEditModel. Main thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "tagwell/cddb_edit_model.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

class Tcddbeditform : public QDialog {
 public:
  explicit Tcddbeditform(QWidget* parent = nullptr);

  // A fallback count: when Load finds a cache file, it replaces this with the number of names
  // read.
  void SetTrackCount(int32_t count) { model_.SetTrackCount(count); }
  void SetDiscId(const std::string& discId);
  void SetStart(std::optional<CddbEntry> start) { model_.SetStart(std::move(start)); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void MMBitmapButton1Click();  // "&Clear"
  void MMBitmapButton2Click();  // "&Rename"
  void MMBitmapButton4Click();  // "&OK"
  void MMBitmapButton3Click();  // "Cancel"
  void ShowModel();

  // Holds what was last loaded, cleared or taken over by OK, not what is being typed.
  TCddbEditModel model_;
  // The widgets are children of the dialog, and Qt deletes them with it; these pointers own
  // nothing.
  QLineEdit* discid_;
  QLineEdit* title_;
  QTreeWidget* trackView_;
  QPushButton* mmBitmapButton1_;
  QPushButton* mmBitmapButton2_;
  QPushButton* mmBitmapButton4_;
  QPushButton* mmBitmapButton3_;
};
