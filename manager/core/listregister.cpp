/*
 * Checks, writes and describes the registration of one entry into a list file.
 * NeedsAddressQuestion and AddressQuestionText are consulted before RegisterListEntry, which reads
 * the whole list, refuses a duplicate through IsListedEntry and writes the entry back as the new
 * first line. Address entries of the address lists compare without regard to ASCII case, every
 * other entry byte for byte. The remaining helpers turn item captions and clipboard text into
 * entries.
 */
#include "manager/core/listregister.h"

#include "judge/listmatch.h"
#include "manager/core/viewlist.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "settings/mailaddr.h"

namespace {

bool IsAddressList(int kind) { return kind == ListAllow || kind == ListSender || kind == ListRecipient; }

bool HasAt(std::string_view text) { return tarn::FindDbcs(text, "@") != std::string_view::npos; }

// Entries the address lists match without regard to case; regular expressions match as written.
bool ComparesWithoutCase(int kind, std::string_view entry) {
  // "%%##" is the no-notification mark in front of a regular expression in the allow list, which
  // also matches as written.
  return IsAddressList(kind) && HasAt(entry) && !entry.starts_with("##") && !entry.starts_with("%%##");
}

}  // namespace

void ResolveNoNotifyKind(int& kind, std::string& entry) {
  if (kind != kAllowListNoNotify) return;
  kind = ListAllow;
  entry.insert(0, "%%");
}

// The list names are the first entries of the fixed view list, in kind order.
const std::string& ListName(int kind) { return FixedViewEntries().at(static_cast<size_t>(kind)); }

bool NeedsAddressQuestion(int kind, std::string_view entry) {
  if (!IsAddressList(kind) || !HasAt(entry)) return false;
  // All six are below 0x40, so they are never the trail byte of a double-byte character.
  return entry.find_first_of(" \"<>()") != std::string_view::npos;
}

std::string AddressQuestionText(std::string_view entry) {
  std::string text =
      "登録対象の文字列は @ が含まれている為、メアドまたはドメイン指定と見なされますが、\n"
      "メアドとして不正な文字が含まれている為、正常に認識しない可能性が高いと思われます。\n"
      "ヘルプの ［ヒント＆事例集→通常リストの記述例］ で本ツールの仕様を確認して下さい。\n\n";
  text += entry;
  text += " の登録を中止しますか？";
  return text;
}

bool IsListedEntry(int kind, std::string_view entry, const std::vector<std::string>& lines) {
  const bool noCase = ComparesWithoutCase(kind, entry);
  for (const std::string& line : lines)
    if (noCase ? tarn::EqualsNoCase(line, entry) : line == entry) return true;
  return false;
}

TListRegister RegisterListEntry(const TAppPaths& paths, int kind, const std::string& entry) {
  const std::string path = ListFilePath(paths, kind);
  std::vector<std::string> lines;
  const tarn::ReadStatus status = tarn::LoadLines(path, lines);
  // Stops before any write, so an existing list that failed to read is never rewritten holding
  // only the entry.
  if (status == tarn::ReadStatus::Error) return TListRegister::Unreadable;
  // A missing list starts empty, so the write below creates the file with the entry alone.
  if (status == tarn::ReadStatus::Missing) lines.clear();
  if (IsListedEntry(kind, entry, lines)) return TListRegister::Duplicate;
  // Front insertion keeps every other line and its order.
  lines.insert(lines.begin(), entry);
  return tarn::SaveLines(path, lines) ? TListRegister::Registered : TListRegister::WriteFailed;
}

std::string RegisterResultText(TListRegister result, int kind, std::string_view entry) {
  std::string text = "（";
  text += entry;
  switch (result) {
    case TListRegister::Registered:
      return text + "） を" + ListName(kind) + "に登録しました。";
    case TListRegister::Duplicate:
      return text + "） は" + ListName(kind) + "に登録済みです。";
    case TListRegister::Unreadable:
      return text + "） の登録に失敗しました。\n\n" + ListName(kind) + "を読み込めませんでした。";
    case TListRegister::WriteFailed:
      // Falls through to the text after the switch, which a value outside the enum also gets.
      break;
  }
  return text + "） の登録に失敗しました。\n\n" + ListName(kind) + "がサイズ制限に達した可能性があります。";
}

std::string DigitsToWildcards(std::string_view text) {
  std::string out(text);
  // Digits are below 0x40, never a trail byte.
  for (char& c : out)
    if (c >= '0' && c <= '9') c = '?';
  return out;
}

std::string CaptionEntry(std::string_view caption) { return std::string(caption.substr(0, caption.find(' '))); }

bool ClipboardAddressBlock(std::string_view text, bool wildcards, bool noNotify, std::string& block) {
  block.clear();
  std::string addresses;
  // The block stays empty when no address is found.
  if (!ExtractAllAddresses(text, addresses)) return false;
  // The digits are replaced across all addresses at once, before the text is split into lines.
  if (wildcards) addresses = DigitsToWildcards(addresses);
  for (const std::string& line : tarn::SplitLines(addresses)) block += (noNotify ? "%%" : "") + line + "\r\n";
  block += "\r\n";
  return true;
}
