/*
 * Turns a skin's ini file into the palette and style sheet of the whole application. Loading
 * gathers the named colours and picture paths into a Skin and throws when one is missing, so the
 * later steps can look them up without checking. The text colours are not used as the file gives
 * them: each is measured against the colours that will lie behind it, sampled from a picture where
 * one is drawn, and swapped or shifted when the contrast is too low. The style sheet and the
 * palette both take these adjusted colours, while the stored ones stay as read.
 */
#include "skin/SkinData.h"

#include "core/Error.h"
#include "core/IniFile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

// Each name is both a required key of the ini section "Colors" and a %Key% placeholder for the
// template, so a name added here makes skin files without it fail to load.
const char *const ColorKeys[] = {"Window",        "Base",        "Text",       "Panel",         "Highlight",
                                 "HighlightText", "CaptionText", "CaptionTop", "CaptionBottom", "MenuBar",
                                 "Button",        "ButtonText",  "Groove",     "Handle",        "Border"};
// "Button" and "Handle" are also colour names; the "@" in the template's picture placeholders
// keeps the two apart.
const char *const PictureKeys[] = {"Caption", "Button", "Handle"};

// %Key% stands for a color, %@Key% for a picture's path.
const char StyleTemplate[] = R"(
QLabel#caption { border-image: url(%@Caption%) 0 0 0 0 stretch stretch; color: %CaptionText%; padding-left: 2px; }
#skinTitleBar { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %CaptionTop%, stop: 1 %CaptionBottom%);
    border-bottom: 1px solid %Border%; }
#skinTitleBar QLabel { color: %TitleText%; background: transparent; }
#skinTitleBar lumora--TitleButton { color: %TitleText%; background: transparent; border: none; border-radius: 3px; }
#skinTitleBar lumora--TitleButton:hover { background: rgba(255, 255, 255, 70); }
#skinTitleBar lumora--TitleButton:pressed { background: rgba(0, 0, 0, 50); }
#skinTitleBar lumora--TitleButton#closeButton:hover { background: #d9363e; color: #ffffff; }
QLabel#caption lumora--TransportButton { color: %CaptionText%; background: transparent; border: none; border-radius: 3px; }
QLabel#caption lumora--TransportButton:hover { background: rgba(255, 255, 255, 70); }
QLabel#caption lumora--TransportButton:pressed { background: rgba(0, 0, 0, 50); }
QMenuBar { background: %MenuBar%; color: %Text%; border-bottom: 1px solid %Border%; spacing: 0px; padding: 0px; }
QMenuBar::item { padding: 1px 7px; margin: 0px; background: transparent; }
QMenuBar::item:selected, QMenuBar::item:pressed { background: %Highlight%; color: %HighlightText%; }
QMenu { background: %Base%; color: %Text%; border: 1px solid %Border%; padding: 2px; }
QMenu::item { padding: 4px 22px 4px 22px; }
QMenu::item:selected { background: %Highlight%; color: %HighlightText%; }
QMenu::item:disabled { color: %Border%; }
QMenu::separator { height: 1px; background: %Border%; margin: 3px 6px; }
QPushButton { border-image: url(%@Button%) 4 4 4 4 stretch stretch; border-width: 4px; color: %ButtonText%; padding: 0px; }
QPushButton:hover { color: %PointedButtonText%; }
QPushButton:pressed { padding-top: 2px; }
QPushButton:disabled { color: %ButtonTextDisabled%; }
QSlider::groove:horizontal { height: 4px; background: %Groove%; border: 1px solid %Border%; border-radius: 2px; }
QSlider::sub-page:horizontal { background: %Highlight%; border: 1px solid %Border%; border-radius: 2px; }
QSlider::handle:horizontal { border-image: url(%@Handle%); width: 12px; margin: -7px 0px; }
QSlider::handle:horizontal:disabled { border-image: none; background: %Groove%; border: 1px solid %Border%; border-radius: 3px; }
QListView, QPlainTextEdit, lumora--SyncedLyricsView { background: %Base%; color: %Text%; border: 1px solid %Border%;
    selection-background-color: %Highlight%; selection-color: %HighlightText%; }
