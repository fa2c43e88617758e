#include "cddb/qt/cddb_form.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "cddb/qt/match_form.h"

TCddbForm::TCddbForm(QWidget* parent, const std::string& queryString, int trackCount,
                     const CddbServer& server)
    : QDialog(parent) {
  setObjectName("CddbForm");
  setWindowTitle("CDDB Query");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setToolTip(QString::fromStdString(queryString));  // the hint text: the query string

  auto* box = new QGroupBox("  Status  ", this);
  status_ = new QLabel("IDLE", box);
  status_->setObjectName("status");
  status_->setAlignment(Qt::AlignCenter);
  status_->setTextFormat(Qt::PlainText);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->addWidget(status_);

  transparentButton1_ = new QPushButton("Cancel", this);
  transparentButton1_->setObjectName("TransparentButton1");
  transparentButton1_->setAutoDefault(false);

  // The log is kept for whoever looks for it, but lies outside the dialog's visible area.
  memo1_ = new QPlainTextEdit(this);
  memo1_->setObjectName("Memo1");
  memo1_->setReadOnly(true);
  memo1_->setGeometry(0, 400, 300, 100);
  memo1_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box);
  layout->addWidget(transparentButton1_, 0, Qt::AlignHCenter);
  setFixedSize(300, 120);

  sTimer_ = new QTimer(this);
  sTimer_->setObjectName("STimer");
  sTimer_->setSingleShot(true);
  form2_ = new TForm2(this);

  query_ = std::make_unique<TCddbQuery>(client_, *this, queryString, trackCount, server);
  QObject::connect(sTimer_, &QTimer::timeout, this, [this] { query_->STimerTimer(); });
  QObject::connect(transparentButton1_, &QPushButton::clicked, this,
                   [this] { query_->TransparentButton1Click(); });
}

TCddbForm::~TCddbForm() {
  sTimer_->stop();
  query_.reset();  // detaches from the client before the client goes
}

bool TCddbForm::Run(QWidget* parent, const std::string& queryString, int trackCount,
                    std::string* discTitle) {
  TCddbForm form(parent, queryString, trackCount, CddbServerFromSettings());
  if (form.exec() != QDialog::Accepted || !form.Query().Succeeded()) return false;
  StoreCddbResult(form.Query());
  if (discTitle) *discTitle = form.Query().DiscTitle();
  return true;
}

void TCddbForm::reject() {
  if (query_->Finished()) {
    QDialog::reject();
  } else {
    query_->TransparentButton1Click();
  }
}

void TCddbForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  query_->FormShow();
}

void TCddbForm::ShowStatus(const std::string& text) {
  status_->setText(QString::fromStdString(text));
}

void TCddbForm::AppendLog(const std::string& line) {
  memo1_->appendPlainText(QString::fromStdString(line));
}

int TCddbForm::ChooseMatch(const std::vector<std::string>& matches) {
  return form2_->Choose(matches);
}

void TCddbForm::ScheduleConnect(int delayMs) {
  sTimer_->start(delayMs);
}

void TCddbForm::ShowErrorPause(int delayMs) {
  // The text stays on screen for the pause and the dialog takes no input meanwhile; the player's
  // window behind it goes on drawing and handling the sound's events.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (delayMs <= 0) return;
  QEventLoop pause;
  QTimer::singleShot(delayMs, &pause, &QEventLoop::quit);
  pause.exec(QEventLoop::ExcludeUserInputEvents);
}

void TCddbForm::CloseQuery(bool ok) {
  sTimer_->stop();
  done(ok ? QDialog::Accepted : QDialog::Rejected);
}
