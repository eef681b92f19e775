#include "check/bodyneed.h"

#include "judge/bodystage.h"

// One test for both check modes and the quick test: the body stage owns it, next to the rules it
// stands for. The mail's multipart indicator and the regular-expression library are the ones the
// stage reads from the current-mail record and the library itself.
bool BodyNeeded(int accountIndex, bool /*multipart*/, bool /*regexUsable*/) { return BodyStageWanted(accountIndex); }
