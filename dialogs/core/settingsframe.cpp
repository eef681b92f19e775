/*
 * Looks up the settings dialogs by page, places a dialog over the hidden screen, checks typed
 * whole numbers against their ranges, and builds the boxes that refuse a field or report a failed
 * write. StoreSettings reloads the settings only after a save that succeeded.
 */
#include "dialogs/core/settingsframe.h"

#include <cstdint>
#include <limits>

#include "app/help.h"
#include "check/logtext.h"
#include "settings/settings.h"

const std::array<TSettingsDialogInfo, 6> kSettingsDialogs = {{
    {1, "TFormCF1", "基本設定", kHelpBasic},
    {2, "TFormCF2", "削除設定", kHelpDeletion},
    {3, "TFormCF3", "通知設定", kHelpNotification},
    {4, "TFormCF4", "アカウントの登録", kHelpAccounts},
    {5, "TFormCF5", "ツールの登録 - メインメニュー＆イベント起動用", kHelpTools},
    {6, "TFormCF9", "補助設定", kHelpAuxiliary},
}};

const TSettingsDialogInfo* SettingsDialogOfPage(int page) {
  // The six entries are searched in order; a page not listed, such as 0 or 7, gives nullptr.
  for (const TSettingsDialogInfo& d : kSettingsDialogs)
    if (d.Page == page) return &d;
  return nullptr;
}

TDialogPosition HiddenScreenDialogPosition(int x, int y, int width, int height, const TRect& desktop) {
  if (x == kCentreOnDesktop && y == kCentreOnDesktop) {
    // A desktop from 0,0 to 1920,1080 with a 600 x 400 dialog gives 660, 340.
    return {desktop.Left + (desktop.Right - desktop.Left - width) / 2,
            desktop.Top + (desktop.Bottom - desktop.Top - height) / 2};
  }
  return {x - width / 2, y - height / 2};
}

bool ReadWholeNumber(std::string_view text, long long min, long long max, int& value) {
  long long v = 0;
  if (!tarn::ParseWholeNumber(text, v)) return false;
  // The 32-bit check comes first. A value that fits long long but not int is refused before the
  // narrowing cast, even when min..max would allow it.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  if (v < min || v > max) return false;
  value = static_cast<int>(v);
  return true;
}

TMessageBoxRequest DialogBox(std::string text, TMessageIcon icon) {
  TMessageBoxRequest box;
  box.Caption = kDialogBoxCaption;
  box.Text = std::move(text);
  box.Icon = icon;
  return box;
}

TMessageBoxRequest WriteFailedBox(const std::string& failedKey) {
  return DialogBox("設定の書き込みに失敗しました。\n" + failedKey, TMessageIcon::Error);
}

std::optional<TMessageBoxRequest> FirstBadField(const std::vector<TNumberField>& fields) {
  for (const TNumberField& f : fields) {
    int value = 0;
    const bool valid = ReadWholeNumber(f.Text, f.Min, f.Max, value) || (f.AlsoZero && ReadWholeNumber(f.Text, 0, 0, value));
    if (!valid) return DialogBox(f.Message, f.Icon);
  }
  return std::nullopt;
}

std::optional<TMessageBoxRequest> StoreSettings(const TAppPaths& paths) {
  std::string failedKey;
  if (!SaveSettings(paths, &failedKey)) return WriteFailedBox(failedKey);
  LoadSettings(paths);
  return std::nullopt;
}
