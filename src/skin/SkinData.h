#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPalette>
#include <QString>

namespace lumora {

// A skin: a folder beside the program with a skin.ini that names the skin's
// colors and pictures. Loading one styles every window of the program.
struct Skin
{
    QString path;   // the skin.ini
    QString folder; // its folder, ending with "/"
    QHash<QString, QColor> colors;
    QHash<QString, QString> pictures; // absolute paths

    // The skin's own name, read when asked: nothing the start shows needs it,
    // and decoding it would open the GB18030 converter before the first paint.
    QString name() const;
    QString styleSheet() const;
    QPalette palette() const;

    // The colours text is drawn in, each the skin's own where it reads on
    // what it is drawn on (a contrast of 4.5:1), else the nearest that does.
    QColor selectionText() const;     // on Highlight
    QColor text() const;              // on Base, Window, Panel and MenuBar
    QColor buttonText() const;        // on the Button picture and Button
    QColor pointedButtonText() const; // Highlight on the Button picture
    QColor captionText() const;       // on the Caption picture
    QColor titleText() const;         // on the CaptionTop-CaptionBottom gradient
};

// The WCAG 2 contrast ratio of two colours, from 1 to 21.
double contrastRatio(const QColor &a, const QColor &b);

// `color` when it reaches `minimum` against every colour of `backgrounds`;
// otherwise `color` moved towards `towards` in tenths until it does, or all
// the way.
QColor readableColor(const QColor &color, const QList<QColor> &backgrounds, double minimum, const QColor &towards);

// `path` as it stands, or, when no file has that exact path, the file whose
// path differs only in letter case ("symbios/skin.ini" finds
// "SymbiOS/skin.ini"), as on the file systems skins were made for.
QString resolveSkinPath(const QString &path);

// Reads a skin file. Throws lumora::Error naming the skin file, a color or a
// picture that is missing.
Skin loadSkinFile(const QString &path);

// Applies the skin to the whole application: every window, now and later.
void applySkin(const Skin &skin);

} // namespace lumora
