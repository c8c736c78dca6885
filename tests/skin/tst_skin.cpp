/*
 * Loads the shipped skins from a temporary folder and checks what reaches the application: the
 * name, the filled-in style sheet and the palette. That folder is filled once before the tests,
 * which only read from it. The failure cases build a damaged skin in a folder of their own and
 * compare the error text.
 */
#include "core/Error.h"
#include "skin/SkinData.h"
#include "support/TestUtil.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

class TstSkin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shippedSkins_data();
    void shippedSkins();
    void skinsAreDistinct();
    void pathsIgnoreLetterCase();
    void failures_data();
    void failures();

private:
    QTemporaryDir dir_;
    // Ends in a slash because the callers append folder names directly.
    QString pf() const { return dir_.path() + u'/'; }
};

void TstSkin::initTestCase()
{
    // If this check fails, Qt Test skips the tests of the class, which all need the installed
    // skins.
    QVERIFY(testutil::installSkins(dir_.path()));
}

void TstSkin::shippedSkins_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("紫罗兰") << "SymbiOS" << QStringLiteral("紫罗兰");
    QTest::newRow("粉红色的回忆") << "SymbiOS2" << QStringLiteral("粉红色的回忆");
    QTest::newRow("蓝调情人") << "mosphere" << QStringLiteral("蓝调情人");
    QTest::newRow("现代气息") << "x-pulse" << QStringLiteral("现代气息");
    QTest::newRow("淡紫色的梦") << "winxpsteel" << QStringLiteral("淡紫色的梦");
}

void TstSkin::shippedSkins()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    const Skin skin = loadSkinFile(pf() + folder + QStringLiteral("/skin.ini"));
    QCOMPARE(skin.name(), name);
    applySkin(skin);
    const QString sheet = qApp->styleSheet();
    QVERIFY(!sheet.contains(u'%')); // every color and picture filled in
    QVERIFY(sheet.contains(pf() + folder + QStringLiteral("/caption.svg")));
    QCOMPARE(QApplication::palette().color(QPalette::Highlight), skin.colors.value(QStringLiteral("Highlight")));
}

void TstSkin::skinsAreDistinct()
{
    // A set keeps equal sheets only once, so fewer than five entries would mean that two skins
    // look alike.
    QSet<QString> sheets;
    for (const char *folder : {"SymbiOS", "SymbiOS2", "mosphere", "x-pulse", "winxpsteel"}) {
        QString sheet = loadSkinFile(pf() + QLatin1String(folder) + QStringLiteral("/skin.ini")).styleSheet();
        sheet.remove(pf() + QLatin1String(folder)); // compare the looks, not the paths
        sheets.insert(sheet);
    }
    QCOMPARE(sheets.size(), 5);
}

void TstSkin::pathsIgnoreLetterCase()
{
    // The result carries the spelling found on disk, while a path that matches nothing comes back
    // unchanged, as the last check shows.
    QCOMPARE(resolveSkinPath(pf() + QStringLiteral("symbios/SKIN.INI")), pf() + QStringLiteral("SymbiOS/skin.ini"));
    QCOMPARE(loadSkinFile(pf() + QStringLiteral("symbios/skin.ini")).name(), QStringLiteral("紫罗兰"));
    QCOMPARE(resolveSkinPath(pf() + QStringLiteral("nowhere/skin.ini")), pf() + QStringLiteral("nowhere/skin.ini"));
}

void TstSkin::failures_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("removePicture");
    QTest::addColumn<QString>("message");
    // Each damaged row starts from this complete skin and spoils one thing, so only one error can
    // be meant.
    const QByteArray complete = testutil::readFile(QStringLiteral(LUMORA_SOURCE_DIR "/skins/SymbiOS/skin.ini"));
    // An empty ini tells failures() to write no file at all.
    QTest::newRow("missing file") << QByteArray() << false << QStringLiteral("Skin file not found: %1skin.ini");
    QTest::newRow("missing picture") << complete << true
                                     << QStringLiteral("%1skin.ini: the picture Button (%1button.svg) is missing");
    QTest::newRow("missing color") << QByteArray(complete).replace("Highlight=#7a4fc0", "") << false
                                   << QStringLiteral("%1skin.ini: the color Highlight is missing or not a color");
}

void TstSkin::failures()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, removePicture);
    QFETCH(QString, message);
    QTemporaryDir broken;
    const QString folder = broken.path() + u'/';
    if (!ini.isEmpty()) {
        QVERIFY(testutil::writeFile(folder + QStringLiteral("skin.ini"), ini));
        // The pictures are copied for the missing color too, so that their absence cannot cause
        // the error.
        for (const char *picture : {"caption.svg", "button.svg", "handle.svg"})
            QVERIFY(QFile::copy(pf() + QStringLiteral("SymbiOS/") + QLatin1String(picture),
                                folder + QLatin1String(picture)));
        if (removePicture)
            QVERIFY(QFile::remove(folder + QStringLiteral("button.svg")));
    }
    try {
        loadSkinFile(folder + QStringLiteral("skin.ini"));
        QFAIL("no error");
    } catch (const Error &e) {
        // QString::arg fills in every %1, so the picture message gets the folder in both places.
        QCOMPARE(e.message(), message.arg(folder));
    }
}

// Style sheets and palettes need a full QApplication, which this macro creates when widgets are in
// use.
QTEST_MAIN(TstSkin)
#include "tst_skin.moc"
