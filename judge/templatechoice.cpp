/*
 * Lists the templates PLUS\PLS000.TXT to PLS999.TXT, works out for each whether it is on, and
 * saves the user's choice. BuildTemplateChoice sets each item's check from its comment line and
 * then lets the PLUS\PLUS.CFG byte override it, and it records the comment's state in
 * CommentState. SaveTemplateChoice compares each check with that recorded state, rewrites only the
 * comment lines that differ, and sets every switch byte from the state the comment really ends in.
 * The save therefore needs a choice built by the build, which is how CarryTemplateSwitchesOver
 * runs the pair back to back.
 */
#include "judge/templatechoice.h"

#include <cstdio>

#include "app/checkstate.h"

namespace {

// A leading "=" marks the template off; an empty comment counts as on.
bool SwitchedOff(const std::string& comment) { return !comment.empty() && comment[0] == '='; }

// Builds the list line for a template, e.g. number 7, stage "B", comment "=spam" gives "007 TYPE-B
// ： spam". Any stage other than exactly "B" is shown as TYPE-H.
std::string ItemText(int number, const TRuleFile* file) {
  char head[8];
  // Eight bytes fit "%03d " for 0..999 (four characters) and the terminating NUL.
  std::snprintf(head, sizeof head, "%03d ", number);
  if (!file) return std::string(head) + "-";
  const std::string& c = file->Comment;
  return std::string(head) + (file->Stage == "B" ? "TYPE-B ： " : "TYPE-H ： ") + (SwitchedOff(c) ? c.substr(1) : c);
}

// The comment line of the template switched to on or off; false when the file could not be read
// or written (it is then as it was).
bool RewriteComment(const std::string& path, bool on) {
  TRuleFile file;
  if (ReadRuleFile(path, file) != TRuleFileRead::Ok) return false;
  // The file is read again here, so the line is changed by what it holds now.
  if (on && SwitchedOff(file.Comment)) file.Comment.erase(0, 1);
  if (!on && !SwitchedOff(file.Comment)) file.Comment = "=" + file.Comment;
  return WriteRuleFile(path, file);
}

}  // namespace

TTemplateChoice BuildTemplateChoice(const std::string& programDir, std::array<uint8_t, kRuleFileCount>& switches) {
  TTemplateChoice choice;
  choice.CommentState.fill(kNoTemplate);
  for (int n = 0; n < kRuleFileCount; ++n) {
    TTemplateItem item;
    item.Path = RuleFilePath(programDir, kRuleKindTemplate, n);
    TRuleFile file;
    const TRuleFileRead read = ReadRuleFile(item.Path, file);
    // A missing number gets no item at all, so Items holds only existing templates, in ascending
    // order.
    if (read == TRuleFileRead::Missing) continue;
    item.Number = n;
    item.Readable = read == TRuleFileRead::Ok;
    item.Text = ItemText(n, item.Readable ? &file : nullptr);
    if (item.Readable) {
      item.Checked = !SwitchedOff(file.Comment);
      choice.CommentState[n] = item.Checked ? kTemplateOn : kTemplateOff;
    }
    choice.Items.push_back(std::move(item));
  }
  // Read only after the scan, so PLUS\PLUS.CFG can override the comment states just recorded; per
  // the header, numbers the file holds no byte for read 0xFF.
  LoadTemplateSwitches(programDir, switches, kNoTemplate);
  for (TTemplateItem& item : choice.Items) {
    const uint8_t byte = switches[item.Number];
    // An unreadable template has no comment state, so its check comes only from the byte, which is
    // kept for the save. Byte 0xFF, for example, gives unchecked and KeptSwitch 0xFF.
    if (!item.Readable) {
      item.KeptSwitch = byte;
      item.Checked = byte == kTemplateOn;
    } else if (byte == kTemplateOff || byte == kTemplateOn) {
      item.Checked = byte == kTemplateOn;
    }
  }
  return choice;
}

TTemplateSaveResult SaveTemplateChoice(const std::string& programDir, TTemplateChoice& choice,
                                       std::array<uint8_t, kRuleFileCount>& switches) {
  TTemplateSaveResult result;
  // Numbers without an item end as 0xFF because no later step writes them.
  switches.fill(kNoTemplate);
  for (TTemplateItem& item : choice.Items) {
    if (!item.Readable) {
      switches[item.Number] = item.KeptSwitch;
      continue;
    }
    // A reference, so a successful rewrite updates CommentState; a second save with unchanged
    // checks then rewrites nothing.
    uint8_t& comment = choice.CommentState[item.Number];
    const uint8_t wanted = item.Checked ? kTemplateOn : kTemplateOff;
    if (wanted != comment) {
      if (RewriteComment(item.Path, item.Checked)) {
        comment = wanted;
      } else {
        result.Unwritten.push_back(item.Path);
        // A failed rewrite reverts the check to the comment's real state, so the byte written next
        // agrees with the file.
        item.Checked = comment == kTemplateOn;
      }
    }
    // The byte is always the comment's state after any rewrite, never an unconfirmed wish.
    switches[item.Number] = comment;
  }
  // The switch file's path goes after the template paths in Unwritten.
  if (!SaveTemplateSwitches(programDir, switches)) result.Unwritten.push_back(TemplateSwitchPath(programDir));
  return result;
}

TTemplateSaveResult CarryTemplateSwitchesOver(const std::string& programDir) {
  auto& switches = CheckRunState().TemplateSwitches;
  // Built and saved with no user change in between, so a 0 or 1 in PLUS\PLUS.CFG that differs from
  // a template's comment is written into that comment.
  TTemplateChoice choice = BuildTemplateChoice(programDir, switches);
  return SaveTemplateChoice(programDir, choice, switches);
}