QScrollBar:vertical { background: %Panel%; width: 14px; margin: 0px; border-left: 1px solid %Border%; }
QScrollBar::handle:vertical { background: %Button%; border: 1px solid %Border%; border-radius: 4px; min-height: 20px; margin: 1px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
QScrollBar:horizontal { background: %Panel%; height: 14px; border-top: 1px solid %Border%; }
QScrollBar::handle:horizontal { background: %Button%; border: 1px solid %Border%; border-radius: 4px; min-width: 20px; margin: 1px; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }
QFrame#statusPanel { background: %Panel%; border-top: 1px solid %Border%; }
QSplitter::handle { background: %Panel%; }
QLineEdit, QComboBox { background: %Base%; color: %Text%; border: 1px solid %Border%; padding: 1px 3px; }
QComboBox { combobox-popup: 0; }
QToolTip { background: %Base%; color: %Text%; border: 1px solid %Border%; }
)";

constexpr double TextContrast = 4.5; // WCAG AA for text of ordinary size

// Relative luminance as WCAG defines it: 0 for black, 1 for white. Each channel is made linear
// before weighting, so a channel of 0.5 counts as about 0.214. Alpha plays no part.
double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double worstContrast(const QColor &color, const QList<QColor> &backgrounds)
{
    // 21 is the highest ratio there is, black on white, so an empty list of backgrounds lets every
    // colour pass.
    double worst = 21;
    for (const QColor &b : backgrounds)
        worst = std::min(worst, contrastRatio(color, b));
    return worst;
}

// A text colour for `behind`: `preferred`, else the first of the skin's
// `alternatives` that reads, else the skin colour nearest to black or white
// (whichever reads better there) darkened or lightened until it reads, so
// the skin keeps its hue where it can.
QColor legible(const QColor &preferred, const QList<QColor> &behind, const QList<QColor> &alternatives = {})
{
    if (worstContrast(preferred, behind) >= TextContrast)
        return preferred;
    // The order of the alternatives matters: the first that reads is taken, even if a later one
    // has more contrast.
    for (const QColor &c : alternatives) {
        if (worstContrast(c, behind) >= TextContrast)
            return c;
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // For a single background the better of the two always reaches 4.5, since the two ratios
    // multiply to 21 and the larger is at least 4.58. Several backgrounds, some dark and some
    // light, may leave both below it.
    const bool dark = worstContrast(black, behind) >= worstContrast(white, behind);
    // Darker (or lighter) than everything behind it, as black (or white) is.
    const auto besideExtreme = [&](const QColor &c) {
        // From this side, each step towards the extreme moves away from all the backgrounds and
        // contrast only grows. A colour on the far side would first have to cross their luminance,
        // losing contrast on the way.
        const double l = luminance(c);
        return std::all_of(behind.cbegin(), behind.cend(),
                           [&](const QColor &b) { return dark ? l < luminance(b) : l > luminance(b); });
    };
    QColor start = preferred;
    bool found = besideExtreme(preferred);
    for (const QColor &c : alternatives) {
        // The first alternative on the right side replaces a preferred colour that is not,
        // whatever its contrast; after that only a higher contrast wins. If none qualifies, the
        // preferred colour itself is shifted.
        if (besideExtreme(c) && (!found || worstContrast(c, behind) > worstContrast(start, behind))) {
            start = c;
            found = true;
        }
    }
    return readableColor(start, behind, TextContrast, dark ? black : white);
}

// The colours a stretched picture shows behind text: its middle column from
// `from` to `to` of its height, over `under` where it is translucent. Empty
// when the picture cannot be read. Read small: a column of a few dozen rows
// tells the colours, whatever the size of the skin's picture.
QList<QColor> pictureColors(const QString &path, double from, double to, const QColor &under)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    // Height and width are scaled independently, which keeps the middle column in the middle and
    // the fractions `from` and `to` valid. Smaller pictures, and those whose size is unknown
    // before reading, are read as they are.
    if (size.isValid() && size.height() > 64)
        reader.setScaledSize(QSize(std::clamp(size.width(), 1, 16), 64));
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
    QList<QColor> colors;
    if (image.isNull())
        return colors;
    const int x = image.width() / 2;
    // The start is rounded down and the end up, so partly covered rows count: 64 rows from 0.15 to
    // 0.85 give rows 9 to 54. A picture one row high still yields that row.
    const int last = std::min(image.height() - 1, static_cast<int>(std::ceil(to * image.height())) - 1);
    for (int y = static_cast<int>(from * image.height()); y <= last; ++y) {
        const QColor p = image.pixelColor(x, y);
        // Plain alpha blending with `under` taken as opaque: black at alpha 0.5 over white gives
        // middle grey, and a fully transparent pixel gives `under` itself.
        const double a = p.alphaF();
        const QColor c = QColor::fromRgbF(static_cast<float>(p.redF() * a + under.redF() * (1 - a)),
                                          static_cast<float>(p.greenF() * a + under.greenF() * (1 - a)),
                                          static_cast<float>(p.blueF() * a + under.blueF() * (1 - a)));
        // Flat areas repeat the same colour row after row; keeping one of each spares the contrast
        // checks needless work.
        if (!colors.contains(c))
            colors << c;
    }
    return colors;
}

