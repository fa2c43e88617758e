/*
 * Wraps a CDDB query object in a dialog: the query calls back for status text, log lines, the
 * connect timer, the match choice and closing, while the dialog passes its show, timer and cancel
 * events to the query. Pressing the MusicBrainz button sets askedMusicBrainz_, and from then on
 * cancelling, success and the result come from the web lookup instead. The static Run functions
 * show the dialog modally and write the cache file only after an accepted end.
 */
#include "cddb/qt/cddb_form.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "cddb/qt/match_form.h"

namespace {

DiscLookup CddbOnly(const std::string& queryString, int trackCount) {
  DiscLookup disc;
  disc.queryString = queryString;
  disc.trackCount = trackCount;
  return disc;
}

// The disc title of a match line: what follows its category and disc identifier.
std::string MatchTitle(const std::string& line) {
  // For "rock 7a0b1c09 Artist / Title" the spaces are at 4 and 13, so the title starts at 14. A
  // line with fewer than two spaces gives an empty title.
  const size_t first = line.find(' ');
  const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  return second == std::string::npos ? std::string() : line.substr(second + 1);
}

}  // namespace

// The empty MusicBrainz server keeps that button hidden, so only CDDB can be asked.
TCddbForm::TCddbForm(QWidget* parent, const std::string& queryString, int trackCount,
                     const CddbServer& server)
    : TCddbForm(parent, CddbOnly(queryString, trackCount), server, std::string()) {}

TCddbForm::TCddbForm(QWidget* parent, const DiscLookup& disc, const CddbServer& server,
                     std::string musicBrainzServer)
    : QDialog(parent),
      musicBrainzToc_(disc.musicBrainzToc),
      musicBrainzServer_(std::move(musicBrainzServer)),
      start_(disc.start) {
  const std::string& queryString = disc.queryString;
  setObjectName("CddbForm");
  setWindowTitle(QCoreApplication::translate("TCddbForm", "CDDB Query"));
  // CustomizeWindowHint without a close hint leaves no close button in the title bar, so the user
  // leaves through Cancel or Escape.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setToolTip(QString::fromStdString(queryString));  // the hint text: the query string

  auto* box = new QGroupBox("  Status  ", this);
  status_ = new QLabel("IDLE", box);
  status_->setObjectName("status");
  status_->setAlignment(Qt::AlignCenter);
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);  // a MusicBrainz failure says why in a sentence
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->addWidget(status_);

  transparentButton1_ = new QPushButton(QCoreApplication::translate("TCddbForm", "Cancel"), this);
  transparentButton1_->setObjectName("TransparentButton1");
  // QDialog makes its buttons auto-default; switching that off keeps Enter from pressing one.
  transparentButton1_->setAutoDefault(false);
  musicBrainzButton_ = new QPushButton("MusicBrainz", this);
  musicBrainzButton_->setObjectName("MusicBrainzButton");
  musicBrainzButton_->setAutoDefault(false);
  musicBrainzButton_->setToolTip(
      QCoreApplication::translate("TCddbForm", "Ask the MusicBrainz web service instead"));
  // Without an audio part (or an address to ask) there is nothing to look up there.
  musicBrainzButton_->setVisible(musicBrainzToc_.last > 0 && !musicBrainzServer_.empty());

  // The log is kept for whoever looks for it, but lies outside the dialog's visible area.
  memo1_ = new QPlainTextEdit(this);
  memo1_->setObjectName("Memo1");
  memo1_->setReadOnly(true);
  memo1_->setGeometry(0, 400, 300, 100);
  memo1_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(musicBrainzButton_);
  buttons->addWidget(transparentButton1_);
  buttons->addStretch();
  layout->addLayout(buttons);
  setFixedSize(300, 120);

  sTimer_ = new QTimer(this);
  sTimer_->setObjectName("STimer");
  sTimer_->setSingleShot(true);
  form2_ = new TForm2(this);

  // Built after the widgets because the query's callbacks use the label, the log, the timer and
  // the chooser.
  query_ = std::make_unique<TCddbQuery>(client_, *this, queryString, disc.trackCount, server);
  QObject::connect(sTimer_, &QTimer::timeout, this, [this] { query_->STimerTimer(); });
  QObject::connect(transparentButton1_, &QPushButton::clicked, this,
                   [this] { TransparentButton1Click(); });
  QObject::connect(musicBrainzButton_, &QPushButton::clicked, this,
                   [this] { MusicBrainzButtonClick(); });
}

TCddbForm::~TCddbForm() {
  // The timer is a child object that the base class deletes after query_ is gone, so it must stop
  // first.
  sTimer_->stop();
  query_.reset();  // detaches from the client before the client goes
}

bool TCddbForm::Succeeded() const {
  return askedMusicBrainz_ ? musicBrainzEntry_.has_value() : query_->Succeeded();
}

CddbEntry TCddbForm::Result() const {
  // While no release has been chosen, the entry is empty.
  if (askedMusicBrainz_) return musicBrainzEntry_.value_or(CddbEntry{});
  return {query_->DiscTitle(), query_->TrackTitles()};
}

bool TCddbForm::Run(QWidget* parent, const DiscLookup& disc, std::string* discTitle) {
  TCddbForm form(parent, disc, CddbServerFromSettings(), MusicBrainzServerFromSettings());
  if (form.exec() != QDialog::Accepted || !form.Succeeded()) return false;
  const CddbEntry entry = form.Result();
  // A failed write leaves by exception before discTitle is set, so the caller's string changes
  // only for a stored entry. discTitle may be null.
  WriteCddbFile(DiscIdFromQueryString(disc.queryString), entry.title, entry.tracks);
  if (discTitle) *discTitle = entry.title;
  return true;
}

