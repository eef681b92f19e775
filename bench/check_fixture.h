// What the check benchmarks share: a program folder with its folders, the deny list LIST01.TXT of
// the seven spam senders ("offer0@spam.example.com" to "offer6@...") and a tarnwk.ini with one
// account on a loopback server whose password is "bench-password".
#pragma once

#include <string>

#include "platform/fileio.h"
#include "platform/paths.h"
#include "settings/password.h"
#include "tests/support/tempdir.h"

// debugKeys and accountKeys: further "KEY=value\r\n" lines of [DEBUG] and [HOST_1].
inline void WriteCheckProgramFolder(const TAppPaths& paths, const std::string& user, int port,
                                    const std::string& debugKeys, const std::string& accountKeys) {
  for (const char* dir : {"HOST", "ICO", "LIST", "LOG", "WAV", "PLUS", "TEMP"}) tarn::ForceDirectories(paths.At(dir));
  std::string list01;
  for (int k = 0; k < 7; ++k) list01 += "offer" + std::to_string(k) + "@spam.example.com\r\n";
  tarn::test::WriteFile(paths.ListFile(1), list01);
  tarn::test::WriteFile(paths.IniFile(),
                        "[Tarnwick]\r\nVersion=2.31\r\n[MAIL]\r\nMailCheckCnt=15\r\nCHK_DEL_2=1\r\n"
                        "[DEBUG]\r\nTIME_OUT=60\r\n" + debugKeys +
                            "[HOST_1]\r\nPOP3HostName=127.0.0.1\r\nPOP3UserName=" + user + "\r\nPOP3Password=" +
                            EncodeStoredPassword("bench-password") + "\r\nPORT_NO=" + std::to_string(port) + "\r\n" +
                            accountKeys);
}