// `t` runs from 0 (all `a`) to 1 (all `b`). The result is opaque, whatever the alpha of the two.
QColor mixed(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - t) + b.redF() * t),
                            static_cast<float>(a.greenF() * (1 - t) + b.greenF() * t),
                            static_cast<float>(a.blueF() * (1 - t) + b.blueF() * t));
}

QColor parseColor(const QString &text, const QString &key, const QString &path)
{
    const QColor color = QColor::fromString(text);
    if (!color.isValid())
        throw Error(QStringLiteral("%1: the color %2 is missing or not a color").arg(path, key));
    return color;
}

} // namespace

// Symmetric in its arguments and between 1 (equal luminance) and 21. The grey #777777 on white
// gives 1.05 / 0.234, about 4.48, and so just misses 4.5.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableColor(const QColor &color, const QList<QColor> &backgrounds, double minimum, const QColor &towards)
{
    QColor c = color;
    // Each step mixes anew from the original colour, so step 3 is 30 % of the way and step 10 is
    // `towards` itself. That last colour is returned even if it misses `minimum`; a colour that
    // reads already comes back unchanged.
    for (int step = 1; step <= 10 && worstContrast(c, backgrounds) < minimum; ++step)
        c = mixed(color, towards, step / 10.0);
    return c;
}

// Finds a file whose name differs from `path` only in letter case, as happens on case-sensitive
// file systems. Asked for "/skins/Blue/main.ini" where the disk has "/skins/blue/Main.ini", it
// keeps "skins", finds the other two by listing their folders and returns the disk's spelling.
QString resolveSkinPath(const QString &path)
{
    if (QFileInfo::exists(path))
        return path;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString resolved;
    for (const QString &part : parts) {
        const QDir dir(resolved.isEmpty() ? QStringLiteral("/") : resolved);
        QString match;
        // An exact name goes before a listing, so it wins over a neighbour that differs only in
        // case.
        if (QFileInfo::exists(dir.filePath(part))) {
            match = part;
        } else {
            for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                    match = entry;
                    break;
                }
            }
        }
        // The path comes back unresolved instead of an error; callers must check that the file
        // exists.
        if (match.isEmpty())
            return path;
        resolved += u'/' + match;
    }
    return resolved;
}

