// TForm2: "Multiple/inexact matches found". The user picks one match line by double-clicking
// it; Escape cancels. No other key closes the dialog.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QListWidget;

class TForm2 : public QDialog {
 public:
  explicit TForm2(QWidget* parent = nullptr);

  // Shows the lines modally, line `current` selected; the index of the chosen line, or -1 when
  // cancelled.
  int Choose(const std::vector<std::string>& lines, int current = 0);

  QListWidget* ListBox1() const { return listBox1_; }

 private:
  void ListBox1DblClick();

  QListWidget* listBox1_;
  QLabel* label1_;
  int chosen_ = -1;
};
