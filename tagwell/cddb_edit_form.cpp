/*
 * Builds the dialog's widgets in code and moves data between them and model_. Each show reloads
 * the model and copies it into the title field and the track list, and Clear resets the model and
 * redraws the same way. Rename and typing change the widgets alone, so the model lags behind them
 * until OK copies both back and saves; Cancel closes without copying. Because loading happens on
 * show, the disc id, track count and start entry must be set before the dialog is executed.
 */
#include "tagwell/cddb_edit_form.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "cddb/cddb_file.h"

namespace {

// The "Track Number" column is not edited in place; only the name is.
class NoEditDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // ShowModel marks whole rows editable, since Qt's item flags cover every column of a
  // QTreeWidgetItem. Returning no editor is what keeps column 1 fixed.
  QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override {
    return nullptr;
  }
};

QString Tr(const char* text) {
  return QCoreApplication::translate("Tcddbeditform", text);
}

QPushButton* MakeButton(const char* text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(Tr(text), parent);
  button->setObjectName(name);
  // Push buttons inside a QDialog are auto-default unless told otherwise, so Enter pressed in the
  // title field would click one of them.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

Tcddbeditform::Tcddbeditform(QWidget* parent) : QDialog(parent) {
  setObjectName("cddbeditform");
  setWindowTitle("Ferrowind Entertainment Zubrano - Edit CDDB Entry");
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(491, 416);

  discid_ = new QLineEdit(this);
  discid_->setObjectName("discid");
  discid_->setEnabled(false);
  title_ = new QLineEdit(this);
  title_->setObjectName("title");

  trackView_ = new QTreeWidget(this);
  trackView_->setObjectName("TrackView");
  trackView_->setColumnCount(2);
  trackView_->setHeaderLabels({Tr(QT_TRANSLATE_NOOP("Tcddbeditform", "Track Name")),
                               Tr(QT_TRANSLATE_NOOP("Tcddbeditform", "Track Number"))});
  trackView_->setColumnWidth(0, 367);
  trackView_->setColumnWidth(1, 100);
  trackView_->setRootIsDecorated(false);
  trackView_->setItemsExpandable(false);
  trackView_->setSelectionMode(QAbstractItemView::SingleSelection);
  trackView_->setEditTriggers(QAbstractItemView::SelectedClicked |
                              QAbstractItemView::EditKeyPressed);
  // The view does not take ownership of a column delegate; the parent passed here is what deletes
  // it.
  trackView_->setItemDelegateForColumn(1, new NoEditDelegate(trackView_));

  mmBitmapButton1_ =
      MakeButton(QT_TRANSLATE_NOOP("Tcddbeditform", "&Clear"), "MMBitmapButton1", this);
  mmBitmapButton2_ =
      MakeButton(QT_TRANSLATE_NOOP("Tcddbeditform", "&Rename"), "MMBitmapButton2", this);
  mmBitmapButton4_ = MakeButton("&OK", "MMBitmapButton4", this);
  mmBitmapButton3_ =
      MakeButton(QT_TRANSLATE_NOOP("Tcddbeditform", "Cancel"), "MMBitmapButton3", this);

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel("DISC ID : ", this), 0, 0);
  fields->addWidget(discid_, 0, 1);
  fields->addWidget(new QLabel(Tr(QT_TRANSLATE_NOOP("Tcddbeditform", "Artist/Title :")), this), 1,
                    0);
  fields->addWidget(title_, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(mmBitmapButton1_);
  buttons->addWidget(mmBitmapButton2_);
  buttons->addStretch();
  buttons->addWidget(mmBitmapButton4_);
  buttons->addWidget(mmBitmapButton3_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(trackView_);
  layout->addLayout(buttons);

  connect(mmBitmapButton1_, &QPushButton::clicked, this, [this] { MMBitmapButton1Click(); });
  connect(mmBitmapButton2_, &QPushButton::clicked, this, [this] { MMBitmapButton2Click(); });
  connect(mmBitmapButton4_, &QPushButton::clicked, this, [this] { MMBitmapButton4Click(); });
  connect(mmBitmapButton3_, &QPushButton::clicked, this, [this] { MMBitmapButton3Click(); });
}

void Tcddbeditform::SetDiscId(const std::string& discId) {
  model_.SetDiscId(discId);
  discid_->setText(QString::fromStdString(discId));
}

void Tcddbeditform::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void Tcddbeditform::FormShow() {
  model_.Load();
  ShowModel();
}

void Tcddbeditform::ShowModel() {
  trackView_->setUpdatesEnabled(false);
  trackView_->clear();
  int number = 1;
  for (const std::string& name : model_.names) {
    // Constructing the item with the view as parent appends it, so rows keep the order of names.
    // The view owns the items, and clear() above deletes the previous ones.
    auto* item = new QTreeWidgetItem(trackView_);
    item->setText(0, QString::fromStdString(name));
    item->setText(1, QString::number(number++));
    // Items are not editable by default; without this flag neither the edit triggers nor editItem
    // would open an editor.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  trackView_->setUpdatesEnabled(true);
  title_->setText(QString::fromStdString(model_.title));
  trackView_->setFocus();
}

void Tcddbeditform::MMBitmapButton1Click() {
  model_.Clear();
  ShowModel();
}

void Tcddbeditform::MMBitmapButton2Click() {
  QTreeWidgetItem* item = trackView_->currentItem();
  // The current item can stay set after its row is deselected, and it is null in an empty list, so
  // both are checked.
  if (!item || !item->isSelected()) return;
  trackView_->setFocus();
  trackView_->editItem(item, 0);
}

void Tcddbeditform::MMBitmapButton4Click() {
  // The title goes into the model first because NeedsConfirmation tests the model, not the field.
  // Only a zero-length title asks; a single space passes.
  model_.title = title_->text().toStdString();
  if (model_.NeedsConfirmation() &&
      QMessageBox::question(
          this, windowTitle(), "Disc Title is empty.Do you want to save CDDB Entry Anyway ?",
          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  // In-place edits changed only the list items, so the names are rebuilt from column 0 in row
  // order. The number column is just the position and is not stored.
  model_.names.clear();
  for (int i = 0; i < trackView_->topLevelItemCount(); ++i) {
    model_.names.push_back(trackView_->topLevelItem(i)->text(0).toStdString());
  }
  try {
    model_.Save();
  } catch (const EMMCddbError& e) {
    QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
    // A failed save keeps the dialog open with everything typed, so the user can try again or
    // cancel.
    return;
  }
  accept();
}

void Tcddbeditform::MMBitmapButton3Click() {
  reject();
}
