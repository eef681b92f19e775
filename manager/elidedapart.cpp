#include "manager/elidedapart.h"

#include <algorithm>

qsizetype PartingAt(const QString& name, const QStringList& others) {
  qsizetype parting = 0;
  for (const QString& other : others) {
    if (other == name) continue;
    qsizetype k = 0;
    while (k < name.size() && k < other.size() && name[k] == other[k]) ++k;
    parting = std::max(parting, k);
  }
  // A name that is the start of another parts where it ends: its last character.
  parting = std::min(parting, std::max<qsizetype>(name.size() - 1, 0));
  // Never inside a character written as a surrogate pair.
  while (parting > 0 && name[parting].isLowSurrogate()) --parting;
  return parting;
}

QString ElidedApart(const QString& head, const QString& name, const QString& tail, const QStringList& others,
                    const QFontMetrics& metrics, int width) {
  const QString whole = head + name + tail;
  auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; };
  if (fits(whole)) return whole;
  const QChar dots(0x2026);
  const qsizetype parting = PartingAt(name, others);
  // The name from where it parts, and as much of what it shares before that as there is room for.
  if (parting > 0 && fits(head + dots + name.mid(parting) + tail)) {
    qsizetype from = parting;
    while (from > 1 && fits(head + dots + name.mid(from - 1) + tail)) --from;
    if (name[from].isLowSurrogate()) ++from;
    return head + dots + name.mid(from) + tail;
  }
  // Too little room for all of that: the name from where it parts, cut at its end; with less, that
  // without the tail.
  for (const QString& after : {tail, QString()})
    for (qsizetype n = name.size() - parting - 1; n >= 1; --n) {
      if (name[parting + n].isLowSurrogate()) continue;
      const QString text = head + (parting > 0 ? QString(dots) : QString()) + name.mid(parting, n) + dots + after;
      if (fits(text)) return text;
    }
  return metrics.elidedText(whole, Qt::ElideRight, width);
}
