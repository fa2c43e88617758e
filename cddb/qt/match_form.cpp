/*
 * Shows a list of lines modally and turns a double click into a row index. Choose refills the same
 * list on each call, and the result of exec decides whether the stored row or -1 goes back.
 */
#include "cddb/qt/match_form.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  setObjectName("Form2");
  setWindowTitle("Multiple/inexact matches found");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  listBox1_ = new QListWidget(this);
  listBox1_->setObjectName("ListBox1");
  label1_ = new QLabel("Press <ESCAPE> to cancel", this);
  label1_->setTextFormat(Qt::PlainText);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(listBox1_);
  layout->addWidget(label1_);
  resize(420, 220);
  QObject::connect(listBox1_, &QListWidget::itemDoubleClicked, this,
                   [this] { ListBox1DblClick(); });
}

int TForm2::Choose(const std::vector<std::string>& lines, int current) {
  listBox1_->clear();
  for (const std::string& line : lines)
    listBox1_->addItem(QString::fromStdString(line));
  // With three lines, a current of 3 or -1 falls back to row 0.
  if (!lines.empty())
    listBox1_->setCurrentRow(current >= 0 && current < listBox1_->count() ? current : 0);
  // Cleared so that a choice from an earlier call cannot come back.
  chosen_ = -1;
  listBox1_->setFocus();
  return exec() == QDialog::Accepted ? chosen_ : -1;
}

void TForm2::ListBox1DblClick() {
  chosen_ = listBox1_->currentRow();
  if (chosen_ >= 0) accept();
}
