// TCddbForm: the modal "CDDB Query" dialog, a thin view of TCddbQuery. It shows the query's
// status, keeps its protocol log in Memo1 (below the visible area), runs TForm2 for inexact
// matches and closes with OK once a whole entry has arrived.
//
// Main thread only, like every dialog.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "cddb/cddb_query.h"
#include "cddb/qt/text_client.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TForm2;

class TCddbForm : public QDialog, public TCddbQueryHost {
 public:
  // FormCreate for the disc of `queryString` (from DiscQueryString) with `trackCount` tracks.
  TCddbForm(QWidget* parent, const std::string& queryString, int trackCount,
            const CddbServer& server);
  ~TCddbForm() override;

  TCddbQuery& Query() { return *query_; }
  TTextClient& CddbClient() { return client_; }
  TForm2* MatchForm() const { return form2_; }
  QLabel* Status() const { return status_; }
  QPlainTextEdit* Memo1() const { return memo1_; }

  // "Get CD Data": runs the query modally and, when it ends with OK, stores the entry in the
  // disc's cache file (raising EMMCddbError when that fails). True when an entry was stored;
  // `discTitle` then holds the disc title.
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

  TTextClient client_;
  std::unique_ptr<TCddbQuery> query_;
  QLabel* status_;
  QPushButton* transparentButton1_;
  QPlainTextEdit* memo1_;
  QTimer* sTimer_;
  TForm2* form2_;
  bool shown_ = false;
};