Skin loadSkinFile(const QString &path)
{
    const QString file = resolveSkinPath(path);
    if (!QFileInfo(file).isFile())
        throw Error(QStringLiteral("Skin file not found: %1").arg(path));
    const IniFile ini(file);
    Skin skin;
    skin.path = file;
    // The closing slash lets picture names be appended directly; name() relies on it too when it
    // cuts one character.
    skin.folder = QFileInfo(file).absolutePath() + u'/';
    for (const char *key : ColorKeys) {
        const QString k = QLatin1String(key);
        skin.colors.insert(k, parseColor(ini.readString(QStringLiteral("Colors"), k, QString()), k, file));
    }
    for (const char *key : PictureKeys) {
        const QString k = QLatin1String(key);
        const QString name = ini.readString(QStringLiteral("Pictures"), k, QString());
        // The resolved path is what gets stored, so the style sheet and the image reader use the
        // disk's spelling. Only the file's existence is checked here; a picture that cannot be
        // decoded shows up later as an empty colour list.
        const QString picture = resolveSkinPath(skin.folder + name);
        if (name.isEmpty() || !QFileInfo(picture).isFile())
            throw Error(QStringLiteral("%1: the picture %2 (%3) is missing").arg(file, k, skin.folder + name));
        skin.pictures.insert(k, picture);
    }
    return skin;
}

// Reads the ini file again on each call. Without a name there, the folder's name serves:
// "/skins/Blue/" loses its slash and gives "Blue", where the slash would leave an empty file name.
QString Skin::name() const
{
    return IniFile(path).readString(QStringLiteral("Skin"), QStringLiteral("Name"),
                                    QFileInfo(folder.chopped(1)).fileName());
}

QColor Skin::selectionText() const
{
    const auto c = [this](const char *key) { return colors.value(QLatin1String(key)); };
    return legible(c("HighlightText"), {c("Highlight")}, {c("Text"), c("Base"), c("Window")});
}

// One colour has to read on all four backgrounds, so the worst of them decides.
QColor Skin::text() const
{
    const auto c = [this](const char *key) { return colors.value(QLatin1String(key)); };
    return legible(c("Text"), {c("Base"), c("Window"), c("Panel"), c("MenuBar")});
}

namespace {

// Behind a button's caption: the middle of the button picture (its rims are
// 4 of its pixels), and the plain face where the picture is not drawn.
QList<QColor> buttonFace(const Skin &skin)
{
    QList<QColor> behind = pictureColors(skin.pictures.value(QStringLiteral("Button")), 0.125, 0.875,
                                         skin.colors.value(QStringLiteral("Window")));
    // Added whether or not the picture could be read, so the list is never empty.
    behind << skin.colors.value(QStringLiteral("Button"));
    return behind;
}

} // namespace

QColor Skin::buttonText() const
{
    return legible(colors.value(QStringLiteral("ButtonText")), buttonFace(*this),
                   {colors.value(QStringLiteral("Text"))});
}

QColor Skin::pointedButtonText() const
{
    // No alternatives are offered, so the result is the highlight colour or a darker or lighter
    // shade of it. With "Text" among them, pointing at a button could show the same colour as its
    // caption at rest.
    return legible(colors.value(QStringLiteral("Highlight")), buttonFace(*this));
}

QColor Skin::captionText() const
{
    QList<QColor> behind =
        pictureColors(pictures.value(QStringLiteral("Caption")), 0.15, 0.85, colors.value(QStringLiteral("Window")));
    // An unreadable picture leaves nothing to measure, and an empty list would let any colour
    // pass; the ends of the title gradient stand in.
    if (behind.isEmpty())
        behind = {colors.value(QStringLiteral("CaptionTop")), colors.value(QStringLiteral("CaptionBottom"))};
    return legible(colors.value(QStringLiteral("CaptionText")), behind, {colors.value(QStringLiteral("Text"))});
}

