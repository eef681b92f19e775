// The element dialog without its window: one condition of a rule file (an element line of
// judge/rulefile.h) as the dialog's five controls hold it, the checks of its register command in
// their order with their messages, the normalisation it shows in the controls, the notes on an
// ignored case box, and the reading of an element line back into the controls.
//
// Field texts are compared exactly as typed unless a check says it ignores case, so a pseudo-field
// typed in capitals ("<BODY>") passes the first check (which ignores case) and is written as typed;
// the checks and normalisations for "<body>" then do not apply to it, and the judging reads it as a
// header name that no mail has.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/trnmain.h"

// The choices of the field box, in their order; any other header name may be typed.
inline constexpr std::array<const char*, 20> kElementFields = {
    "Return-Path:", "From:", "Reply-To:", "To:", "Cc:", "Date:", "Subject:", "Received:", "X-Mailer:", "Message-Id:",
    "Content-Type:", "Content-Transfer-Encoding:", "<header>", "<body>", "<size>", "<date>", "<attachment>",
    "<file-ext>", "<file-name>", "<ip-address>"};

// The entries of the criterion list; the entry's index is the criterion digit.
inline constexpr std::array<const char*, 4> kElementCriteria = {
    "0. 文字列が含まれる/メアド関連が一致/正規表現がマッチ",
    "1. 文字列が含まれない/メアド関連が一致しない/正規表現がマッチしない",
    "2. 文字列が完全一致",
    "3. フィールドが存在しないか空",
};

// What the dialog's controls hold (CP932).
struct TElementEntry {
  std::string Field;           // ComboBoxF2
  std::string Value;           // EditF2
  int Criterion = 0;           // ComboBoxF3, 0..3
  bool CaseSensitive = false;  // CheckBoxF1 "大文字と小文字を区別"
  bool Required = false;       // CheckBoxF2 "条件成立の必須要素"

  bool operator==(const TElementEntry&) const = default;
};

enum class TElementCheck {
  Accepted,  // go on to the confirmation
  Refused,   // show Message (warning icon); the controls keep what was typed
  Ignored,   // edit mode with no element selected in the manager: end without a message
};
struct TElementVerdict {
  TElementCheck Check = TElementCheck::Accepted;
  std::string Message;
};

// The checks before the confirmation, in their order: pseudo-field name, criterion 3 without a
// header name, edit mode without a selected element, empty field, empty value, address fields,
// regular expressions, folded comparisons, Subject with "&&", "<size>", "<date>", file names,
// "<ip-address>". The first that fails decides.
TElementVerdict CheckElementEntry(const TElementEntry& entry, bool editWithoutSelection);

// The confirmation asked before the element is put into the manager's list (caption "Tarnwick").
TMessageBoxRequest ElementConfirmation(bool editMode);

// The normalisation after the confirmation, applied to entry (the dialog shows it), then the case
// box cleared where the value's form sets case itself; returns the notes on a cleared case box, to
// show in order (information, not refusals).
std::vector<std::string> NormaliseElementEntry(TElementEntry& entry);

// The element line "%d%d%d00000 %s %s" of the entry.
std::string ElementLine(const TElementEntry& entry);

// The controls for an element line of the manager's list: the criterion from column 1 ("0", "1",
// "2", anything else 3), the case box ticked unless column 2 is "0", the required box unless
// column 3 is "0"; field and value as the judging reads them (ParseRuleElement), or, for a line it
// does not read as an element, split leniently: the first nine characters dropped, the field up to
// the first ">" (when it starts with "<") or ":" (the whole rest when there is none), the value after
// the character that follows the field.
TElementEntry ElementEntryFromLine(std::string_view line);

// The value a change of the field text sets: empty for "<attachment>", "100" for "<size>";
// nullopt (the value stays) for any other field.
std::optional<std::string> ValueForField(std::string_view field);
