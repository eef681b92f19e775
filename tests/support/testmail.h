// Mails that tests and benchmarks deliver into a test mailbox (tests/support/dovecot.h).
#pragma once

#include <string>

namespace tarn::test {

// A short plain mail from `from` with this subject, dated Mon, 5 Jan 2004 10:mm:ss +0900 where mm:ss
// is `second` (so that mails sort by it and their individual logs get names of their own), its
// Message-Id made of the subject.
std::string DatedMail(const std::string& from, const std::string& subject, int second);

// Mail number n as it arrives through relays: Return-Path <sender>, `hops` Received lines, the
// Message-ID <n.bench@example.jp>, From and Subject encoded in ISO-2022-JP, 40 body lines; dated
// `date` (an RFC 2822 date text).
std::string RelayedMail(int n, const std::string& sender, const std::string& date, int hops);

}  // namespace tarn::test
