// Drawing the edit box: its lines with the selection and the caret, the preedit text of an input
// method, and the frame at fractional scales.
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <cmath>

#include "platform/ui/editbox/editimpl.h"

using vellum::editbox::CAdvances;
using vellum::editbox::kMarginLeft;
using vellum::editbox::kMarginTop;
using vellum::editbox::SLine;

void CEditBox::Impl::DrawLine(QPainter& p, const SLine& line, int y, std::int32_t s0,
                              std::int32_t s1) {
  const QPalette& pal = q->palette();
  std::u16string text;
  buffer.Copy(line.start, line.end, text);
  const int baseline = y + ascent;
  std::int32_t x = 0;
  QString run;
  std::int32_t runX = 0;
  bool runSelected = false;
  auto flush = [&]() {
    if (run.isEmpty()) return;
    qreal left = kMarginLeft + runX / 64.0;
    if (runSelected) {
      p.fillRect(QRectF(left, y, (x - runX) / 64.0, lineHeight), pal.brush(QPalette::Highlight));
      p.setPen(pal.color(QPalette::HighlightedText));
    } else {
      p.setPen(pal.color(QPalette::Text));
    }
    p.drawText(QPointF(left, baseline), run);
    run.clear();
  };
  const std::int32_t n = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < n;) {
    std::int32_t pos = line.start + i;
    bool selected = pos >= s0 && pos < s1;
    if (selected != runSelected) {
      flush();
      runSelected = selected;
      runX = x;
    }
    std::int32_t units = 1;
    std::int32_t a = layout.AdvanceAt(pos, x, &units);
    char16_t c = text[static_cast<std::size_t>(i)];
    if (c == u'\t') {
      flush();
      if (selected)
        p.fillRect(QRectF(kMarginLeft + x / 64.0, y, a / 64.0, lineHeight),
                   pal.brush(QPalette::Highlight));
      x += a;
      runX = x;
    } else {
      if (run.isEmpty()) runX = x;
      if (units == 2) {
        run.append(QChar(c));
        run.append(QChar(text[static_cast<std::size_t>(i) + 1]));
      } else {
        run.append(CAdvances::ShowsAsReplacement(c) ? QChar(CAdvances::kReplacement) : QChar(c));
      }
      x += a;
    }
    i += units;
  }
  flush();
  // A selected line break shows as a space-wide block after the line.
  if (line.HardBreak() && line.end >= s0 && line.end < s1)
    p.fillRect(QRectF(kMarginLeft + x / 64.0, y, advances.Space() / 64.0, lineHeight),
               pal.brush(QPalette::Highlight));
}

// At a fractional scale the style's one-pixel frame falls between device pixels and some of its
// sides vanish. There the frame is drawn here instead, in the style's colour, as a line of whole
// device pixels around the box's device rectangle, with the box's background inside it up to the
// viewport and scroll bar, which paint over it.
bool CEditBox::PaintFrameOnDevicePixels() {
  const qreal dpr = devicePixelRatioF();
  if (frameWidth() == 0 || dpr == std::floor(dpr)) return false;
  if (!frameColour.isValid()) {
    // The style's frame, drawn at 1x, gives its colour at the middle of the left side.
    QImage sample(16, 16, QImage::Format_ARGB32_Premultiplied);
    sample.fill(palette().color(QPalette::Window));
    QStyleOptionFrame option;
    initStyleOption(&option);
    option.rect = sample.rect();
    QPainter sp(&sample);
    style()->drawControl(QStyle::CE_ShapedFrame, &option, &sp, this);
    sp.end();
    frameColour = sample.pixelColor(0, 8);
  }
  QPainter p(this);
  const QTransform toDevice = p.deviceTransform();
  p.setWorldTransform(toDevice.inverted());
  const QRectF outer = toDevice.mapRect(QRectF(rect()));
  const QRect box(QPoint(qRound(outer.left()), qRound(outer.top())),
                  QPoint(qRound(outer.right()) - 1, qRound(outer.bottom()) - 1));
  const int line = std::max(1, static_cast<int>(std::floor(frameWidth() * dpr)));
  p.fillRect(box, frameColour);
  p.fillRect(box.adjusted(line, line, -line, -line), palette().brush(QPalette::Base));
  return true;
}

void CEditBox::paintEvent(QPaintEvent*) {
  d->EnsureLayout();
  QPainter p(viewport());
  p.setFont(d->drawFont);
  bool showSelection = hasFocus() || d->menuOpen;
  std::int32_t s0 = showSelection ? d->SelStart() : 0;
  std::int32_t s1 = showSelection ? d->SelEnd() : 0;
  std::int32_t caretLine = hasFocus() ? d->CaretLine().start : -1;
  SLine line = d->layout.LineAt(d->topPos);
  const int height = viewport()->height();
  for (int y = kMarginTop; y < height; y += d->lineHeight) {
    d->DrawLine(p, line, y, s0, s1);
    if (line.start == caretLine) {
      qreal x = kMarginLeft + d->layout.XOf(line, d->caret) / 64.0;
      if (!d->preedit.isEmpty()) {
        QFontMetricsF fm(d->drawFont);
        qreal w = fm.horizontalAdvance(d->preedit);
        p.fillRect(QRectF(x, y, w, d->lineHeight), palette().brush(QPalette::Base));
        p.setPen(palette().color(QPalette::Text));
        p.drawText(QPointF(x, y + d->ascent), d->preedit);
        p.drawLine(QPointF(x, y + d->lineHeight - 1), QPointF(x + w, y + d->lineHeight - 1));
        x += w;
      }
      if (d->caretShown)
        p.fillRect(QRectF(x, y, 1, d->lineHeight), palette().color(QPalette::Text));
    }
    if (line.last) break;
    line = d->layout.LineAt(line.next);
  }
}
