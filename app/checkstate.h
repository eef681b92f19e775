// The program-wide state of the check run: per-account results, the files of the call in hand, the
// crash record of the mail in hand, the lists loaded for the whole run and the summaries the tray
// shows. One instance for the program (checks never overlap: the cross-process check lock), reached
// through CheckRunState(); ResetCheckRunState() gives tests a fresh one.
//
// The check run extends this record as it grows; the fields here are the ones its records and
// files already use.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Members of LoadedLists, in the order the run creates and loads them.
enum TLoadedList : int {
  kLoadedList01 = 0,  // LIST01 sender deny list
  kLoadedList02,      // LIST02 recipient deny list
  kLoadedList03,      // LIST03 header deny list
  kLoadedList04,      // LIST04 body deny list
  kLoadedList05,      // LIST05 allow list
  kLoadedList06,      // LIST06 regular-expression deny list
  kLoadedList07,      // LIST07 subject deny list
  kLoadedLog01,       // LOG\LOG01.TXT, the run's deletion log (records inserted at the top)
  kLoadedNoIp,        // trnnoip.txt, relay addresses never looked up
  kLoadedListCount
};

inline constexpr int kAccountCount = 10;
inline constexpr size_t kProblemUidlMax = 1023;  // the record's UIDL field held 1024 bytes with its NUL

struct TCheckRunState {
  // Per account: -1 not checked in this run, 0 the last call failed, 1 it succeeded.
  std::array<int, kAccountCount> AccountResult{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::array<std::string, kAccountCount> AccountStatusText{};  // "  [ yyyy/mm/dd hh:nn success ]"
  std::array<int, kAccountCount> NewMailFlag{};  // 1 when the account notified new mail this run
  int DefaultSoundRequest = 0;                   // follows the ten flags

  uint32_t RunCounter = 0;        // run number for the account multipliers (CHK_CNT)
  int CurrentAccountNumber = 0;   // account index + 1 of the account in hand
  int CallCount = 0;              // calls of a check routine made for this account in this run
  int RerunCount = 0;             // reruns caused by a changed crash record, at most 10
  uint8_t AccountFinished = 0;    // 1: the account needs no further call in this run
  bool DeletionLogUnwritten = false;  // a call could not save LOG01 and left its deletions undone
  bool CallEndedOutOfStep = false;    // the last call wrote its records, but its session went out of step
  size_t DeletionLogSavedLines = 0;   // lines of LOG01 as last read or written by the run
  // The mails whose UIDL n an answer put out of step in the account's check in hand (check mode 00):
  // each by the place the UIDL listing gave it then, the UIDL of the nearest mail below it that the
  // listing named and how many mails up from that one; without such a mail (Below empty), its
  // message number and the number of mails in the session; and how many answers for it did so (a
  // mail is asked for once more, then goes by its header). Kept over the call's new sessions, a
  // start-over and the check's next calls, emptied when the account's check begins and released
  // when the run ends (check/mailnaming.cpp, NameMail).
  struct TOddUidlMail {
    std::string Below;
    int Distance = 0;
    int Mails = 0;
    int Answers = 1;
  };
  std::vector<TOddUidlMail> OddUidlMails;

  // Full paths of the individual logs that the current call wrote; the run deletes them when the
  // call fails, so that the next call writes the same mails again without duplicates. A killed call
  // leaves them named in HOST\ERRCnn.FIL beside the crash record for the next run (check/callend.h).
  std::vector<std::string> CallFiles;
  // Those of CallFiles that belong to mails whose DELE the current call sent: they leave CallFiles
  // when the QUIT that makes the deletions final goes out, and stay (to be deleted with the failed
  // call's files) when the session ends without QUIT.
  std::vector<std::string> FilesFinalAtQuit;

  std::string CrashRecordPath;              // <program>/HOST/ERRCnn.TXT of the account in hand
  std::vector<std::string> MailTraceLines;  // the ten lines of the crash record in memory

  // The mail named by a complete crash record.
  int ProblemSize = 0;
  std::string ProblemUidl;     // at most kProblemUidlMax bytes
  std::string ProblemDate;     // whole lines "Date     : ...", key included
  std::string ProblemFrom;
  std::string ProblemSubject;
  uint8_t ProblemCrashedInTop = 1;
  uint8_t ProblemCrashedInRetr = 1;

  std::array<std::vector<std::string>, kLoadedListCount> LoadedLists{};
  std::array<uint8_t, 1000> TemplateSwitches = AllSwitchesOn();  // PLUS\PLUS.CFG, 1 = on

  std::string TipSummary;    // " [9:30]" or " [9:30 err:3a]"
  std::string DatedSummary;  // "  [ 2024/01/05 09:30 success:12 error:3 ]"
  std::string TracePath;     // engine trace file in use

 private:
  static std::array<uint8_t, 1000> AllSwitchesOn() {
    std::array<uint8_t, 1000> a{};
    a.fill(1);
    return a;
  }
};

TCheckRunState& CheckRunState();
void ResetCheckRunState();
