// The text limit of the dialogs' memos: the Windows memo refused typing and pasting past its
// MaxLength; here the text past the limit is cut as soon as it arrives.
#pragma once

#include <QPlainTextEdit>
#include <QTextCursor>

inline void LimitMemoLength(QPlainTextEdit* memo, int limit) {
  QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, limit] {
    if (memo->toPlainText().size() <= limit) return;
    QTextCursor cut = memo->textCursor();
    cut.setPosition(limit);
    cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
  });
}
