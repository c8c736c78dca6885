#pragma once

#include <QAbstractButton>

namespace lumora {

// A small flat button with a drawn transport glyph, in the color the skin
// gives it (`color` in the style sheet), so it reads in every skin and needs
// no font that has the symbols.
class TransportButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum Glyph { Previous, Play, Pause, Next };
    TransportButton(Glyph glyph, QWidget *parent);
    void setGlyph(Glyph glyph);
    Glyph glyph() const { return glyph_; }
    QSize sizeHint() const override { return {20, 18}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph glyph_;
};

} // namespace lumora