QColor Skin::titleText() const
{
    // The title sits in the middle of the bar's gradient.
    const QColor top = colors.value(QStringLiteral("CaptionTop"));
    const QColor bottom = colors.value(QStringLiteral("CaptionBottom"));
    QList<QColor> behind;
    // Seven samples from 20 % to 80 % of the way down; the outer fifths do not count.
    for (int step = 2; step <= 8; ++step)
        behind << mixed(top, bottom, step / 10.0);
    return legible(colors.value(QStringLiteral("CaptionText")), behind, {colors.value(QStringLiteral("Text"))});
}

QString Skin::styleSheet() const
{
    QString sheet = QString::fromUtf8(StyleTemplate);
    for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
        sheet.replace(QStringLiteral("%@") + it.key() + u'%',
                      QString(it.value()).replace(u'"', QStringLiteral("\\\"")));
    // Disabled button captions: halfway between the caption and the button,
    // legible on light and dark skins alike.
    const QColor text = buttonText();
    const QColor face = colors.value(QStringLiteral("Button"));
    const QColor disabled((text.red() + face.red()) / 2, (text.green() + face.green()) / 2,
                          (text.blue() + face.blue()) / 2);
    // These three are computed, not read from the skin, so the loop over the colours below would
    // not fill them. The closing "%" keeps %ButtonText% from matching inside %ButtonTextDisabled%.
    sheet.replace(QStringLiteral("%ButtonTextDisabled%"), disabled.name());
    sheet.replace(QStringLiteral("%PointedButtonText%"), pointedButtonText().name());
    sheet.replace(QStringLiteral("%TitleText%"), titleText().name());
    // Texts in the colours that read on their backgrounds.
    QHash<QString, QColor> shown = colors;
    // These replace entries in the copy only; the methods called here still measure the skin's own
    // values in `colors`.
    shown.insert(QStringLiteral("HighlightText"), selectionText());
    // `this->` is needed because the local `text` hides the method.
    shown.insert(QStringLiteral("Text"), this->text());
    shown.insert(QStringLiteral("ButtonText"), text);
    shown.insert(QStringLiteral("CaptionText"), captionText());
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        sheet.replace(u'%' + it.key() + u'%', it.value().name());
    return sheet;
}

QPalette Skin::palette() const
{
    QPalette p;
    const QColor shownText = text();
    p.setColor(QPalette::Window, colors.value(QStringLiteral("Window")));
    p.setColor(QPalette::WindowText, shownText);
    p.setColor(QPalette::Base, colors.value(QStringLiteral("Base")));
    p.setColor(QPalette::AlternateBase, colors.value(QStringLiteral("Panel")));
    p.setColor(QPalette::Text, shownText);
    p.setColor(QPalette::Button, colors.value(QStringLiteral("Button")));
    p.setColor(QPalette::ButtonText, buttonText());
    p.setColor(QPalette::Highlight, colors.value(QStringLiteral("Highlight")));
    p.setColor(QPalette::HighlightedText, selectionText());
    p.setColor(QPalette::ToolTipBase, colors.value(QStringLiteral("Base")));
    p.setColor(QPalette::ToolTipText, shownText);
    // These must follow the calls above: setting a role without a group sets it for all groups and
    // would overwrite the disabled colours.
    p.setColor(QPalette::Disabled, QPalette::Text, colors.value(QStringLiteral("Border")));
    p.setColor(QPalette::Disabled, QPalette::WindowText, colors.value(QStringLiteral("Border")));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, colors.value(QStringLiteral("Border")));
    return p;
}

// Acts on the whole application and needs an existing QApplication. The style sheet holds the
// pictures' paths, not their pixels, so the files must stay in place while the skin is in use.
void applySkin(const Skin &skin)
{
    QApplication::setPalette(skin.palette());
    qApp->setStyleSheet(skin.styleSheet());
}

} // namespace lumora
