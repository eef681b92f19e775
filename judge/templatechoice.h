// The template chooser's list without its window: which templates exist, how each is listed, whether
// it is on, and the save that writes the user's choice into the templates' comment lines and the
// template switch file.
//
// A template's switch lives in two places: its comment line (line 2; a leading "=" means off) and
// its byte of PLUS\PLUS.CFG (rulefile.h). The judging uses a template only when both say on, so the
// save writes both, and a template whose comment could not be rewritten keeps the state its file
// really has, in the list and in PLUS\PLUS.CFG alike: a template shown as on is never off in the
// judging, and file and switch never disagree.
//
// The same build and save run unseen at start-up once the setup program has installed new templates
// (PLUS\PLUS.TMP): the user's earlier switches, still in PLUS\PLUS.CFG, go into the comment lines
// of the new templates, and PLUS\PLUS.CFG is written anew for the new set.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "judge/rulefile.h"

// The single item of a folder without templates; the list is then disabled.
inline constexpr const char kNoTemplateItem[] = "**** テンプレートが存在しない ****";
// The box of the files a save could not write (each path follows on a line of its own).
inline constexpr const char kTemplateWriteFailedMessage[] = "テンプレートの書き込みに失敗しました。";

// Comment states and switch bytes.
inline constexpr uint8_t kTemplateOff = 0;
inline constexpr uint8_t kTemplateOn = 1;
inline constexpr uint8_t kNoTemplate = 0xFF;

struct TTemplateItem {
  int Number = 0;
  std::string Path;
  // "%03d TYPE-B ： " (stage line exactly "B") or "%03d TYPE-H ： ", then the comment without its
  // leading "="; "%03d -" for a template that cannot be read or has fewer than five lines.
  std::string Text;
  bool Checked = false;
  // A template that cannot be read or has fewer than five lines: listed, not switchable, never
  // rewritten; its switch byte stays what PLUS\PLUS.CFG held (KeptSwitch).
  bool Readable = true;
  uint8_t KeptSwitch = kNoTemplate;
};

struct TTemplateChoice {
  std::vector<TTemplateItem> Items;  // ascending number; empty: no template exists
  // Per number: kTemplateOn when the comment line does not start with "=", kTemplateOff when it
  // does, kNoTemplate without a (readable) template.
  std::array<uint8_t, kRuleFileCount> CommentState{};
};

// Lists PLUS\PLS000.TXT to PLS999.TXT of the program folder: each item checked by its comment,
// then brought into line with PLUS\PLUS.CFG where the file holds a byte for it (0 unchecks, 1
// checks, any other value leaves the comment's state). switches (the judging's shared array) gets
// the file's bytes, 0xFF where the file is missing or short.
TTemplateChoice BuildTemplateChoice(const std::string& programDir, std::array<uint8_t, kRuleFileCount>& switches);

struct TTemplateSaveResult {
  // The files that could not be written: templates whose comment line stayed as it was, then
  // PLUS\PLUS.CFG when it kept its old bytes.
  std::vector<std::string> Unwritten;
};

// The save: each readable item whose check differs from its comment state gets its comment line
// rewritten ("=" dropped when now checked, put in front when now unchecked; every other byte of the
// file kept); switches becomes 1 for each checked item, 0 for each unchecked one, the kept byte for
// an unreadable one and 0xFF for every number without a template, and is written whole to
// PLUS\PLUS.CFG. A template whose rewrite failed is set back to its comment state (item and byte).
// With no template the file gets 1000 bytes of 0xFF.
TTemplateSaveResult SaveTemplateChoice(const std::string& programDir, TTemplateChoice& choice,
                                       std::array<uint8_t, kRuleFileCount>& switches);

// The start-up pass after the setup program installed new templates: the list built and saved at
// once, without a window, on the judging's shared switches (CheckRunState().TemplateSwitches).
TTemplateSaveResult CarryTemplateSwitchesOver(const std::string& programDir);
