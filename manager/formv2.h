// TFormV2: the properties dialog of a logged mail, and the one-line dialog that registers edited
// text into a list. Built for one use and freed when it closes.
//
// The properties layout lists the eight fields of a log row (ListBox1 the labels, ListBox2 the
// values, each cut to 1000 bytes; PropertyValues keeps the full texts); a click on a value puts its
// full text into Edit1 with its first mail address selected. The edit layout (caption
// "リストに編集登録") shows only Edit1 and the OK button.
//
// The popup menu of Edit1 and ListBox2 registers Edit1's selection, or all of Edit1 when nothing is
// selected, into the list of the item's Tag through the management screen's RegisterToList; the
// screen exists (hidden, when the manual deletion window opened the dialog) while the dialog does.
//
// The property "Tag" names the window that opened it (1 the management screen, 2 the manual deletion
// window, 3 the deny-list manager), which the screen's window order keeps it above.
//
// Selections: how Edit1 counts a double-byte character is measured once per process, when the
// first dialog is built (DoubleByteSelLength: "あ" selected whole gives 1 when the edit counts
// characters, 2 when it counts bytes). A pre-selection is placed in those units, so it always reads
// back as whole CP932 characters.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class TScreenLink;

class TFormV2 : public QDialog {
  Q_OBJECT

 public:
  // Designed size of the properties layout (its client area) and the value cut of ListBox2.
  static constexpr int kDesignedWidth = 480;
  static constexpr int kDesignedHeight = 238;
  static constexpr size_t kShownValueBytes = 1000;

  // screen: the management screen that registers; owner: the window the dialog stands over.
  TFormV2(TScreenLink& screen, QWidget* owner);

  // The selection length of one double-byte character in Edit1; 0 until the first dialog measured it.
  static int DoubleByteSelLength;

  // The properties layout: the eight values, the full texts kept in PropertyValues; the sender's
  // row is chosen and its text put into Edit1.
  void SetProperties(const std::vector<std::string>& values);
  // The edit-then-register layout around text.
  void SetEditLayout(const std::string& text);
  // Shows the dialog modally at its laid-out size; returns when it has closed (at once in a
  // scripted run).
  void ShowModal();

  void FormShow();
  void ListBox2Click();
  void PopupMenu1Popup();
  void N1Click(QAction* item);
  void RegisterSelectedText(int kind);
  void Button1Click();

  // Edit1's text (CP932).
  std::string EditText() const;

  QLabel *Label1, *Label2, *Label3;
  QLineEdit* Edit1;
  QListWidget *ListBox1, *ListBox2;
  QPushButton* Button1;
  QMenu* PopupMenu1;
  std::vector<QAction*> RegisterItems;  // N1, N10, N2, N3, N9, N4, N5, N6; Tag in data()
  std::vector<std::string> PropertyValues;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void MeasureDoubleByteSelLength();
  void SelectFirstAddress();
  void PopUpAt(QWidget* widget, const QPoint& at);

  TScreenLink& screen_;
};
