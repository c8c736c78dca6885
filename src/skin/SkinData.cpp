/*
 * Turns a skin.ini into a checked set of colors and pictures, and that set into a style sheet and
 * a palette for the application. loadSkinFile() resolves the path regardless of letter case, then
 * requires each listed color and picture, so a Skin it returns is complete and the later steps
 * need no checks of their own. styleSheet() fills the placeholders of StyleTemplate from the two
 * hashes, while palette() maps the same colors to Qt's roles. applySkin() installs both and needs
 * a running QApplication. A Skin built by hand must hold the same keys, or placeholders stay in
 * the sheet.
 */
#include "skin/SkinData.h"

#include "core/Error.h"
#include "core/IniFile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace lumora {

namespace {

// Each key is required in [Colors]. A %Key% used in StyleTemplate must be listed here, except
// ButtonTextDisabled, which styleSheet() computes. Window goes to the palette alone.
const char *const ColorKeys[] = {"Window",        "Base",        "Text",       "Panel",         "Highlight",
                                 "HighlightText", "CaptionText", "CaptionTop", "CaptionBottom", "MenuBar",
                                 "Button",        "ButtonText",  "Groove",     "Handle",        "Border"};
// Button and Handle are also color keys; the "@" in the template keeps the picture apart from the
// color.
const char *const PictureKeys[] = {"Caption", "Button", "Handle"};

// %Key% stands for a color, %@Key% for a picture's path.
const char StyleTemplate[] = R"(
QLabel#caption { border-image: url(%@Caption%) 0 0 0 0 stretch stretch; color: %CaptionText%; padding-left: 2px; }
#skinTitleBar { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %CaptionTop%, stop: 1 %CaptionBottom%);
    border-bottom: 1px solid %Border%; }
#skinTitleBar QLabel { color: %CaptionText%; background: transparent; }
#skinTitleBar lumora--TitleButton { color: %CaptionText%; background: transparent; border: none; border-radius: 3px; }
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
QPushButton:hover { color: %Highlight%; }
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

// A missing entry arrives as an empty string, which QColor reports as invalid, so absent and
// malformed colors end in the same error. Color names such as "red" pass as well as "#rrggbb".
QColor parseColor(const QString &text, const QString &key, const QString &path)
{
    const QColor color = QColor::fromString(text);
    if (!color.isValid())
        throw Error(QStringLiteral("%1: the color %2 is missing or not a color").arg(path, key));
    return color;
}

} // namespace

QString resolveSkinPath(const QString &path)
{
    // The exact path wins and costs one lookup; folders are listed only after it fails.
    if (QFileInfo::exists(path))
        return path;
    // The walk below starts at the root, so a relative path is first completed with the current
    // directory.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString resolved;
    for (const QString &part : parts) {
        const QDir dir(resolved.isEmpty() ? QStringLiteral("/") : resolved);
        QString match;
        // An exactly spelled part is preferred, so where "Skin" and "skin" lie side by side the
        // one asked for is taken.
        if (QFileInfo::exists(dir.filePath(part))) {
            match = part;
        } else {
            // Hidden entries are listed too, so a folder whose name begins with a dot can also
            // match. The first match is kept and no other is tried.
            for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                    match = entry;
                    break;
                }
            }
        }
        // With one part unmatched the caller gets its own path back, not a half-resolved one; its
        // file test then fails and its message shows the path as given.
        if (match.isEmpty())
            return path;
        // For "/opt/symbios/skin.ini" this grows as "/opt", "/opt/SymbiOS",
        // "/opt/SymbiOS/skin.ini", each step listing the folder found by the one before.
        resolved += u'/' + match;
    }
    return resolved;
}

