// Names that differ only at their ends (a company's shared mailboxes: "株式会社サンプル 営業部",
// "株式会社サンプル 総務部") read the same where they are cut at their ends. Where such a name
// has too little room, it shows the part that tells it from the others instead: the accounts'
// tabs and the count panel of the manual deletion window, the account in the management screen's
// detail line and in its log list's アカウント column.
#pragma once

#include <QFontMetrics>
#include <QString>
#include <QStringList>

// Where `name` parts from the one of `others` most like it: the length of the longest start it
// shares with any of them (a name equal to another shares all of it and tells itself from none).
qsizetype PartingAt(const QString& name, const QStringList& others);

// `head` + `name` + `tail` in `width` pixels of `metrics`: whole where it fits; else the head and
// the tail whole and of the name what tells it from `others`, from where it parts from the one most
// like it (PartingAt), with as much before that as fits; where not even that part fits, its start,
// and with less room that without the tail. Where not even that fits, the text elided at its end.
QString ElidedApart(const QString& head, const QString& name, const QString& tail, const QStringList& others,
                    const QFontMetrics& metrics, int width);
