// TAboutBox: the modal About box of the main window: the program's name and version, its
// licence, and the libraries it is built on.
#pragma once

#include <QDialog>

class TAboutBox : public QDialog {
 public:
  explicit TAboutBox(QWidget* parent);
};