bool TCddbForm::Run(QWidget* parent, const std::string& queryString, int trackCount,
                    std::string* discTitle) {
  return Run(parent, CddbOnly(queryString, trackCount), discTitle);
}

// A running CDDB query is asked to cancel and closes the dialog itself through CloseQuery; only a
// finished query or a MusicBrainz lookup lets the dialog close directly. The lookup is cancelled
// first so that its answer cannot reach a closed dialog.
void TCddbForm::reject() {
  if (askedMusicBrainz_) {
    musicBrainz_.Cancel();
    QDialog::reject();
  } else if (query_->Finished()) {
    QDialog::reject();
  } else {
    query_->TransparentButton1Click();
  }
}

void TCddbForm::TransparentButton1Click() {
  if (askedMusicBrainz_) {
    reject();
  } else {
    query_->TransparentButton1Click();
  }
}

void TCddbForm::MusicBrainzButtonClick() {
  if (musicBrainz_.Busy()) return;
  // Only the first press leaves CDDB; a later press, after a failed lookup, just asks again.
  if (!askedMusicBrainz_) {
    askedMusicBrainz_ = true;
    sTimer_->stop();
    // Ending the query calls CloseQuery, which would close the dialog as rejected if this flag
    // were not set around the call.
    leavingCddb_ = true;
    query_->TransparentButton1Click();  // ends the CDDB query; CloseQuery keeps the dialog
    leavingCddb_ = false;
  }
  // Stays disabled until MusicBrainzAnswered enables it again.
  musicBrainzButton_->setEnabled(false);
  ShowStatus(QCoreApplication::translate("TCddbForm", "Asking MusicBrainz ...").toStdString());
  // Capturing this is sound because the client is a member and its destructor drops the callback.
  musicBrainz_.Lookup(musicBrainzServer_, musicBrainzToc_,
                      [this](const MbLookupResult& result) { MusicBrainzAnswered(result); });
}

void TCddbForm::MusicBrainzAnswered(const MbLookupResult& result) {
  musicBrainzButton_->setEnabled(true);
  if (!result.ok) {
    ShowStatus(result.error);  // the dialog stays: ask again, or cancel
    return;
  }
  // A single release is taken without asking; the chooser runs only for two or more.
  size_t chosen = 0;
  if (result.releases.size() > 1) {
    // Both lists run parallel to the releases, so the index StartLine finds in titles is also the
    // chooser row and the release index.
    std::vector<std::string> lines;
    std::vector<std::string> titles;
    for (const MbRelease& release : result.releases) {
      lines.push_back(MusicBrainzChoiceLine(release));
      titles.push_back(MusicBrainzEntry(release).title);
    }
    const int k = form2_->Choose(lines, StartLine(titles));
    // Cancelling the chooser ends the whole dialog, unlike a failed lookup, which leaves it open.
    if (k < 0) {
      done(QDialog::Rejected);
      return;
    }
    chosen = static_cast<size_t>(k);
  }
  // Set before done, because Succeeded and Result read it once exec returns.
  musicBrainzEntry_ = MusicBrainzEntry(result.releases[chosen]);
  done(QDialog::Accepted);
}

int TCddbForm::StartLine(const std::vector<std::string>& titles) const {
  if (!start_ || start_->title.empty()) return 0;
  // Both sides are trimmed, inner runs of white space become one space, and case is ignored:
  // "Artist  / Title " equals "artist / title". With duplicates the first line wins.
  const QString wanted = QString::fromStdString(start_->title).simplified();
  for (size_t i = 0; i < titles.size(); ++i) {
    if (QString::fromStdString(titles[i]).simplified().compare(wanted, Qt::CaseInsensitive) == 0)
      return static_cast<int>(i);
  }
  return 0;
}

void TCddbForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog gets a show event each time it is shown again, but the query must start only once.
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
  // One title per match, in the same order, so the index fits both lists. A cancelled choice goes
  // back to the query as -1.
  std::vector<std::string> titles;
  for (const std::string& line : matches)
    titles.push_back(MatchTitle(line));
  return form2_->Choose(matches, StartLine(titles));
}

void TCddbForm::ScheduleConnect(int delayMs) {
  // Starting a timer that is already running restarts it, so the latest delay replaces a pending
  // one.
  sTimer_->start(delayMs);
}

void TCddbForm::ShowErrorPause(int delayMs) {
  // The text stays on screen for the pause and the dialog takes no input meanwhile; the player's
  // window behind it goes on drawing and handling the sound's events.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Pending paint events have been handled by now, so the status can appear even without a pause.
  if (delayMs <= 0) return;
  // This nested loop holds the caller back while other events go on. The single shot is tied to it
  // and cannot fire once it is gone.
  QEventLoop pause;
  QTimer::singleShot(delayMs, &pause, &QEventLoop::quit);
  pause.exec(QEventLoop::ExcludeUserInputEvents);
}

void TCddbForm::CloseQuery(bool ok) {
  // A connect still pending must not fire after the query has ended, whether or not the dialog
  // stays open.
  sTimer_->stop();
  if (leavingCddb_) return;
  done(ok ? QDialog::Accepted : QDialog::Rejected);
}
