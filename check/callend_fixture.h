// The fixture of the tests of a killed call's end: a call of account 0 (TCallEnd) that deletes
// mails and is killed at one of its marks, in a program folder of its own, for what the next start
// (check/startsettle.h) and the account's next session (check/unsettled.h) make of the files it
// left, and how they read them (check/calllists.h).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/checkstate.h"
#include "check/callend.h"
#include "check/mailtrace.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "tests/support/tempdir.h"

class UnfinishedCallEnd : public ::testing::Test {
 protected:
  // A deletion record of the log (LOG01) with this subject, and two lists of records one on the other.
  static std::vector<std::string> Record(const std::string& subject) {
    return {"Return-Path: <r>", "Date: 2026/01/02 03:04:05", "From: f", "Reply-To: ", "To: t",
            "Subject: " + subject, "HostName: pop.example", " 1KB------------------------------------" + subject};
  }

  static std::vector<std::string> Joined(std::vector<std::string> top, const std::vector<std::string>& rest) {
    top.insert(top.end(), rest.begin(), rest.end());
    return top;
  }

  void SetUp() override {
    paths.SetProgramDir(dir.Path());
    tarn::ForceDirectories(paths.At("HOST"));
    tarn::ForceDirectories(paths.At("LOG"));
    ResetCheckRunState();
    CheckRunState().CrashRecordPath = MailTracePath(paths, 0);
    CheckRunState().MailTraceLines = MailTraceResetLines("", "pop.example");
  }
  void TearDown() override {
    tarn::SetFileFaultHook(nullptr);
    ResetCheckRunState();
  }
  // A new call of account 0, and the call in hand.
  TCallEnd& NewCall() {
    call = std::make_unique<TCallEnd>(paths, 0, CheckRunState().CrashRecordPath);
    return *call;
  }
  TCallEnd& Call() { return call ? *call : NewCall(); }
  // A new call that deleted mail 1 ("u1", with its log and its record, the whole deletion log),
  // killed once QUIT went out.
  void KillOnceQuitWentOut(const std::vector<std::string>& log01, const std::string& log) {
    tarn::SaveLines(paths.Log01(), log01);
    NewCall();
    Call().MarkQuitPending(log01, 8);
    DeleteSpam(1, "u1", log, log01);
    Call().QuitGoingOutMark()();
  }
  // A new call that deleted spam 3 ("u3", with its log and the record Record("spam")) on top of the
  // records `older`, as QUIT goes out; the deletion log as the call saved it.
  std::vector<std::string> QuitGoesOutOver(const std::vector<std::string>& older, const std::string& log) {
    const std::vector<std::string> saved = Joined(Record("spam"), older);
    tarn::SaveLines(paths.Log01(), older);
    NewCall();
    Call().MarkQuitPending(saved, 8);
    DeleteSpam(3, "u3", log, Record("spam"));
    tarn::SaveLines(paths.Log01(), saved);
    Call().QuitGoingOutMark()();
    return saved;
  }
  // A file of the call written as the check writes one: its identity named before it takes its name.
  void WriteCallFile(const std::string& path, const std::string& bytes) {
    tarn::ForceDirectories(tarn::DirName(path));
    tarn::WriteFileAtomicNamed(path, bytes, [&](const tarn::TWrittenFile& file) { Call().NameWrittenFile(path, file); });
  }
  // The call deletes spam `number`, known by its UIDL, with its log written and its deletion record.
  void DeleteSpam(long number, const std::string& uidl, const std::string& log, const std::vector<std::string>& record) {
    Call().NameFile(log);
    WriteCallFile(log, "log of " + uidl);
    Call().NameDeletedMail(number, true, uidl, log, record);
  }
  std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    tarn::LoadLines(path, lines);
    return lines;
  }

  tarn::test::TempDir dir;
  TAppPaths paths;
  std::unique_ptr<TCallEnd> call;
};
