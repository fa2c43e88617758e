// TCddbForm: the modal "CDDB Query" dialog, a thin view of TCddbQuery. It shows the query's
// status, keeps its protocol log in Memo1 (below the visible area), runs TForm2 for inexact
// matches and closes with OK once a whole entry has arrived.
//
// The MusicBrainz web service is the second source: "MusicBrainz" ends the CDDB query (the
// dialog stays open) and asks the service instead; several releases go through the same chooser
// as inexact matches. Its lookup never blocks the window: a failure shows its reason in the
// status, and the user may ask again or cancel. When the disc already has names (its CD-Text,
// or the cache file), the chooser starts on the line that carries the same disc title.
//
// Main thread only, like every dialog.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>

#include "cddb/cddb_query.h"
#include "cddb/disc_lookup.h"
#include "cddb/qt/musicbrainz_client.h"
#include "cddb/qt/text_client.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TForm2;

class TCddbForm : public QDialog, public TCddbQueryHost {
 public:
  // FormCreate for `disc`, asking the CDDB `server` and the MusicBrainz `musicBrainzServer`.
  TCddbForm(QWidget* parent, const DiscLookup& disc, const CddbServer& server,
            std::string musicBrainzServer);
  // FormCreate for the disc of `queryString` (from DiscQueryString) with `trackCount` tracks,
  // without MusicBrainz.
  TCddbForm(QWidget* parent, const std::string& queryString, int trackCount,
            const CddbServer& server);
  ~TCddbForm() override;

  TCddbQuery& Query() { return *query_; }
  TTextClient& CddbClient() { return client_; }
  TMusicBrainzClient& MusicBrainz() { return musicBrainz_; }
  TForm2* MatchForm() const { return form2_; }
  QLabel* Status() const { return status_; }
  QPlainTextEdit* Memo1() const { return memo1_; }

  // True once a whole entry arrived, from either source; Result() then holds it.
  bool Succeeded() const;
  CddbEntry Result() const;

  // "Get CD Data": runs the dialog modally for `disc` (the servers chosen in the preferences)
  // and, when it ends with OK, stores the entry in the disc's cache file (raising EMMCddbError
  // when that fails). True when an entry was stored; `discTitle` then holds the disc title.
  static bool Run(QWidget* parent, const DiscLookup& disc, std::string* discTitle);
  // The same without MusicBrainz.
  static bool Run(QWidget* parent, const std::string& queryString, int trackCount,
                  std::string* discTitle);

  void reject() override;  // Escape acts as "Cancel"

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowStatus(const std::string& text) override;
  void AppendLog(const std::string& line) override;
  int ChooseMatch(const std::vector<std::string>& matches) override;
  void ScheduleConnect(int delayMs) override;
  void ShowErrorPause(int delayMs) override;
  void CloseQuery(bool ok) override;

  void TransparentButton1Click();  // "Cancel"
  void MusicBrainzButtonClick();
  void MusicBrainzAnswered(const MbLookupResult& result);
  // The chooser's line whose disc title is the one the disc has now; 0 when none is.
  int StartLine(const std::vector<std::string>& titles) const;

  TTextClient client_;
  std::unique_ptr<TCddbQuery> query_;
  TMusicBrainzClient musicBrainz_;
  MbDiscToc musicBrainzToc_;
  std::string musicBrainzServer_;
  std::optional<CddbEntry> start_;
  bool askedMusicBrainz_ = false;  // the CDDB query is over; MusicBrainz answers now
  bool leavingCddb_ = false;       // the CDDB query is ending because of that
  std::optional<CddbEntry> musicBrainzEntry_;
  QLabel* status_;
  QPushButton* transparentButton1_;
  QPushButton* musicBrainzButton_;
  QPlainTextEdit* memo1_;
  QTimer* sTimer_;
  TForm2* form2_;
  bool shown_ = false;
};
