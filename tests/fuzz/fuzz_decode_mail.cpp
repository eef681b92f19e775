// libFuzzer target: any bytes as a fetched mail, through the decoder, the stored-mail splitter and
// the header utilities that read the decoded header. Besides the sanitizers' findings it checks
// the decoded header form and that the mail cannot put its own engine stamp in front of the
// decoder's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "pop3/headerutil.h"
#include "pop3/kanjicode.h"
#include "pop3/mailsplit.h"
#include "pop3/mime.h"

// A broken invariant is a finding: say which, then abort so that libFuzzer keeps the input.
#define Check(cond)                                                    \
  do {                                                                 \
    if (!(cond)) {                                                     \
      std::fprintf(stderr, "invariant broken, line %d: %s\n", __LINE__, #cond); \
      std::abort();                                                    \
    }                                                                  \
  } while (0)

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The decoder's yields to the message loop cost nothing here.
  tarn::ClockHooks hooks;
  hooks.sleepMs = [](uint32_t) {};
  hooks.pump = [] {};
  tarn::SetClockHooks(hooks);
  SetKanjiNewline(2);  // as the engine sets it at start
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);

  std::string header, body, names;
  Check(DecodeMail(raw, header, body, names, 1) == 1);
  if (!header.empty()) {
    // The decoded header form: ends with the stamp, no empty line, and the first line named like
    // the stamp (the one the check reads) is the decoder's own.
    Check(header.ends_with(EngineStampLine()));
    Check(header.find("\r\n\r\n") == std::string::npos);
    Check(header.find('\0') == std::string::npos);
    Check(ReadEngineStamp(header) == "0.77");
    std::string stamp;
    Check(GetHeaderValueStr(stamp, header, "X-TRN-POP3Engine:") && stamp == "0.77");

    std::string date, id;
    GetMailDate(date, header);
    Check(date.size() == 19 || (date.size() == 20 && date[0] == '-'));
    MakeHeaderChecksumId(header, id);
    IsMultipartMail(header);
    Check(TruncateForLog(header).size() <= kLogValueMax);
  }
  Check(names.empty() || names.front() == '"');

  std::string sh, sb, sn;
  Check(SplitStoredMail(raw, sh, sb, sn) == 1);
  Check(sn.empty());

  std::string dateText(raw.substr(0, 256));
  ParseMailDate(dateText);
  return 0;
}
