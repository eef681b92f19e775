// TFormCF8: the template chooser "テンプレートの選択", opened modally from the deletion settings.
// It lists the templates PLUS\PLS000.TXT .. PLS999.TXT, one checkable row each, checked when the
// template is on; OK writes the choice into the templates' comment lines and PLUS\PLUS.CFG, and
// "キャンセル" writes nothing. What is not drawing (the list, the save) is in
// judge/templatechoice.h, which the main form's start-up pass runs without this window.
//
// Rows of TYPE-B templates (body stage) are drawn on light grey unless selected; checking one shows
// once per opening that it needs the body. Ctrl+C copies the selected template's text; with the
// hidden switch SYS_MODE on, a double click opens the template through the screen's file opener.
// Without templates the list holds one disabled row.
#pragma once

#include <QDialog>

#include "judge/templatechoice.h"
#include "platform/paths.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class TFileOpener;

class TFormCF8 : public QDialog {
  Q_OBJECT

 public:
  // Builds the list from the program folder (the judging's shared switches take PLUS\PLUS.CFG's
  // bytes). opener: where a double click opens a template; nullptr opens nothing.
  TFormCF8(const TAppPaths& paths, TFileOpener* opener, QWidget* owner);

  // 1 while the TYPE-B warning has not been shown in this opening.
  int Tag = 1;

  // The opener's layout: rows this high, the list shows whole rows and the window fits it; the
  // buttons as wide and high as their captions need in the window's font (set it first).
  void SetRowHeight(int height);

  void Button1Click();  // OK: SaveTemplateChoice, then close
  void Button2Click();  // "キャンセル"
  // The TYPE-B warning when the item has just become checked.
  void CheckListBox1ClickCheck(QListWidgetItem* item);
  void CheckListBox1DblClick();
  // Ctrl+C: the selected template's whole text to the clipboard.
  void CopySelectedTemplate();
  // Writes the comment lines and PLUS\PLUS.CFG from the checks; files that could not be written are
  // told in an error box, their rows then showing what the files hold.
  void SaveTemplateChoice();

  QLabel* Label1;
  QListWidget* CheckListBox1;
  QPushButton *Button1, *Button2;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowChecks();
  void FitHeight();

  TAppPaths paths_;
  TFileOpener* opener_;
  TTemplateChoice choice_;
  int rowHeight_ = 0;
  bool filling_ = false;
};
