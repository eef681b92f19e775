// The file dialog "ツールの参照" of the two tool dialogs (the screen's TFormV6 and the tray's
// TFormCF5): the user picks the program a tool starts.
//
// A program here is a file one may execute, whatever its name, so the first filter,
// "実行プログラム (*)", lists the folders and the executable files of a folder; the second,
// "すべてのファイル (*)", every file. Qt's own dialog, as a desktop's dialog would not honour the
// first filter. Its detail view names types in Japanese and gives sizes as the program writes them
// ("1,205KB"), and its size, type and date columns and its side bar of places are as wide as their
// texts in the dialog's font.
#pragma once

class QFileDialog;
class QWidget;

// The dialog, objectName OpenDialog1, owned by owner, on the first filter.
QFileDialog* NewProgramBrowser(QWidget* owner);
