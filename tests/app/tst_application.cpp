// The program's start as runApplication() makes it: the icon the build
// renders, what the start loads, and the style it sets.
#include "app/Application.h"
#include "support/FakePlayer.h"
#include "support/TestUtil.h"
#include "ui/MainWindow.h"
#include "ui/SearchWindow.h"

#include <QAction>
#include <QApplication>
#include <QColorSpace>
#include <QImageReader>
#include <QLabel>
#include <QMenuBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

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

    // First: it looks at what the start alone has loaded.
    void startLoadsNoStrayImagePlugin();
    void buildRendersIcon_data();
    void buildRendersIcon();
    void windowIconHoldsRenderedSizes_data();
    void windowIconHoldsRenderedSizes();
    void titleBarShowsRenderedIcon();
    void menuBarHasRoomForItsMenus();
    void standardIconsAsPlatformStyle_data();
    void standardIconsAsPlatformStyle();
    void styleDrawsAsPlatformStyle();

private:
    QString platformStyle_;
    QTemporaryDir dir_;
    std::unique_ptr<MainWindow> window_;
};

// The start, once for every test: they look at what it left.
void TstApplication::initTestCase()
{
    platformStyle_ = QApplication::style()->name();
    QVERIFY(dir_.isValid());
    const QString pf = dir_.path() + u'/';
    QVERIFY(testutil::installSkins(pf));
    QVERIFY(testutil::makeLyricsDatabase(pf + QStringLiteral("geci.mdb")));
    QVERIFY(testutil::writeFile(pf + QStringLiteral("lumora.ini"), "[Setup]\ninstall=y\n"));

    configureApplication(*qApp, StartupContext(ProgramFolder, ProgramFolder + QStringLiteral("lumora"), {}));
    window_ = createMainWindow({pf, pf + QStringLiteral("lumora"), {}}, new FakePlayer);
    window_->startUp();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// The window icon is read as PNG without asking every image plugin, and no
// menu bar probes them for its overflow button's picture. The skin's SVG
// pictures need the SVG image plugin; nothing else does.
void TstApplication::startLoadsNoStrayImagePlugin()
{
    const QByteArray maps = testutil::readFile(QStringLiteral("/proc/self/maps"));
    QVERIFY(!maps.isEmpty());
    QStringList plugins;
    for (const QByteArray &line : maps.split('\n')) {
        const qsizetype at = line.indexOf('/');
        const QString path = at < 0 ? QString() : QString::fromLocal8Bit(line.mid(at));
        if ((path.contains(QStringLiteral("/imageformats/")) && !path.endsWith(QStringLiteral("/libqsvg.so"))) ||
            path.contains(QStringLiteral("/iconengines/")) || path.contains(QStringLiteral("libjpeg")))
            plugins.append(path);
    }
    plugins.removeDuplicates();
    QVERIFY2(plugins.isEmpty(), qPrintable(plugins.join(u' ')));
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

// The style gives a menu bar's overflow button no picture: the main window's
// menu bar must show every menu itself.
void TstApplication::menuBarHasRoomForItsMenus()
{
    const auto *bar = window_->findChild<QMenuBar *>(QStringLiteral("menuBar"));
    QVERIFY(bar);
    for (QAction *menu : bar->actions()) {
        const QRect place = bar->actionGeometry(menu);
        QVERIFY2(!place.isEmpty() && bar->rect().contains(place), qPrintable(menu->text()));
    }
    for (const QToolButton *button : bar->findChildren<QToolButton *>())
        QVERIFY(!button->isVisible());
}

void TstApplication::standardIconsAsPlatformStyle_data()
{
    QTest::addColumn<QStyle::StandardPixmap>("icon");
    QTest::addColumn<QString>("asker");
    QTest::addColumn<bool>("none");
    QTest::newRow("menu bar overflow") << QStyle::SP_ToolBarHorizontalExtensionButton << "menu bar" << true;
    QTest::newRow("tool bar overflow") << QStyle::SP_ToolBarHorizontalExtensionButton << "tool bar" << false;
    QTest::newRow("vertical overflow") << QStyle::SP_ToolBarVerticalExtensionButton << "menu bar" << false;
    QTest::newRow("message box warning") << QStyle::SP_MessageBoxWarning << "" << false;
    QTest::newRow("dialog OK") << QStyle::SP_DialogOkButton << "" << false;
}

// Only the menu bar's overflow picture is left out; every other standard
// icon is the platform style's.
void TstApplication::standardIconsAsPlatformStyle()
{
    QFETCH(QStyle::StandardPixmap, icon);
    QFETCH(QString, asker);
    QFETCH(bool, none);
    QMenuBar menuBar;
    QToolBar toolBar;
    const QWidget *widget = asker == u"menu bar"   ? static_cast<QWidget *>(&menuBar)
                            : asker == u"tool bar" ? static_cast<QWidget *>(&toolBar)
                                                   : nullptr;
    const QIcon given = QApplication::style()->standardIcon(icon, nullptr, widget);
    if (none) {
        QVERIFY(given.isNull());
        return;
    }
    const std::unique_ptr<QStyle> platform(QStyleFactory::create(platformStyle_));
    const QIcon expected = platform->standardIcon(icon, nullptr, widget);
    QVERIFY(!expected.isNull());
    QCOMPARE(given.pixmap(32, 32).toImage(), expected.pixmap(32, 32).toImage());
}

// Apart from that picture, the program's style draws as the platform's does:
// the main window, and the search window with its drop-down list.
void TstApplication::styleDrawsAsPlatformStyle()
{
    window_->showSearchWindow();
    QWidget *search = window_->searchWindow();
    QVERIFY(QTest::qWaitForWindowExposed(search));
    const QImage mainBefore = window_->grab().toImage();
    const QImage searchBefore = search->grab().toImage();

    QApplication::setStyle(QStyleFactory::create(platformStyle_));
    QCoreApplication::processEvents();
    QVERIFY(window_->grab().toImage() == mainBefore);
    QVERIFY(search->grab().toImage() == searchBefore);
}

QTEST_MAIN(TstApplication)
#include "tst_application.moc"
