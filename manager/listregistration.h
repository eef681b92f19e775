// TRegistrationCommands: registration into the lists from the editor, the properties dialog, the
// sender items of the log list and the clipboard.
#pragma once

#include <string>

#include "manager/core/listregister.h"
#include "manager/screenstate.h"

class QAction;

class TRegistrationCommands {
 public:
  explicit TRegistrationCommands(TScreenState& screen) : screen_(screen) {}
  // The direct and edited registration items, the properties commands (and the log list's double
  // click), the sender items and the clipboard items.
  void Bind();

  // The one operation that puts an entry of kind 0..6 into its list file: asks before an address
  // entry that holds characters no address has, saves the shown list's edits first, refuses a
  // duplicate, shows the written list when it is on screen, and tells the result.
  void RegisterToList(int kind, const std::string& text);
  // Its list insert in two steps, shared with the regular-expression tester. SaveEditsOfList: when
  // the list of kind is the shown one, its edits go to the file first (false when the save was
  // refused or failed, told in its box). InsertListEntry: the entry as the first line of the list
  // file (RegisterListEntry), the shown list loaded again from the written file.
  bool SaveEditsOfList(int kind);
  TListRegister InsertListEntry(int kind, const std::string& entry);
  // The editor's selection (line breaks removed) into the list of kind 0..7.
  void RegisterSelection(int kind);
  // The selection edited in TFormV2 first.
  void MenuItem11Click();
  // The properties of the first selected log row in TFormV2.
  void ShowProperties();
  // The sender items: the entry of the item's caption into the allow list (address3, address4) or
  // the sender list (address1, address2, domain1, domain2).
  void address3Click(const QAction& item);
  void address1Click(const QAction& item);
  // The clipboard's mail addresses pasted above the shown list: tag 0 as they are, 1 with digits
  // as "?", 2 with "%%".
  void MenuItem217Click(int tag);

 private:
  std::string EditorSelection() const;
  // TFormV2 laid out for the menu font.
  void LayoutPropertiesDialog(QWidget& dialog) const;

  TScreenState& screen_;
};
