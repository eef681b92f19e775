// Ttrndelete: the manual deletion window. One tab per account (PageControl1, TabSheet1 to
// TabSheet10) lists the mails of the account's seen-mail list HOST\HOSTnn.LOG in a list view with
// check boxes (ListView1 to ListView10); the user ticks mails and deletes them on the server
// (Delete1, ToolButton2; manager/core/deleterun.h). Rows, files and texts live in
// manager/core/manualdelete.h.
//
// The window is opened modally by the main form over a hidden management screen (Open), or
// non-modally from the screen (Ttrnviewer::MenuItem213Click). Its Tag (the Qt property "Tag" as
// well, which the screen reads) is 0 idle, 1 while it deletes and 2 when it closes itself after a
// deletion. A close asked for while it deletes (its own, the screen's, the main form's) waits until
// the deletion has returned.
//
// A row whose deletion is of unknown fate (TDeleteRow::Pending) carries a mark before its number and
// a tip, also the moment a run of this window leaves it pending, and the status line counts the
// ticked ones and, apart, the unticked ones (which a run looks up without deleting them), so that a
// row ticked by an earlier run tells itself from the user's own ticks. 削除 is offered when
// unticked pending rows are all there is: the run then only looks them up.
//
// The window keeps the width the user gives it, whatever the status line says: the status panels
// share the line's width, the candidate panel with the pending counts first and whole, and the
// other panels give way (FitStatusPanels); the run's line (Label1), in the window's font, wraps a
// long account name. Tabs that do not fit share the window's width, each showing, elided, the part
// of its account's name that tells it from the other accounts' (names alike but for their ends all
// read the same start), the whole name as its tip; the account's count panel elides its name the
// same way. The tips of the tabs, the panels and the rows are in the window's font.
//
// The keys work on the rows of the page shown (the tool buttons never take the focus): Space ticks
// or unticks the current row whichever column is current (TickByKey).
//
// Its close prunes the seen-mail lists of the rows marked deleted or not found, stores a pending
// row's tick that could not be stored when it changed, writes [DEBUG] LOG_BODY_DEL and
// AUTO_END_DEL, and, in the normal window state only, [FORM_DEL].
#pragma once

#include <QFont>
#include <QMainWindow>
#include <QString>

#include <array>
#include <string>

#include "app/trnmain.h"
#include "manager/core/deleterun.h"

class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;

class Ttrndelete : public QMainWindow, public TManualDeleteView {
  Q_OBJECT

 public:
  // Builds the window on the program folder's lists: settings, migrations, window state, rows.
  Ttrndelete(Ttrnmain& form, QWidget* owner = nullptr);
  ~Ttrndelete() override;

  // The main form's road in: the window modal over a hidden management screen, with the grid's
  // font and the caption's dated summary.
  static void Open(Ttrnmain& form);

  bool LoadHostLists();
  void UpdateStatus();
  void UpdateMenus();
  void Delete1Click();
  // Ticks (N6), unticks (N7) or inverts (N10) the selected rows of the current tab.
  enum class TTick { Tick, Untick, Invert };
  void ChangeTicks(TTick change);
  // The sender items: the text of the item's caption into the sender deny list (ticking the row
  // first for the "＆削除対象に指定" forms) or the allow list.
  void address1Click(QAction* item);
  void address3Click(QAction* item);
  // Ctrl with A, D, C, Q, F, S, T, R, E on the current list view; true when used.
  bool ListView1KeyDown(QKeyEvent* event);
  // The selected row's fields in TFormV2 (Tag 2), in this window's font. Nothing while the
  // double-click guard runs or unless exactly one row is selected.
  void N3Click();
  // Any change of a list view's rows or selection: the status, and the double-click guard, which
  // keeps a double click that also ticked or selected from opening the properties.
  void ListView1Change();
  void Timer1Timer();
  void Help2Click();
  // The common dialogs and message boxes come to the front on every activation.
  void ApplicationEvents1Activate();

  TManualDeletion& Run() { return run_; }
  int Tag() const { return run_.Tag; }
  int CurrentTab() const;
  QTreeWidget* ListView(int tab) const { return ListViews[static_cast<size_t>(tab)]; }

