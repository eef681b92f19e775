/*
 * Builds the rule manager's command states and status texts, orders and moves list rows, and runs
 * the file commands as a series of boxes passed to the caller's ask function. SaveRuleDraft stops
 * at the first step that shows a refusal, and each early return leaves Written false.
 */
#include "dialogs/core/rulemanager.h"

#include "platform/fileio.h"

TMessageBoxRequest TarnwickBox(std::string text, TMessageIcon icon, TMessageButtons buttons) {
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = std::move(text);
  box.Icon = icon;
  box.Buttons = buttons;
  return box;
}

TRuleManagerCommands RuleManagerCommands(const TRuleManagerSelection& s) {
  TRuleManagerCommands c;
  // The new-file row counts as no file: one selected row that is that row enables neither Open nor
  // DeleteFile.
  const bool oneFile = s.SelectedRows == 1 && !s.NewRowSelected;
  c.Open = c.DeleteFile = oneFile;
  // With an empty element list, New, Overwrite and the element commands keep their false defaults,
  // while AddElement stays true either way.
  if (s.Elements > 0) {
    c.New = true;
    c.Overwrite = oneFile && s.SelectedFileEditable;
    c.EditElement = c.DeleteElement = s.ElementSelected;
  }
  c.ListCount = "リスト数 ： " + std::to_string(s.FileRows) + " 個";
  c.ElementCount = "要素数 ： " + std::to_string(s.Elements) + " 個";
  return c;
}

int NextSortDirection(int& kept) {
  // An unset column returns -1 and keeps 1, and the next click returns 1 and keeps -1, so the
  // direction alternates from then on.
  if (kept == 0) kept = -1;
  const int direction = kept;
  kept = -kept;
  return direction;
}

int CompareRuleRows(std::string_view a, std::string_view b, int direction) {
  const int order = a.compare(b);
  // string_view::compare only promises a sign, so the sign is reduced to -1, 0 or 1 before the
  // direction flips it.
  return (order < 0 ? -1 : order > 0 ? 1 : 0) * direction;
}

int ElementMoveTarget(int selected, int count, int delta) {
  // A selection out of range, -1 for none included, never moves. Selected 2 of count 3 with delta
  // +1 gives target 3, which is out of range, so the result is -1.
  if (selected < 0 || selected >= count) return -1;
  const int target = selected + delta;
  return target >= 0 && target < count ? target : -1;
}

int SelectionAfterDelete(int deleted, int remaining) {
  if (remaining <= 0) return -1;
  // Deleting index 1 with 4 left selects 1, the entry that moved up. Deleting index 4 with 4 left
  // selects 3, the new last entry.
  return deleted < remaining ? deleted : remaining - 1;
}

std::optional<TMessageBoxRequest> RuleFileReadRefusal(std::string_view name, TRuleFileRead read) {
  const std::string file(name);
  if (read == TRuleFileRead::Unreadable)
    return TarnwickBox(file + " を読み込めませんでした。\nファイルは変更していません。", TMessageIcon::Error);
  if (read == TRuleFileRead::TooShort)
    return TarnwickBox(file + " は 5 行に満たないため編集できません。\nエディタで開いて修正して下さい。", TMessageIcon::Warning);
  return std::nullopt;
}

TRuleSaveResult SaveRuleDraft(const std::string& programDir, const TRuleDraft& draft, const std::string& overwriteName,
                              const TAskUser& ask) {
  TRuleSaveResult result;
  if (draft.ElementLines.empty()) return result;
  const bool overwrite = !overwriteName.empty();
  std::string name = overwriteName;
  if (overwrite) {
    TRuleFile old;
    // The old file is read only to test whether it can be edited; the file written is built from
    // the draft alone.
    if (auto refusal = RuleFileReadRefusal(name, ReadRuleFile(RuleFilePathOfName(programDir, name), old))) {
      ask(*refusal);
      return result;
    }
  } else {
    const int number = LowestFreeDenyListNumber(programDir);
    if (number < 0) {
      ask(TarnwickBox(kRuleLimitMessage, TMessageIcon::Warning));
      return result;
    }
    name = RuleFileName(kRuleKindDenyList, number);
  }
  TRuleFile file;
  const TRuleBuild build = BuildRuleFile(draft, file);
  // This is set before the contradiction check, so the field shows the normalised count even when
  // the save is refused.
  result.NeededShown = file.Needed;
  if (build == TRuleBuild::Contradiction) {
    ask(TarnwickBox(kRuleContradictionMessage, TMessageIcon::Warning));
    return result;
  }
  const TMessageBoxRequest confirm =
      overwrite ? TarnwickBox("禁止リスト@複数要素を上書き保存しても宜しいですか？", TMessageIcon::Warning, TMessageButtons::OkCancel)
                : TarnwickBox("禁止リスト@複数要素を新規登録しても宜しいですか？", TMessageIcon::Question, TMessageButtons::OkCancel);
  if (ask(confirm) != kMrOk) return result;
  if (!WriteRuleFile(RuleFilePathOfName(programDir, name), file)) {
    ask(TarnwickBox(kRuleWriteFailedMessage, TMessageIcon::Error));
    return result;
  }
  result.Written = true;
  result.Name = name;
  result.File = std::move(file);
  return result;
}

TRuleDeletion DeleteRuleFile(const std::string& programDir, const std::string& name, const TAskUser& ask) {
  if (ask(TarnwickBox("選択リストを削除しても宜しいですか？", TMessageIcon::Question, TMessageButtons::OkCancel)) != kMrOk)
    return TRuleDeletion::Cancelled;
  if (tarn::RemoveFile(RuleFilePathOfName(programDir, name))) return TRuleDeletion::Deleted;
  ask(TarnwickBox(name + " を削除できませんでした。\nこのリストは引き続き有効です。", TMessageIcon::Error));
  return TRuleDeletion::Failed;
}

TMessageBoxRequest NoAssociationQuestion(std::string_view path) {
  // Only the last path part is searched for a dot, so a dot in a folder name is ignored.
  // "/x/FGL001.TXT" gives ".TXT" with its dot, and a name with no dot gives an empty extension.
  const size_t slash = path.rfind('/');
  const std::string_view base = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const size_t dot = base.rfind('.');
  const std::string ext(dot == std::string_view::npos ? std::string_view() : base.substr(dot));
  return TarnwickBox("拡張子 （" + ext + "） はプログラムに関連付けされていません。\nメモ帳で開きますか？", TMessageIcon::Warning,
             TMessageButtons::YesNo);
}
