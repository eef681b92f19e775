// The help: one HTML document beside the program (tarnwk.html), with a section for each window's
// help topic, the number F1 opens in that window, and a contents section at its head, which the
// menus' help items open. The desktop's opener shows it (the user's browser), so the help is handed
// over as a file address whose fragment is the section's anchor.
#pragma once

#include <array>
#include <string>

#include "platform/paths.h"

inline constexpr const char kHelpFileName[] = "tarnwk.html";

// The help topics of the windows.
inline constexpr int kHelpContents = 0;  // the menus' help items
inline constexpr int kHelpPickerHours = 3;       // TFormC3 時間帯の選択
inline constexpr int kHelpPickerAddress = 4;     // TFormC4 指定アドレスの登録
inline constexpr int kHelpPickerCharset = 9;     // TFormC2 文字（言語）コードの選択
inline constexpr int kHelpBasic = 11;            // TFormCF1 基本設定
inline constexpr int kHelpDeletion = 36;         // TFormCF2 削除設定
inline constexpr int kHelpNotification = 58;     // TFormCF3 通知設定
inline constexpr int kHelpAccounts = 67;         // TFormCF4 アカウントの登録
inline constexpr int kHelpTools = 75;            // TFormCF5 ツールの登録（メインメニュー＆イベント起動用）
inline constexpr int kHelpScreenTools = 82;      // TFormV6 ツールの登録（管理画面メニュー用）
inline constexpr int kHelpManualDelete = 83;     // Ttrndelete メールの手動削除
inline constexpr int kHelpReplaceCopy = 86;      // TFormV3 置換コピーの置換文字列
inline constexpr int kHelpProperties = 93;       // TFormV2 プロパティ
inline constexpr int kHelpRuleManager = 97;      // TFormCF6 禁止リスト@複数要素の管理
inline constexpr int kHelpRuleElement = 138;     // TFormCF7 要素登録
inline constexpr int kHelpRegexTester = 157;     // TFormV7 正規表現の登録支援
inline constexpr int kHelpScreen = 163;          // Ttrnviewer 管理画面
inline constexpr int kHelpVirusAssistant = 189;  // TVCSPForm ウィルス対策リスト作成アシスタント
inline constexpr int kHelpBoardAssistant = 190;  // TMBSPForm 掲示板公開リスト登録アシスタント
inline constexpr int kHelpNullMarks = 200;       // TFormV3 特殊記号 !! の無効化＆置換文字列
inline constexpr int kHelpAuxiliary = 206;       // TFormCF9 補助設定

// A topic and the anchor of its section in the document.
struct THelpTopic {
  int Context;
  const char* Anchor;
};
// The contents first, then every topic a window opens.
extern const std::array<THelpTopic, 21> kHelpTopics;

// The anchor of a topic's section; the contents' for a topic the document has no section for.
std::string HelpAnchor(int context);

// The address of a topic's section in a document: "file://" and the document's path (bytes outside
// the unreserved characters percent-encoded), "#" and the anchor.
std::string HelpAddress(const std::string& document, int context);

// The application's help document, set when the main form is built: the program folder's
// tarnwk.html. Every window's F1 and the help items open this one.
void SetApplicationHelp(const TAppPaths& paths);
// The address of a topic in the application's help document; empty when no document is set or it
// does not exist.
std::string ApplicationHelpAddress(int context);
// True when the application's help document is set but does not exist (not installed, or removed
// from the program folder): the help items and F1 then say so, naming the file, in the box of an
// open that failed.
bool ApplicationHelpMissing();
// The application's help document (a file-system name), as set; empty before.
std::string ApplicationHelpDocument();