  // TManualDeleteView
  int ShowBox(const TMessageBoxRequest& box) override;
  void ShowAccount(int tab, const std::string& label, const std::string& caption) override;
  void RowChanged(int tab, int row, bool select) override;
  void SetRunning(bool running) override;
  void Minimise() override;
  void Restore() override;
  void CloseSoon() override;

  // Components under their designer names.
  QLabel* Label1;
  QTabWidget* PageControl1;
  std::array<QTreeWidget*, kDeleteTabs> ListViews{};
  QLabel *Panel0 = nullptr, *Panel1 = nullptr, *Panel2 = nullptr;  // StatusBar1, in StatusPanels
  QAction *Delete1, *Body1, *Delete2, *NewInfo1, *Exit1, *N15, *N16, *N10, *N11, *Help2, *About1;
  QAction *address3, *address4, *address1, *address2, *domain1, *domain2, *address5, *address6, *domain3, *domain4;
  QToolButton *ToolButton1, *ToolButton2, *ToolButton3, *ToolButton4;
  QMenu* PopupMenu1;
  QTimer* Timer1;  // 100 ms, single shot: the double-click guard

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildForm();
  void BuildMenus();
  void LoadAccountSettings();
  void FillTab(int tab);
  void RefreshItem(int tab, int row);
  // The user's tick of a row (TManualDeletion::SetTick); a pending tick that could not be stored is
  // said once.
  void SetTick(int tab, int row, bool ticked);
  void SaveOnClose();
  void SetTag(int tag);
  std::vector<int> SelectedRows(int tab) const;
  void ListView1ColumnClick(int tab, int column);
  void PageControl1Changing();
  void Warn(const std::string& text);
  // Columns 0 to 8 of every list view for the view's font: a column [FORM_DEL] keeps a width of
  // stays as wide as it is, the others start from the design width; the number column then widens
  // to its check box, the pending mark and the highest row number, the date column to a whole date
  // and the size column to the rows' widest size, so a width kept from a narrower font cuts none.
  // Runs at the first showing and at every change of the window's font.
  void FitColumns();
  // Space (or Select) without modifiers on a list view: ticks or unticks its current row (else its
  // first selected row) whichever column is current; true when used.
  bool TickByKey(QTreeWidget& view, const QKeyEvent& event);
  // The status panels side by side in the width the status line has, never widening the window:
  // the candidate panel takes what its whole text needs first, in the fewest lines that leave the
  // other panels room for the start of their texts (one line; the pending counts on a line of
  // their own; the counts broken after their comma); panels 0 and 1 share the rest, each whole
  // where the other leaves it room, else elided with its whole text as its tip, the count panel
  // keeping at least its count and what tells its account (CountPanelLeast). Width left over
  // brings panels up to their design widths, from the left. Runs at every status change and every
  // change of the status line's width or the window's font.
  void FitStatusPanels();
  // The account's count panel's text in `width`: where it does not fit, the part of the account's
  // name that tells it from the other accounts' stays in view, and the count whole.
  QString FittedCountPanelText(int width) const;
  // The least width in which the count panel shows the count whole and the part of the account's
  // name that tells it from the others (its whole width where that is less).
  int CountPanelLeast() const;

  Ttrnmain& form_;
  TManualDeletion run_;
  bool loaded_ = false;
  bool closeDeferred_ = false;
  bool plsInfo_ = false;
  bool filling_ = false;
  bool pendingUnsavedSaid_ = false;
  int lastTab_ = -1;
  // The status panels' whole texts: the save switch, the current tab's count and the candidates
  // without the pending counts, which follow them in pendingCounts_.
  std::array<QString, 3> statusTexts_;
  QString pendingCounts_;
  QFont tipFont_;  // the application's tip font before the window's tips took the window's
  QWidget* statusPanels_ = nullptr;  // the status line but its size grip: the panels' room
  // Columns 0 to 8 whose width [FORM_DEL] keeps.
  std::array<bool, 9> storedWidths_{};
  // Each column's next sort direction per tab (0 never sorted).
  std::array<std::array<int, 11>, kDeleteTabs> columnTags_{};
};
