#include "prefs/qt/config_form.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <algorithm>
#include <exception>

#include "platform/app_error.h"

namespace {

// The list rows of the page: control name, label, top, and the list of the logic it shows.
struct Row {
  const char* name;
  const char* label;
  int top;
  TConfigList TConfigModel::*list;
};
const Row kRows[] = {
    {"cdlist", QT_TRANSLATE_NOOP("TConfigForm", "Use this CD-ROM Unit : "), 16,
     &TConfigModel::cdlist},
    {"cdtype", QT_TRANSLATE_NOOP("TConfigForm", "CD-ROM Unit Type :"), 42, &TConfigModel::cdtype},
    {"ripmode", QT_TRANSLATE_NOOP("TConfigForm", "RIP Mode :"), 68, &TConfigModel::ripmode},
    {"cddblist", QT_TRANSLATE_NOOP("TConfigForm", "CDDB Server : "), 110, &TConfigModel::cddblist},
    {"CardList", QT_TRANSLATE_NOOP("TConfigForm", "Use this sound card :"), 174,
     &TConfigModel::CardList},
    {"cbtype", QT_TRANSLATE_NOOP("TConfigForm", "Callback Type :"), 200, &TConfigModel::cbtype},
};

QString Tr(const char* text) {
  return QCoreApplication::translate("TConfigForm", text);
}

constexpr int kLabelLeft = 5;
constexpr int kListLeft = 126;
constexpr int kListWidth = 203;
constexpr int kListHeight = 21;

// The decorative title: italic serif text with a grey shadow five pixels to the lower right.
class ShadowLabel : public QWidget {
 public:
  ShadowLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    QFont f("Times New Roman");
    f.setStyleHint(QFont::Serif);
    f.setPixelSize(21);
    f.setItalic(true);
    setFont(f);
    setAccessibleName(text);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    constexpr int kDepth = 5;
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -kDepth, -kDepth);
    p.setPen(Qt::gray);
    p.drawText(r.translated(kDepth, kDepth), Qt::AlignLeft | Qt::AlignTop, text_);
    p.setPen(Qt::black);
    p.drawText(r, Qt::AlignLeft | Qt::AlignTop, text_);
  }

 private:
  QString text_;
};

}  // namespace

TConfigForm::TConfigForm(QWidget* parent, const TConfigDevices& devices)
    : QDialog(parent), model_(devices) {
  setObjectName("ConfigForm");
  setWindowTitle("Zubrano Config");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  QFont f = font();
  f.setPixelSize(11);
  setFont(f);
  FormCreate();
}

bool TConfigForm::Run(QWidget* parent, const TConfigDevices& devices) {
  TConfigForm form(parent, devices);
  return form.exec() == QDialog::Accepted;
}

void TConfigForm::AddList(QWidget* page, const char* name, const char* label, int top, int left,
                          TConfigList& list) {
  auto* combo = new QComboBox(page);
  combo->setObjectName(name);
  combo->setEditable(false);
  for (const std::string& item : list.items)
    combo->addItem(QString::fromStdString(item));
  combo->setCurrentIndex(list.itemIndex);
  combo->setGeometry(left, top, kListWidth, kListHeight);
  // Long items (a disc image's path) are cut in the closed list; the open one shows them whole.
  int widest = 0;
  for (int i = 0; i < combo->count(); ++i)
    widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
  combo->view()->setMinimumWidth(widest +
                                 2 * combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  connect(combo, &QComboBox::currentIndexChanged, this,
          [&list](int index) { list.itemIndex = index; });

  auto* caption = new QLabel(Tr(label), page);
  caption->setGeometry(kLabelLeft, top, left - kLabelLeft, kListHeight);
  caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  caption->setBuddy(combo);
  combo->setAccessibleName(Tr(label).remove(':').trimmed());
}

void TConfigForm::FormCreate() {
  // The lists start at x 126 unless this desktop's font needs a wider label column; the dialog
  // grows by as much, so no label is cut.
  const QFontMetrics metrics(font());
  int left = kListLeft;
  for (const Row& row : kRows)
    left = std::max(left, kLabelLeft + metrics.horizontalAdvance(Tr(row.label)) + 4);
  const int grow = left - kListLeft;

  auto* pages = new QTabWidget(this);
  pages->setObjectName("PageControl1");
  pages->setGeometry(16, 14, 344 + grow, 325);
  auto* page = new QWidget;
  page->setObjectName("TabSheet1");
  pages->addTab(page, Tr(QT_TRANSLATE_NOOP("TConfigForm", "CD Unit Settings")));

  for (const Row& row : kRows)
    AddList(page, row.name, row.label, row.top, left, model_.*row.list);

  for (int y : {99, 161}) {
    auto* line = new QFrame(page);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(kLabelLeft, y, 329 + grow, 2);
  }

  auto* multiMon =
      new QCheckBox(Tr(QT_TRANSLATE_NOOP("TConfigForm", "Multi Monitor Aware (Win98 Only)")), page);
  multiMon->setObjectName("MultiMon");
  multiMon->setGeometry(6, 240, std::max(189 + grow, multiMon->sizeHint().width()), 17);
  multiMon->setChecked(model_.multiMonChecked);
  multiMon->setEnabled(model_.multiMonEnabled);
  connect(multiMon, &QCheckBox::toggled, this,
          [this](bool checked) { model_.multiMonChecked = checked; });

  auto* title = new ShadowLabel("Zubrano - Config", page);
  title->setObjectName("ShadowLabel1");
  // A serif face taller than the one the box was drawn for grows it upwards, so the shadow's
  // descenders stay clear of the page's lower edge.
  const int titleHeight = std::max(27, title->fontMetrics().height() + 5);
  title->setGeometry(76 + grow / 2, std::min(270, 294 - titleHeight), 259, titleHeight);

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("MMBitmapButton1");
  ok->setGeometry(158 + grow, 342, 99, 24);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { MMBitmapButton1Click(); });
  auto* cancel = new QPushButton(Tr(QT_TRANSLATE_NOOP("TConfigForm", "Cancel")), this);
  cancel->setObjectName("MMBitmapButton2");
  cancel->setGeometry(262 + grow, 342, 99, 24);
  connect(cancel, &QPushButton::clicked, this, [this] { MMBitmapButton2Click(); });

  setFixedSize(375 + grow, 369);
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TConfigForm::MMBitmapButton1Click() {
  // A failed write goes to the application's error report and the dialog stays open, so the
  // user can try again or cancel.
  try {
    model_.Save();
  } catch (const std::exception&) {
    ShowApplicationError(std::current_exception());
    return;
  }
  accept();
}

void TConfigForm::MMBitmapButton2Click() {
  reject();
}
