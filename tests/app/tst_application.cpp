// The program's start as runApplication() makes it, and the icon the build
// renders for it.
#include "app/Application.h"
#include "support/FakePlayer.h"
#include "support/TestUtil.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QColorSpace>
#include <QImageReader>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

namespace {

const QString ProgramFolder = QStringLiteral(LUMORA_PROGRAM_FOLDER);

QString iconFile(int size)
{
    return ProgramFolder + QStringLiteral("icons/hicolor/%1x%1/apps/lumora.png").arg(size);
}

// The pixels alone, non-premultiplied as a PNG holds them: the rendered
// files name their color space (sRGB), a picture read from the SVG does not.
QImage plain(const QImage &image)
{
    QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    pixels.setColorSpace(QColorSpace());
    return pixels;
}

} // namespace

class TstApplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void buildRendersIcon_data();
    void buildRendersIcon();
    void windowIconHoldsRenderedSizes_data();
    void windowIconHoldsRenderedSizes();
    void titleBarShowsRenderedIcon();

private:
    QTemporaryDir dir_;
    std::unique_ptr<MainWindow> window_;
};

// The start, once for every test: they look at what it left.
void TstApplication::initTestCase()
{
    QVERIFY(dir_.isValid());
    const QString pf = dir_.path() + u'/';
    QVERIFY(testutil::installSkins(pf));
    QVERIFY(testutil::makeLyricsDatabase(pf + QStringLiteral("geci.mdb")));
    QVERIFY(testutil::writeFile(pf + QStringLiteral("lumora.ini"), "[Setup]\ninstall=y\n"));

    configureApplication(*qApp, ProgramFolder);
    window_ = createMainWindow({pf, pf + QStringLiteral("lumora"), {}}, new FakePlayer);
    window_->startUp();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void TstApplication::buildRendersIcon_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%d px", size) << size;
}

// Every size of the icon theme is there, and is the SVG's own rendering at
// that size.
void TstApplication::buildRendersIcon()
{
    QFETCH(int, size);
    QImageReader png(iconFile(size), "png");
    const QImage rendered = png.read();
    QVERIFY2(!rendered.isNull(), qPrintable(png.errorString()));
    QCOMPARE(rendered.size(), QSize(size, size));

    QImageReader svg(ProgramFolder + QStringLiteral("lumora.svg"));
    svg.setScaledSize({size, size});
    const QImage source = svg.read();
    QVERIFY2(!source.isNull(), qPrintable(svg.errorString()));
    QCOMPARE(plain(rendered), plain(source));
}

void TstApplication::windowIconHoldsRenderedSizes_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {16, 24, 32, 48, 64, 128})
        QTest::addRow("%d px", size) << size;
}

// Each size the window manager, the title bar, the tray and the about box
// ask for is the picture rendered for it, not another size scaled.
void TstApplication::windowIconHoldsRenderedSizes()
{
    QFETCH(int, size);
    const QIcon icon = QApplication::windowIcon();
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    const QImage shown = icon.pixmap(size, size).toImage();
    QCOMPARE(shown.size(), QSize(size, size));
    QCOMPARE(plain(shown), plain(QImage(iconFile(size), "png")));
}

void TstApplication::titleBarShowsRenderedIcon()
{
    const auto *icon = window_->findChild<QLabel *>(QStringLiteral("titleIcon"));
    QVERIFY(icon);
    const QImage shown = icon->pixmap().toImage();
    QCOMPARE(shown.size(), QSize(16, 16));
    QCOMPARE(plain(shown), plain(QImage(iconFile(16), "png")));
}

QTEST_MAIN(TstApplication)
#include "tst_application.moc"
