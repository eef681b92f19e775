// The quick test of the selected individual log against the lists and rules as they are now.
#include "manager/quicktest.h"

#include <QApplication>
#include <QTextEdit>

#include "judge/outcome.h"
#include "judge/quicktest.h"
#include "manager/core/quicktestlog.h"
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

void TQuickTestCommand::Bind() {
  for (const char* name : {"T1", "T2", "ToolButton19"}) screen_.BindCommand(name, [this] { T1Click(); });
}

void TQuickTestCommand::T1Click() {
  // The relay-address mode lasts for this test only; Shift asks for it.
  JudgeOutcome().RelayIpTestMode = 0;
  if (screen_.Form.View().IsShiftKeyDown()) {
    JudgeOutcome().RelayIpTestMode = 1;
    ShowBox(&screen_.Window(), kJudgeTestCaption, kJudgeTestRelayNotice, TMessageIcon::Information);
  }
  const TLogRow* row = screen_.FirstSelectedRow();
  const std::string path = row ? std::string(row->Cells[0]) : std::string();
  if (path.empty() || !tarn::FileExists(path)) {
    ShowBox(&screen_.Window(), "Tarnwick", "個別ログが見つかりません。", TMessageIcon::Warning);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::vector<std::string> logLines;
  if (tarn::LoadLines(path, logLines) != tarn::ReadStatus::Ok) logLines.clear();
  // The mail as the pane shows it: its header, an empty line and the text body.
  const std::string verdict = JudgeLoggedMail(screen_.Form, logLines, tarn::SplitLines(ToCp932(screen_.RichEdit1->toPlainText())));
  QApplication::restoreOverrideCursor();
  ShowBox(&screen_.Window(), kJudgeTestCaption, verdict, TMessageIcon::Information);
}
