#include "check/bodyneed.h"

#include "check/checkstate.h"
#include "judge/outcome.h"
#include "settings/settings.h"

bool BodyNeeded(int accountIndex, bool multipart, bool regexUsable) {
  const auto& mail = Settings().Mail;
  if (mail.CHK_DEL[22]) return false;
  const TJudgeOutcome& o = JudgeOutcome();
  if (o.KeepFlag) return false;
  if (o.DeleteFlag) return o.AllowBodyRegex != 0;
  if (accountIndex < 0 || accountIndex > 9) accountIndex = 0;
  const bool bodyList = !CheckRunState().LoadedLists[kLoadedList04].empty();
  return (mail.CHK_DEL[6] && bodyList) ||                                     //
         (mail.CHK_DEL[9] && mail.CHK_DEL[10] && o.HeaderWithoutCharset) ||  //
         mail.CHK_DEL[11] ||                                                 //
         (mail.CHK_DEL[12] && multipart) ||                                  //
         (mail.CHK_DEL[16] && mail.CHK_DEL[17] && o.DenyListBodyCount[accountIndex] >= 1) ||
         (mail.CHK_DEL[21] && o.TemplateBodyCount >= 1) ||  //
         (regexUsable && o.RegexBodyEntryCount >= 1);
}