Skin loadSkinFile(const QString &path)
{
    const QString file = resolveSkinPath(path);
    // A folder of that name is refused as well. The message carries the path as asked for; later
    // ones carry the resolved file.
    if (!QFileInfo(file).isFile())
        throw Error(QStringLiteral("Skin file not found: %1").arg(path));
    const IniFile ini(file);
    Skin skin;
    skin.path = file;
    // Picture names are appended directly and name() cuts one character off, so both rely on the
    // closing slash.
    skin.folder = QFileInfo(file).absolutePath() + u'/';
    for (const char *key : ColorKeys) {
        const QString k = QLatin1String(key);
        skin.colors.insert(k, parseColor(ini.readString(QStringLiteral("Colors"), k, QString()), k, file));
    }
    for (const char *key : PictureKeys) {
        const QString k = QLatin1String(key);
        const QString name = ini.readString(QStringLiteral("Pictures"), k, QString());
        // Picture names get the same case-blind search as the skin file, subfolders included.
        const QString picture = resolveSkinPath(skin.folder + name);
        // An empty name would resolve to the skin folder itself, which exists but is no picture.
        if (name.isEmpty() || !QFileInfo(picture).isFile())
            throw Error(QStringLiteral("%1: the picture %2 (%3) is missing").arg(file, k, skin.folder + name));
        skin.pictures.insert(k, picture);
    }
    return skin;
}

QString Skin::name() const
{
    // The fallback is the folder's name. The slash has to go first: fileName() of "/skins/Blue/"
    // is empty, of "/skins/Blue" it is "Blue".
    return IniFile(path).readString(QStringLiteral("Skin"), QStringLiteral("Name"), QFileInfo(folder.chopped(1)).fileName());
}

QString Skin::styleSheet() const
{
    QString sheet = QString::fromUtf8(StyleTemplate);
    for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
        sheet.replace(QStringLiteral("%@") + it.key() + u'%',
                      QString(it.value()).replace(u'"', QStringLiteral("\\\"")));
    // Disabled button captions: halfway between the caption and the button,
    // legible on light and dark skins alike.
    const QColor text = colors.value(QStringLiteral("ButtonText"));
    const QColor face = colors.value(QStringLiteral("Button"));
    // Integer mean per channel: caption 0 on a button of 240 gives 120. Alpha is left out.
    const QColor disabled((text.red() + face.red()) / 2, (text.green() + face.green()) / 2,
                          (text.blue() + face.blue()) / 2);
    sheet.replace(QStringLiteral("%ButtonTextDisabled%"), disabled.name());
    // The closing "%" keeps %Button% from matching inside %ButtonText%, so the hash's arbitrary
    // order does no harm. name() writes "#rrggbb", so a color's alpha is lost here though the
    // palette keeps it.
    for (auto it = colors.cbegin(); it != colors.cend(); ++it)
        sheet.replace(u'%' + it.key() + u'%', it.value().name());
    return sheet;
}

QPalette Skin::palette() const
{
    QPalette p;
    // setColor() without a group sets the active, inactive and disabled colors together.
    p.setColor(QPalette::Window, colors.value(QStringLiteral("Window")));
    p.setColor(QPalette::WindowText, colors.value(QStringLiteral("Text")));
    p.setColor(QPalette::Base, colors.value(QStringLiteral("Base")));
    p.setColor(QPalette::AlternateBase, colors.value(QStringLiteral("Panel")));
    p.setColor(QPalette::Text, colors.value(QStringLiteral("Text")));
    p.setColor(QPalette::Button, colors.value(QStringLiteral("Button")));
    p.setColor(QPalette::ButtonText, colors.value(QStringLiteral("ButtonText")));
    p.setColor(QPalette::Highlight, colors.value(QStringLiteral("Highlight")));
    p.setColor(QPalette::HighlightedText, colors.value(QStringLiteral("HighlightText")));
    p.setColor(QPalette::ToolTipBase, colors.value(QStringLiteral("Base")));
    p.setColor(QPalette::ToolTipText, colors.value(QStringLiteral("Text")));
    // These must follow the general calls above, which would otherwise overwrite the disabled
    // group again.
    p.setColor(QPalette::Disabled, QPalette::Text, colors.value(QStringLiteral("Border")));
    p.setColor(QPalette::Disabled, QPalette::WindowText, colors.value(QStringLiteral("Border")));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, colors.value(QStringLiteral("Border")));
    return p;
}

void applySkin(const Skin &skin)
{
    // The palette serves widgets and roles that the sheet has no rule for; where both give a
    // color, the sheet wins.
    QApplication::setPalette(skin.palette());
    qApp->setStyleSheet(skin.styleSheet());
}

} // namespace lumora
