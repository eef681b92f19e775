// Ttrnviewer: the quick test of the selected individual log against the lists and rules as they
// are now.
#include <QApplication>
#include <QTextEdit>

#include "judge/outcome.h"
#include "judge/quicktest.h"
#include "manager/core/quicktestlog.h"
#include "manager/trnviewer.h"
#include "platform/fileio.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"

namespace {

void ShowBox(QWidget* parent, const std::string& caption, const std::string& text, TMessageIcon icon) {
  TMessageBoxRequest box;
  box.Caption = caption;
  box.Text = text;
  box.Icon = icon;
  TMessageService::Show(box, parent);
}

}  // namespace

void Ttrnviewer::T1Click() {
  // The relay-address mode lasts for this test only; Shift asks for it.
  JudgeOutcome().RelayIpTestMode = 0;
  if (form_.View().IsShiftKeyDown()) {
    JudgeOutcome().RelayIpTestMode = 1;
    ShowBox(this, kJudgeTestCaption, kJudgeTestRelayNotice, TMessageIcon::Information);
  }
  const TLogRow* row = FirstSelectedRow();
  const std::string path = row ? std::string(row->Cells[0]) : std::string();
  if (path.empty() || !tarn::FileExists(path)) {
    ShowBox(this, "Tarnwick", "個別ログが見つかりません。", TMessageIcon::Warning);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::vector<std::string> logLines;
  if (tarn::LoadLines(path, logLines) != tarn::ReadStatus::Ok) logLines.clear();
  // The mail as the pane shows it: its header, an empty line and the text body.
  const std::string verdict = JudgeLoggedMail(form_, logLines, tarn::SplitLines(ToCp932(RichEdit1->toPlainText())));
  QApplication::restoreOverrideCursor();
  ShowBox(this, kJudgeTestCaption, verdict, TMessageIcon::Information);
}
