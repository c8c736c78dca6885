/*
 * Draws a flat transport button in the skin's foreground color and keeps its accessible name in
 * step with the picture. The constructor and setGlyph() both derive the name from the glyph.
 * paintEvent() reads the same stored glyph, so a change made through setGlyph() reaches the screen
 * reader and the screen together.
 */
#include "ui/TransportButton.h"

#include "skin/SkinFrame.h"

#include <QPainter>

namespace lumora {

namespace {

// What the button does now, as a screen reader says it: the glyph is all a
// sighted user sees.
QString glyphName(TransportButton::Glyph glyph)
{
    switch (glyph) {
    case TransportButton::Previous:
        return QStringLiteral("上一首");
    case TransportButton::Play:
        return QStringLiteral("播放");
    case TransportButton::Pause:
        return QStringLiteral("暂停");
    case TransportButton::Next:
        return QStringLiteral("下一首");
    }
    return {};
}

} // namespace

TransportButton::TransportButton(Glyph glyph, QWidget *parent) : QAbstractButton(parent), glyph_(glyph)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(glyphName(glyph));
}

void TransportButton::setGlyph(Glyph glyph)
{
    if (glyph == glyph_)
        return;
    glyph_ = glyph;
    setAccessibleName(glyphName(glyph));
    update();
}

void TransportButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintSkinButtonFace(this, p);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(foregroundRole()));
    // A held button draws its glyph half a pixel right and down, through the shared center c.
    const qreal shift = isDown() ? 0.5 : 0;
    const QPointF c = QRectF(rect()).center() + QPointF(shift, shift);
    const qreal h = 4.5; // half the glyph's height
    const auto triangle = [&](qreal left, qreal right) {
        p.drawPolygon(QPolygonF({QPointF(left, c.y() - h), QPointF(right, c.y()), QPointF(left, c.y() + h)}));
    };
    switch (glyph_) {
    case Play:
        triangle(c.x() - 3.5, c.x() + 4.5);
        break;
    case Pause:
        p.drawRect(QRectF(c.x() - 4, c.y() - h, 3, 2 * h));
        p.drawRect(QRectF(c.x() + 1, c.y() - h, 3, 2 * h));
        break;
    case Previous:
        p.drawRect(QRectF(c.x() - 5, c.y() - h, 2, 2 * h));
        // The bounds are passed the other way round, so the triangle points left: its base stands
        // at +4.5 and its tip at -3, where the bar from -5 to -3 ends.
        triangle(c.x() + 4.5, c.x() - 3);
        break;
    case Next:
        triangle(c.x() - 4.5, c.x() + 3);
        p.drawRect(QRectF(c.x() + 3, c.y() - h, 2, 2 * h));
        break;
    }
}

} // namespace lumora
