// The program's link between the judging and the account's POP3 session: the main form's socket
// field, the engine's NOOP and trace, and the engine's pacing factor.
#include "app/trnmain.h"
#include "judge/outcome.h"
#include "pop3/pop3engine.h"
#include "pop3/pop3trace.h"

namespace {

class TProgramJudgeLink : public TJudgeLink {
 public:
  int Socket(Ttrnmain& form) override { return form.Socket; }
  int Noop(Ttrnmain&, int socket) override { return Pop3Noop(socket); }
  void Trace(Ttrnmain&, std::string_view line) override { Pop3Trace(line); }
  int PacingFactor() override { return Pop3Engine().PacingFactor; }
};

}  // namespace

TJudgeLink& ProgramJudgeLink() {
  static TProgramJudgeLink link;
  return link;
}
