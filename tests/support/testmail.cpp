/*
 * Builds test mails as CRLF text: a short mail dated by a seconds count, and a relayed mail with
 * Received lines, ISO-2022-JP encoded headers and a fixed body.
 */
#include "tests/support/testmail.h"

#include <cstdio>

namespace tarn::test {

std::string DatedMail(const std::string& from, const std::string& subject, int second) {
  char date[64];
  // second is split into minutes and seconds. Example: 75 gives 10:01:15, and 0 gives 10:00:00.
  std::snprintf(date, sizeof date, "Mon, 5 Jan 2004 10:%02d:%02d +0900", second / 60, second % 60);
  return "Date: " + std::string(date) + "\r\nFrom: " + from + "\r\nTo: me@example.jp\r\nSubject: " + subject +
         "\r\nMessage-Id: <" + subject + "@example.jp>\r\n\r\nHello,\r\nthis is " + subject + ".\r\n";
}

std::string RelayedMail(int n, const std::string& sender, const std::string& date, int hops) {
  std::string mail;
  mail += "Return-Path: <" + sender + ">\r\n";
  for (int hop = 0; hop < hops; ++hop) {
    mail += "Received: from relay" + std::to_string(hop) + ".example.jp (relay" + std::to_string(hop) +
            ".example.jp [192.0.2." + std::to_string(hop + 1) + "])\r\n\tby mx.example.jp with ESMTP id " +
            std::to_string(100000 + n) + ";\r\n\t" + date + "\r\n";
  }
  mail += "Message-ID: <" + std::to_string(n) + ".bench@example.jp>\r\n";
  mail += "Date: " + date + "\r\n";
  // The same encoded-word serves as the display name of every mail; Subject adds n after it.
  mail += "From: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= <" + sender + ">\r\n";
  mail += "To: user@example.jp\r\n";
  mail += "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= " + std::to_string(n) + "\r\n";
  mail += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n";
  mail += "\r\n";
  // 40 lines, numbered from 0 to 39, each naming the mail's n.
  for (int line = 0; line < 40; ++line) mail += "body line " + std::to_string(line) + " of mail " + std::to_string(n) + "\r\n";
  return mail;
}

}  // namespace tarn::test
