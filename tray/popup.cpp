/*
 * Builds and drives a frameless pop-up that lists notified mails. The constructor creates the
 * panel, the twelve labels, the separator and the detail memo, applies the configured look, and
 * leaves the window hidden at 1 x 1. Fill lays out the mail lines and the count line from the
 * core's content, and ShowAt then sizes, moves and shows the window on top with Tag 1. Resting on
 * a line shows its details and grows the window; Timer2 polls the cursor every 200 ms and shrinks
 * the window after two ticks outside. Hide, FormClick and Timer1Timer each stop both timers, drop
 * the topmost flag and set Tag to 0; only FormClick acknowledges the mail.
 */
#include "tray/popup.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>

#include "app/trnmain.h"
#include "platform/cp932.h"
#include "settings/settings.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"

namespace {

// The low byte is red, the next green and the third blue, and the top byte is ignored: 0x00FF8000
// gives red 0, green 0x80, blue 0xFF.
QColor ToQColor(TColor c) {
  const auto v = static_cast<uint32_t>(c);
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

// Both roles are set because labels draw with WindowText and the plain-text edit draws with Text.
void SetTextColour(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  p.setColor(QPalette::Text, colour);
  w->setPalette(p);
}

QString DetailText(const std::string& hint) {
  // The details keep their text as it stands, accelerator marks included; only the line breaks
  // become the detail area's.
  QString text = FromCp932(hint);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

}  // namespace

QString LabelText(const std::string& cp932Caption) {
  std::string shown;
  shown.reserve(cp932Caption.size());
  // The caption is walked by CP932 character length, so a trailing byte of a double-byte character
  // is never taken for an "&". For example, "&&A" gives "&A", and a lone "&" at the very end is
  // kept.
  for (size_t i = 0; i < cp932Caption.size();) {
    const size_t len = tarn::CharLen(cp932Caption, i);
    if (len == 1 && cp932Caption[i] == '&' && i + 1 < cp932Caption.size()) {
      ++i;  // "&&" shows one "&"; "&x" shows "x"
      const size_t next = tarn::CharLen(cp932Caption, i);
      // The character after the marker is copied whole, so a double-byte character there stays
      // intact.
      shown.append(cp932Caption, i, next);
      i += next;
      continue;
    }
    shown.append(cp932Caption, i, len);
    i += len;
  }
  return FromCp932(shown);
}

TFormPopUp::TFormPopUp(Ttrnmain& form)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), form_(form) {
  setObjectName(QStringLiteral("TFormPopUp"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  setAutoFillBackground(true);

  Panel2 = new QFrame(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFrameShape(QFrame::Box);
  Panel2->setMouseTracking(true);
  Panel2->installEventFilter(this);
  // Label12 (index 11) is never shown: it only carries the fixed-pitch font, whose height feeds
  // the layout and whose size feeds the detail font.
  for (int k = 0; k < 12; ++k) {
    Labels[k] = new QLabel(Panel2);
    Labels[k]->setObjectName(QStringLiteral("Label%1").arg(k + 1));
    Labels[k]->setTextFormat(Qt::PlainText);
    Labels[k]->setMouseTracking(true);
    Labels[k]->installEventFilter(this);
    Labels[k]->move(kPopUpMargin, kPopUpMargin);
    Labels[k]->hide();
  }
  Memo1 = new QPlainTextEdit(Panel2);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setFocusPolicy(Qt::NoFocus);
  Memo1->setMouseTracking(true);
  Memo1->viewport()->setMouseTracking(true);
  // The viewport, not the edit, receives the mouse events over the text area, so both are
  // filtered.
  Memo1->viewport()->installEventFilter(this);
  Memo1->installEventFilter(this);
  Panel1 = new QFrame(Panel2);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setAutoFillBackground(true);
  Panel1->setMouseTracking(true);
  Panel1->installEventFilter(this);

  Timer1.setObjectName(QStringLiteral("Timer1"));
  Timer2.setObjectName(QStringLiteral("Timer2"));
  Timer2.setInterval(200);
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(&Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });

  // Font and colours of DEBUG POPUP_FONT_SIZE, POPUP_FONT_COLOR and POPUP_BACK_COLOR.
  const TPopUpLook look = ReadPopUpLook(form.Paths);
  // The system's menu font, in the Japanese gothic.
  QFont font = JapaneseUiFont(QApplication::font("QMenu"));
  QFont fixed;
  fixed.setFamilies(FontFamiliesFor("ＭＳ ゴシック"));
  // pointSizeF is -1 when the menu font was set in pixels; 9 points is then used.
  fixed.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() : 9);
  // A configured size of 7 or less keeps the menu font's size.
  if (look.FontSize > 7) {
    font.setPointSize(look.FontSize);
    fixed.setPointSize(look.FontSize);
  }
  setFont(font);
  Labels[11]->setFont(fixed);
  text_ = ToQColor(look.TextColour);
  QPalette p = palette();
  p.setColor(QPalette::Window, ToQColor(look.BackColour));
  p.setColor(QPalette::Base, ToQColor(look.BackColour));
  p.setColor(QPalette::WindowText, text_);
  p.setColor(QPalette::Text, text_);
  setPalette(p);
  // Panel1 is a 1 px separator, filled with its Window role, which is set here to the text colour.
  QPalette line = Panel1->palette();
  line.setColor(QPalette::Window, text_);
  Panel1->setPalette(line);

  // Client size 1 x 1 at its place, hidden.
  resize(1, 1);
  Panel2->setGeometry(0, 0, 1, 1);
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
  int left = 0, top = 0;
  // The right and bottom edges are passed as left + width and top + height, one past the last
  // pixel.
  PopUpPlace(Settings(), 1, 1, area.left(), area.top(), area.left() + area.width(), area.top() + area.height(), left,
             top);
  move(left, top);
  Tag = 0;
}

TFormPopUp::~TFormPopUp() = default;

void TFormPopUp::SetTopMost(bool topMost) {
  // Returning early matters because re-setting the flags hides the window and shows it again.
  if (topMost == topMost_) return;
  topMost_ = topMost;
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
  if (visible) show();  // changing the flags hides the window
}

void TFormPopUp::Hide() {
  Timer1.stop();
  Timer2.stop();
  hide();
  SetTopMost(false);
  Tag = 0;
}

void TFormPopUp::SetCaption(int line, const std::string& caption) {
  // line is 1-based and must be 1 to 11, since captions_ holds only the eleven shown lines.
  captions_[line - 1] = caption;
  QLabel* label = Labels[line - 1];
  const QString text = LabelText(caption);
  // adjustSize runs even when the text is unchanged, so the width that Fill measures always
  // matches the caption.
  if (label->text() != text) label->setText(text);
  label->adjustSize();
}

void TFormPopUp::SetClientHeight(int height) {
  // The window and Panel2 change height together; the width is kept.
  if (height == this->height()) return;
  resize(width(), height);
  Panel2->resize(width(), height);
}

void TFormPopUp::Fill(const TNotifiedMailContent& content) {
  Memo1Tag = 0;
  for (int k = 0; k < 11; ++k) {
    Labels[k]->hide();
    hints_[k].assign(k < 10 ? 1 : 0, '_');  // "_" for the mail lines, none for the count line
  }
  // The labels follow the form's font (the menu font, or POPUP_FONT_SIZE points).
  QFontMetrics metrics(font());
  const int labelHeight = metrics.height();
  int widest = 0;
  // Lines beyond kNotifiedMailLines are dropped; labels that are not filled stay hidden.
  const int lines = static_cast<int>(std::min<size_t>(content.Lines.size(), kNotifiedMailLines));
  for (int n = 1; n <= lines; ++n) {
    const TNotifiedMailLine& line = content.Lines[static_cast<size_t>(n - 1)];
    SetCaption(n, line.Text);
    hints_[n - 1] = line.Details;
    Labels[n - 1]->show();
    widest = std::max(widest, Labels[n - 1]->width());
  }
  // The count line is measured with every record of its details, as it held each in turn.
  for (const std::string& text : content.OverflowTexts) {
    SetCaption(11, text);
    widest = std::max(widest, Labels[10]->width());
  }
  hints_[10] = content.CountDetails;
  // This last SetCaption leaves the count label at its real caption and size, which the layout
  // below takes as the count line's height.
  SetCaption(11, content.CountLineCaption);
  Labels[10]->show();
  widest = std::max(widest, Labels[10]->width());

  const int fixedHeight = QFontMetrics(Labels[11]->font()).height();
  // Every label, hidden ones included, is moved to its LabelTop, so a later caption change needs
  // no layout.
  const TPopUpLayout layout = ComputePopUpLayout(labelHeight, Labels[10]->height(), fixedHeight, lines, widest);
  for (int k = 0; k < 11; ++k) Labels[k]->move(kPopUpMargin, layout.LabelTop[k]);
  Panel1->setGeometry(kPopUpMargin, layout.Panel1Top, layout.Widest, 1);
  Memo1->setGeometry(kPopUpMargin, layout.Memo1Top, layout.Widest, layout.Memo1Height);
  resize(layout.ClientWidth, layout.ClientHeight);
  Panel2->setGeometry(0, 0, layout.ClientWidth, layout.ClientHeight);
}

TPopUpState TFormPopUp::State() const {
  TPopUpState s;
  s.Shown = Tag == 1;
  s.Width = frameGeometry().width();
  s.Height = frameGeometry().height();
  s.ClientWidth = width();
  s.Label11Top = Labels[10]->y();
  s.Label11Height = Labels[10]->height();
  s.Label11Width = Labels[10]->width();
  s.Label11Caption = captions_[10];
  return s;
}

void TFormPopUp::SetCountCaption(const std::string& caption) { SetCaption(11, caption); }

// The window and Panel2 take the client width, while the separator and memo take panelWidth; all
// heights are kept.
void TFormPopUp::SetClientWidth(int clientWidth, int panelWidth) {
  resize(clientWidth, height());
  Panel2->resize(clientWidth, height());
  Panel1->resize(panelWidth, Panel1->height());
  Memo1->resize(panelWidth, Memo1->height());
}

// Stopping first makes a second call restart the countdown; zero or less leaves the window up
// until a click or Hide.
void TFormPopUp::SetDisplayTimer(int intervalMs) {
  Timer1.stop();
  if (intervalMs > 0) Timer1.start(intervalMs);
}

void TFormPopUp::ShowAt(const TPopUpShow& show) {
  Memo1->clear();
  // A Memo1Tag of 0 makes the first move over any line load its details again.
  Memo1Tag = 0;
  SetClientHeight(show.ClientHeight);
  setWindowTitle(LabelText(show.Caption));
  QCoreApplication::processEvents();
  move(show.Left, show.Top);
  SetTopMost(true);
  this->show();
  // Tag is set only after the window is shown, so Shown() turns true only from here.
  Tag = 1;
}

// ---- Handlers ----

void TFormPopUp::FormClick() {
  Timer1.stop();
  Timer2.stop();
  // Acknowledges the new mail unless a check runs, and draws the bar without a count.
  form_.ResetAfterCheck();
  hide();
  SetTopMost(false);
  Tag = 0;
}

void TFormPopUp::Timer1Timer() {
  // The display time is over: the window goes, the new mail stays unacknowledged.
  Timer1.stop();
  Timer2.stop();
  hide();
  SetTopMost(false);
  Tag = 0;
}

void TFormPopUp::Label1MouseMove(int lineTag) {
  // The watch starts on the first move over a line with a fresh count; while it runs, it is not
  // restarted.
  if (!Timer2.isActive()) {
    Timer2Tag = 0;
    Timer2.start();
  }
  // A move within the same line keeps the loaded details and their scroll position.
  if (lineTag == Memo1Tag) return;
  Memo1Tag = lineTag;
  Memo1->clear();
  QFont memoFont = font();
  // The count line's details use the form font. Mail lines use PopUpDetailFace of the memo's
  // family, at the larger of the form and fixed sizes, upright and not bold.
  if (lineTag != 11) {
    const std::string face = PopUpDetailFace(ToCp932(Memo1->font().family()));
    memoFont = QFont();
    memoFont.setFamilies(FontFamiliesFor(face));
    memoFont.setPointSizeF(std::max(font().pointSizeF(), Labels[11]->font().pointSizeF()));
    memoFont.setBold(false);
    memoFont.setItalic(false);
  }
  Memo1->setFont(memoFont);
  SetTextColour(Memo1, text_);
  Memo1->setPlainText(DetailText(hints_[lineTag - 1]));
  Memo1->moveCursor(QTextCursor::Start);
  // Each line's details open at their first line.
  Memo1->verticalScrollBar()->setValue(0);
  // The window grows to show the details.
  SetClientHeight(Memo1->y() + Memo1->height() + kPopUpMargin);
}

void TFormPopUp::FormMouseMove() {
  // Only the details are emptied here; the window's height is shrunk back by Timer2.
  if (Memo1Tag == 0) return;
  Memo1Tag = 0;
  Memo1->clear();
}

void TFormPopUp::Timer2Timer() {
  const QPoint cursor = QCursor::pos();
  const QRect r = frameGeometry();
  // Only ticks in a row count: outside, inside, outside gives 1, 0, 1 and no shrink, while two
  // outside in a row give 2.
  if (CursorOutsidePopUp(r.left(), r.top(), r.width(), r.height(), cursor.x(), cursor.y()))
    ++Timer2Tag;
  else
    Timer2Tag = 0;
  // Two watch ticks outside: back to the lines alone. The watch keeps running.
  if (Timer2Tag >= 2) SetClientHeight(Labels[10]->y() + Labels[10]->height() + kPopUpMargin);
}

// Label1 to Label11 map to tags 1 to 11; any other object, Label12 included, gives 0.
int TFormPopUp::LineTagOf(QObject* object) const {
  for (int k = 0; k < 11; ++k)
    if (object == Labels[k]) return k + 1;
  return 0;
}

bool TFormPopUp::eventFilter(QObject* watched, QEvent* event) {
  // A press on any part of the pop-up is consumed and acknowledges the mail like a click on the
  // form.
  if (event->type() == QEvent::MouseButtonPress) {
    if (watched == Memo1->viewport() || watched == Memo1 || watched == Panel1 || watched == Panel2 ||
        LineTagOf(watched) != 0) {
      FormClick();
      return true;
    }
  } else if (event->type() == QEvent::MouseMove) {
    // Taken here: a label does not take a mouse move, so Qt would hand it on to Panel2 below, and
    // the move "outside the lines" would empty the details the line has just shown.
    if (const int tag = LineTagOf(watched)) {
      Label1MouseMove(tag);
      return true;
    }
    if (watched == Memo1->viewport() || watched == Memo1 || watched == Panel1 || watched == Panel2) {
      FormMouseMove();
      return true;
    }
  }
  // Other events and objects go to the base filter unchanged.
  return QWidget::eventFilter(watched, event);
}

// Presses and moves on the form itself, outside its children, take the same paths as those on
// Panel2.
void TFormPopUp::mousePressEvent(QMouseEvent*) { FormClick(); }
void TFormPopUp::mouseMoveEvent(QMouseEvent*) { FormMouseMove(); }
