// What every settings dialog shares, without windows: the six dialogs and the settings pages that
// open them, where a dialog opens when the management screen is hidden, the whole numbers of its
// fields, the validating close that checks them in the dialog's order, and the store that ends a
// confirmed close.
//
// The dialogs edit Settings() in place: each loads it (LoadSettings) when it is built and stores the
// whole record (SaveSettings, then LoadSettings) when the user confirms.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/trnmain.h"
#include "platform/paths.h"

// Caption of every box of the settings dialogs.
inline constexpr const char kDialogBoxCaption[] = "Tarnwick";

// One settings dialog: the settings page that opens it (the Tag of its tray item N42 .. N50, the
// page of Ttrnmain::OpenManagementScreen), its window class and caption, and its help topic.
struct TSettingsDialogInfo {
  int Page;
  const char* ClassName;
  const char* Caption;
  int HelpContext;
};
// Basic, deletion, notification, accounts, tools, auxiliary: pages 1 to 6.
extern const std::array<TSettingsDialogInfo, 6> kSettingsDialogs;
// The dialog of a page 1 to 6; nullptr for any other page.
const TSettingsDialogInfo* SettingsDialogOfPage(int page);

// DEBUG DSKC_X and DSKC_Y both at this value: a dialog opened over the hidden screen is centred on
// the desktop.
inline constexpr int kCentreOnDesktop = -999999;
struct TDialogPosition {
  int Left = 0, Top = 0;
  bool operator==(const TDialogPosition&) const = default;
};
// Where a dialog of width x height opens while the management screen is hidden (a settings page of
// the tray): centred on the desktop when x and y are both kCentreOnDesktop, else centred on the point
// (x, y), the halves rounded toward zero (600 x 401 at (800, 600) opens at 500, 400).
TDialogPosition HiddenScreenDialogPosition(int x, int y, int width, int height, const TRect& desktop);

// A whole number of a field: an optional sign and decimal digits, nothing else ("12MB", "abc", " 5",
// "$1F" are not), within 32 bits and within min..max. False leaves value as it was.
bool ReadWholeNumber(std::string_view text, long long min, long long max, int& value);

// One whole-number field of a validating dialog: its text as typed, its range and the box that
// refuses it (a text that is not a number is refused like a value out of range). AlsoZero: 0
// passes too ("0, or 10 to 5000").
struct TNumberField {
  std::string Text;
  long long Min = 0, Max = 0;
  std::string Message;
  TMessageIcon Icon = TMessageIcon::Error;
  bool AlsoZero = false;
};
// The refusal of the first bad field in the given (the dialog's) order; none when all are valid.
std::optional<TMessageBoxRequest> FirstBadField(const std::vector<TNumberField>& fields);

// The box of a refusal or a failure of the settings dialogs: caption "Tarnwick", OK alone.
TMessageBoxRequest DialogBox(std::string text, TMessageIcon icon);

// The box of a write to tarnwk.ini that failed ("SECTION KEY" of the refused write).
TMessageBoxRequest WriteFailedBox(const std::string& failedKey);

// The store of a confirmed dialog: SaveSettings, then LoadSettings (which reads back and
// normalises what was written). A write that fails is no store: the box naming the key that could
// not be written is returned, the file keeps its earlier keys whole, Settings() keeps what the
// dialog put there and is not read back, and the dialog stays open.
std::optional<TMessageBoxRequest> StoreSettings(const TAppPaths& paths);
