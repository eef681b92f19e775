/*
 * Runs the quick setup as a numbered step machine. RunQuickSetupWizard loads the stored settings,
 * then TWizard::Run calls Step again and again; each call shows one box or prompt through the host
 * and returns the number of the next step. Answers go straight into the live Settings() record
 * (account index 0 and the Other and Debug groups), so stepping back keeps earlier answers, and
 * only step 9 calls StoreSettings. The helpers Ask, Refuse, Text and Switch share one convention:
 * cancel returns the step before, a refused answer returns the same step so it is asked again, and
 * an accepted answer returns the step after.
 */
#include "dialogs/core/quicksetup.h"

#include <climits>

#include "dialogs/core/settingsframe.h"
#include "settings/settings.h"

// Counts bytes, not characters, so each double-byte character of the password gives two asterisks.
std::string PasswordMask(const std::string& password) { return std::string(password.size(), '*'); }

namespace {

constexpr const char kStart[] =
    "簡易設定ウィザードではアカウントNo.１の設定と重要項目の確認を行ないます。\n簡易設定ウィザードを開始しても宜しいですか？\n\n"
    "各項目は ［はい］ ［いいえ］ ［OK］ で決定、［キャンセル］で１つ前に戻ります。";
constexpr const char kDialUp[] =
    "インターネットにダイヤルアップで接続されていますか？\nダイヤルアップ接続なら ［はい］ 、常時接続なら ［いいえ］ を選択して下さい。\n\n"
    "参考） インターネット使用時に ［ダイヤルアップの接続］ が表示される環境なら ［はい］ を選択します。";
constexpr const char kEditor[] =
    "常駐タイプの（文書を閉じても終了しない）テキストエディタを使用されていますか？\n常駐タイプかどうか不明ならば ［はい］ を選択して下さい。\n\n"
    "参考） 例えば、メモ帳は常駐タイプではないので ［いいえ］ を選択します。";
constexpr const char kBodyLog[] =
    "削除メールの本文全体を個別ログに記録しますか？\n\n誤削除が心配なら ［はい］ を選択します。\n但し、全文を受信するので通信時間が余計に掛かります。\n\n"
    "通信時間を節約したいのなら ［いいえ］ を選択します。\n但し、削除されたメールを取り戻すことは難しくなります。";
constexpr const char kSummary[] =
    "簡易設定（最低限の設定のみ）を完了しました。\nその他の設定項目はヘルプを参照して下さい。\n\n"
    "基本動作の設定はメニューの ［設定→動作環境の設定→基本設定］ で行ないます。\n"
    "削除条件の設定は ［設定→動作環境の設定→削除設定］ で行ないます。\n"
    "通知関連の設定は ［設定→動作環境の設定→通知設定］ で行ないます。\n"
    "補助機能の設定は ［設定→動作環境の設定→補助設定］ で行ないます。\n"
    "アカウントの登録は ［設定→動作環境の設定→アカウントの登録］ で行ないます。\n\n"
    "参考） 各設定画面で ［F1］ キーを押すと当該項目のヘルプが表示されます。";
constexpr const char kChain[] =
    "引き続き、詳細設定を行ないますか？\n\n［基本設定］［削除設定］［通知設定］［補助設定］［アカウントの登録］を連続表示します。";

// Starts from DialogBox and then replaces its caption, so every wizard box carries kWizardCaption;
// only Refuse passes an icon (Error).
TMessageBoxRequest WizardBox(std::string text, TMessageButtons buttons, TMessageIcon icon = TMessageIcon::None) {
  TMessageBoxRequest box = DialogBox(std::move(text), icon);
  box.Caption = kWizardCaption;
  box.Buttons = buttons;
  return box;
}

class TWizard {
 public:
  TWizard(TQuickSetupHost& host, const TAppPaths& paths, bool newInstallation)
      : host_(host), paths_(paths), newInstallation_(newInstallation) {}

  void Run() {
    // Step 0 is the start question. A return of -1 (declined or finished) ends the loop, and so
    // does anything above 10; step 10 itself always returns -1.
    int step = 0;
    while (step >= 0 && step <= 10) step = Step(step);
  }

 private:
  // The step that follows `step`; below 0 or above 10 ends the wizard.
  int Step(int step) {
    TSettings& s = Settings();
    // Both references are taken again on every Step call; the wizard's account 1 is index 0 of
    // Host.
    TAccountSettings& a = s.Host[0];
    switch (step) {
      case 0: return Ask(kStart, TMessageButtons::YesNo) == kMrYes ? 1 : -1;
      case 1: return Text(step, "POP（受信）サーバー名を入力して下さい。", a.POP3HostName, "POPサーバー名が入力されていません。");
      case 2: return Text(step, "ユーザー名（アカウント名）を入力して下さい。", a.POP3UserName, "ユーザー名が入力されていません。");
      case 3: {
        // The prompt starts from the mask, not the password. Getting the mask back unchanged means
        // the field was left alone, so the stored password is kept: stored "abc" gives "***", and
        // answering "***" keeps "abc".
        const std::string mask = PasswordMask(a.POP3Password);
        const auto answer = host_.Prompt("POPパスワードを入力して下さい。", mask, true);
        if (!answer) return 2;
        if (answer->empty()) return Refuse(step, "パスワードが入力されていません。");
        if (*answer != mask) a.POP3Password = *answer;
        return 4;
      }
      case 4: {
        const auto answer = host_.Prompt("アカウントの表示名（任意）を入力して下さい。", a.POP3Display, false);
        if (!answer) return 3;
        a.POP3Display = *answer;
        return 5;
      }
      case 5: {
        const auto answer = host_.Prompt("ポート番号（通常は110）を入力して下さい。", std::to_string(a.PORT_NO), false);
        if (!answer) return 4;
        // If the answer is not read as a whole number from 0 to INT_MAX, the port is reset to 110
        // before the refusal, so the repeated prompt starts from 110.
        if (ReadWholeNumber(*answer, 0, INT_MAX, a.PORT_NO)) return 6;
        a.PORT_NO = 110;
        return Refuse(step, "ポート番号が不適切です。");
      }
      case 6: return Switch(step, kDialUp, [&s](bool yes) { s.Other.DIAL_USER = yes; });
      case 7: return Switch(step, kEditor, [&s](bool yes) { s.Other.TEXT_STOP = yes; });
      case 8:
        // Yes also sets LOG_BODY to 1, while No leaves LOG_BODY as it was; LOG_BODY2 follows the
        // answer either way.
        return Switch(step, kBodyLog, [&s](bool yes) {
          if (yes) s.Debug.LOG_BODY = 1;
          s.Debug.LOG_BODY2 = yes;
        });
      case 9: {
        if (Ask(kSummary, TMessageButtons::OkCancel) != kMrOk) return 8;
        // A failed store shows the returned box and repeats step 9, so the summary is shown again.
        // On success, a new installation ends here.
        if (const auto failure = StoreSettings(paths_)) {
          host_.ShowBox(*failure);
          return 9;
        }
        return newInstallation_ ? -1 : 10;
      }
      default:
        // Reached only as step 10. Any answer ends the wizard; Yes ends it after the host has run
        // the settings chain.
        if (Ask(kChain, TMessageButtons::YesNo) == kMrYes) host_.RunSettingsChain();
        return -1;
    }
  }

  int Ask(const char* text, TMessageButtons buttons) { return host_.ShowBox(WizardBox(text, buttons)); }

  int Refuse(int step, const char* text) {
    host_.ShowBox(WizardBox(text, TMessageButtons::Ok, TMessageIcon::Error));
    return step;
  }

  int Text(int step, const char* prompt, std::string& value, const char* emptyText) {
    const auto answer = host_.Prompt(prompt, value, false);
    // From step 1, cancel returns 0, which shows the start question again.
    if (!answer) return step - 1;
    if (answer->empty()) return Refuse(step, emptyText);
    value = *answer;
    return step + 1;
  }

  template <class Apply>
  int Switch(int step, const char* text, Apply apply) {
    // Yes and No apply the answer and move on. Cancel, or any other button value, steps back
    // without applying, so the setting keeps its earlier value.
    const int answer = Ask(text, TMessageButtons::YesNoCancel);
    if (answer == kMrYes || answer == kMrNo) {
      apply(answer == kMrYes);
      return step + 1;
    }
    return step - 1;
  }

  TQuickSetupHost& host_;
  const TAppPaths& paths_;
  bool newInstallation_;
};

}  // namespace

void RunQuickSetupWizard(TQuickSetupHost& host, const TAppPaths& paths, bool newInstallation) {
  LoadSettings(paths);
  TWizard(host, paths, newInstallation).Run();
}
