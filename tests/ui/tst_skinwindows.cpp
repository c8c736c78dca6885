// The skins as the windows show them: a start whose remembered skin is gone,
// and whether every text of every skin reads on what it is drawn on.
#include "app/Application.h"
#include "download/DownloadList.h"
#include "playlist/PlaylistModel.h"
#include "skin/SkinData.h"
#include "support/FakePlayer.h"
#include "support/TestUtil.h"
#include "ui/DialogAnswerer.h"
#include "ui/MainWindow.h"
#include "ui/PlaylistBox.h"
#include "ui/SearchWindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace lumora;

namespace {

// WCAG 2 relative luminance and contrast, computed here on the pixels the
// windows drew, independently of the program's own colour choices.
double relativeLuminance(QRgb rgb)
{
    // Takes a channel of 0 to 255. Values up to 10 use the straight division (10/255 is about
    // 0.039) and 11 upwards use the power curve (11/255 is about 0.043).
    const auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The three weights add up to 1, so white gives 1 and black gives 0.
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrastOf(QRgb a, QRgb b)
{
    // The lighter colour goes on top whichever argument it is, so the order of a and b does not
    // matter. Equal colours give 1 and black with white gives 1.05 / 0.05 = 21.
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What drawnText() found. A textPixels of 0 means nothing stood out from the rows' own colours;
// contrast then says nothing about legibility, so check textPixels first.
struct Drawn
{
    double contrast = 0; // the lowest, over the rows the text covers
    QRgb text = 0;
    QRgb background = 0; // behind the text where it reads worst
    int textPixels = 0;
};

// The text drawn in `area` of `image` against what lies behind it. The text
// is drawn without antialiasing, so its pixels carry its colour exactly: the
// colour of most pixels that differ from their row's own colour. Each row's
// background is its most frequent colour, which follows vertical gradients.
Drawn drawnText(const QImage &image, const QRect &area)
{
    // An area lying wholly outside the image becomes empty here. The loops below then do nothing
    // and textPixels stays 0.
    const QRect r = area.intersected(image.rect());
    QList<QRgb> rowBackground(r.height());
    QHash<QRgb, int> inkCount;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QHash<QRgb, int> counts;
        // The mask drops the alpha byte, so pixels are compared by red, green and blue alone.
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) & 0xffffff];
        QRgb mode = 0;
        // Starting below zero lets the first colour in the hash win at once. On a tie the colour
        // met first in hash order is kept.
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                mode = it.key();
            }
        }
        // Indexed from the top of the clipped area, not of the image; the last loop reads it with
        // the same offset.
        rowBackground[y - r.top()] = mode;
        // A second pass over the row, because its background is known only once the whole row is
        // counted. Comparing with the row's own colour keeps the steps of a vertical gradient from
        // being taken for text.
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y) & 0xffffff;
            if (p != mode)
                ++inkCount[p];
        }
    }
    Drawn drawn;
    // Only the most frequent ink colour counts as text. Borders or icons inside the area would win
    // if they had more pixels of one colour, which is why callers trim the area.
    int most = 0;
    for (auto it = inkCount.cbegin(); it != inkCount.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            drawn.text = it.key();
        }
    }
    drawn.textPixels = most;
    // Far above 21, the highest ratio possible, so the first row holding text always replaces it.
    drawn.contrast = 1e9;
    // Only rows that contain the text colour are judged, so a poor gradient row above or below the
    // letters does not count. Rows with contrasts of 7.0, 5.2 and 4.6 give 4.6 and that row's
    // background.
    for (int y = r.top(); y <= r.bottom(); ++y) {
        bool inked = false;
        for (int x = r.left(); x <= r.right() && !inked; ++x)
            inked = (image.pixel(x, y) & 0xffffff) == drawn.text;
        const QRgb bg = rowBackground[y - r.top()];
        if (inked && contrastOf(drawn.text, bg) < drawn.contrast) {
            drawn.contrast = contrastOf(drawn.text, bg);
            drawn.background = bg;
        }
    }
    return drawn;
}

// The widget's font with whole pixels only, so the drawn text shows its
// colour as applied; the colours themselves are the skin's.
void useWholePixelFont(QWidget *widget)
{
    // Changes a copy of the current font, so family and size stay as they were. With smoothing,
    // blended edge pixels would spread the count in drawnText() over many colours.
    QFont font = widget->font();
    font.setStyleStrategy(QFont::NoAntialias);
    widget->setFont(font);
}

// The widget alone, without its child widgets, as it draws itself now.
QImage drawnAlone(QWidget *widget)
{
    // A new QImage holds undefined pixels, hence the fill before rendering. Passing
    // DrawWindowBackground without DrawChildren is what leaves the child widgets out.
    QImage image(widget->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image;
}

QString hex(QRgb rgb)
{
    // The alpha byte, already masked to zero by drawnText(), is ignored by this constructor, so
    // the name is a plain #rrggbb.
    return QColor(rgb).name();
}

} // namespace

// Runs each test against a real main window in a temporary folder of its own. A test writes
// lumora.ini first, then calls start(), then shows the window and examines it.
class TstSkinWindows : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each data row as well as each test function, so no
    // row sees the files of another.
    void init();
    void cleanup();

    void missingSkinLeavesTheWindowUsable();
    void textsReadInEverySkin_data();
    void textsReadInEverySkin();

private:
    // Ends in a slash so file names can be appended directly. It dereferences dir_, so it is valid
    // only between init() and cleanup().
    QString pf() const { return dir_->path() + u'/'; }
    std::unique_ptr<MainWindow> start();

    // Owns the temporary folder; resetting it deletes the folder with its contents.
    std::unique_ptr<QTemporaryDir> dir_;
    QString savedCurrent_;
};

void TstSkinWindows::init()
{
    // Must come first, since pf() and the steps below build their paths from this folder.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(testutil::useOwnHome(pf() + QStringLiteral("home")));
    // Remembered before the change below, so that cleanup() can go back.
    savedCurrent_ = QDir::currentPath();
    QDir::setCurrent(dir_->path());
    QVERIFY(testutil::installSkins(dir_->path()));
    QVERIFY(testutil::makeLyricsDatabase(dir_->path() + QStringLiteral("/geci.mdb")));
    // No skin is left over from the test before.
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
}

void TstSkinWindows::cleanup()
{
    // Leaves the folder before it is deleted, as some systems refuse to remove the current
    // directory.
    QDir::setCurrent(savedCurrent_);
    dir_.reset();
}

std::unique_ptr<MainWindow> TstSkinWindows::start()
{
    // lumora.ini has to be in place before this point for its settings to count. The caller owns
    // the returned window.
    auto window = createMainWindow(StartupContext{pf(), pf() + QStringLiteral("lumora"), {}}, new FakePlayer);
    window->startUp();
    return window;
}

void TstSkinWindows::missingSkinLeavesTheWindowUsable()
{
    const QString missing = pf() + QStringLiteral("gone/skin.ini");
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("lumora.ini"),
                                "[Setup]\ninstall=y\nskin=" + missing.toUtf8() + "\n"));
    // Declared outside the inner block because the message text is compared after the answerer is
    // gone.
    QString shown;
    std::unique_ptr<MainWindow> window;
    {
        // Set up before start(), because the message appears during the start and start() has to
        // get past it.
        const auto error = acceptMessageBox(shown);
        window = start();
        QVERIFY(error.answered());
    }
    QCOMPARE(shown, QStringLiteral("Skin file not found: ") + missing + u'.');
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // The menu bar shows its titles, and a click opens the first one.
    auto *bar = window->findChild<QMenuBar *>(QStringLiteral("menuBar"));
    QVERIFY(bar);
    QVERIFY(bar->isVisible());
    QVERIFY(bar->height() > 0);
    // value(0) gives null for an empty bar instead of failing, so the next check can report it.
    QAction *first = bar->actions().value(0);
    QVERIFY(first && first->menu());
    const QRect title = bar->actionGeometry(first);
    // Titles that do not fit a bar move out of sight; this makes sure the click below lands on a
    // visible one.
    QVERIFY(bar->rect().contains(title));
    QTest::mouseClick(bar, Qt::LeftButton, {}, title.center());
    QTRY_VERIFY(first->menu()->isVisible());
    // An open popup takes the mouse and keyboard, so it is closed before the test goes on.
    first->menu()->close();

    // Drawn in the default skin for this run.
    const Skin fallback = loadSkinFile(pf() + QStringLiteral("symbios/skin.ini"));
    // The expected skin is loaded separately from its file, so the window is not compared with
    // itself. The two palette roles below are samples of the rest.
    QCOMPARE(qApp->styleSheet(), fallback.styleSheet());
    QCOMPARE(window->palette().color(QPalette::Highlight), fallback.palette().color(QPalette::Highlight));
    QCOMPARE(window->palette().color(QPalette::Base), fallback.palette().color(QPalette::Base));

    // The remembered skin is still the one named, for the next start to try.
    QCOMPARE(window->skin(), missing);
    window->close();
    // Read after close(), so anything saved while closing is covered too. The newline in the
    // searched text makes the whole path match, not just its beginning.
    QVERIFY(testutil::readFile(pf() + QStringLiteral("lumora.ini")).contains("skin=" + missing.toUtf8() + "\n"));
}

void TstSkinWindows::textsReadInEverySkin_data()
{
    // skinAction is the object name of the menu action that picks the skin. The readable skin name
    // goes only into the row's title.
    QTest::addColumn<QByteArray>("skinAction");
    QTest::addColumn<QString>("place");
    const char *const skins[][2] = {{"symbiosSkinAction", "SymbiOS"},
                                    {"symbios2SkinAction", "SymbiOS2"},
                                    {"mosphereSkinAction", "mosphere"},
                                    {"xpulseSkinAction", "x-pulse"},
                                    {"winxpsteelSkinAction", "winxpsteel"}};
    // textsReadInEverySkin() matches these strings in its chain of branches, some by the whole
    // text and some by a contained word. Check a new or renamed place against that chain in order.
    const char *const places[] = {"selected row",
                                  "row",
                                  "menu title",
                                  "open menu title",
                                  "selected item",
                                  "menu item",
                                  "panel caption",
                                  "window title",
                                  "button",
                                  "pointed button",
                                  "lyrics",
                                  "status",
                                  "search window selected row",
                                  "search window row"};
    // Each skin is combined with each place, 5 x 14 = 70 rows, with names such as "SymbiOS
    // status".
    for (const auto &[action, skin] : skins) {
        for (const char *place : places)
            QTest::addRow("%s %s", skin, place) << QByteArray(action) << QString::fromLatin1(place);
    }
}

// Every text/background pair the windows show reaches a contrast of 4.5:1
// (WCAG AA for normal text), measured on what the skin actually drew.
void TstSkinWindows::textsReadInEverySkin()
{
    QFETCH(QByteArray, skinAction);
    QFETCH(QString, place);

    // No skin is named here, unlike in the other test; it is chosen through its action after the
    // start.
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("lumora.ini"), "[Setup]\ninstall=y\n"));
    auto window = start();
    // The skin as a user picks it.
    auto *pick = window->findChild<QAction *>(QLatin1String(skinAction));
    QVERIFY(pick);
    pick->trigger();
    // Two entries, so that row 0 can be selected while row 1 stays unselected.
    window->playlist()->append(QStringLiteral("刘德华-忘情水 Wang"), QStringLiteral("/music/wqs.mp3"));
    window->playlist()->append(QStringLiteral("Beyond-海阔天空"), QStringLiteral("/music/hktk.mp3"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // Each branch must fill both, with area in the coordinates of the image it grabbed. Mixing
    // widgets here would measure the wrong pixels.
    QImage image;
    QRect area;
    if (place == QLatin1String("selected row") || place == QLatin1String("row")) {
        auto *view = window->findChild<PlaylistView *>(QStringLiteral("listBox"));
        QVERIFY(view);
        useWholePixelFont(view);
        // Row 0 is made current for either place; "row" then measures row 1.
        view->setCurrentIndex(view->model()->index(0, 0));
        const QModelIndex shown = view->model()->index(place == QLatin1String("row") ? 1 : 0, 0);
        image = view->viewport()->grab().toImage();
        // visualRect() answers in viewport coordinates, hence the grab of the viewport and not of
        // the view with its frame.
        area = view->visualRect(shown);
    } else if (place.contains(QLatin1String("menu"))) {
        auto *bar = window->findChild<QMenuBar *>(QStringLiteral("menuBar"));
        QVERIFY(bar);
        useWholePixelFont(bar);
        QAction *first = bar->actions().value(0);
        QVERIFY(first && first->menu());
        QMenu *menu = first->menu();
        useWholePixelFont(menu);
        if (place == QLatin1String("menu title")) {
            image = bar->grab().toImage();
            area = bar->actionGeometry(first);
        } else {
            // A real click, so that the bar draws the title in its open state; the grabs below
            // happen before the menu is closed.
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(first).center());
            QTRY_VERIFY(menu->isVisible());
            if (place == QLatin1String("open menu title")) {
                image = bar->grab().toImage();
                area = bar->actionGeometry(first);
            } else {
                QAction *item = menu->actions().value(0);
                QVERIFY(item && item->isEnabled());
                menu->setActiveAction(place == QLatin1String("selected item") ? item : menu->actions().value(1));
                image = menu->grab().toImage();
                area = menu->actionGeometry(item);
            }
            menu->close();
        }
    } else if (place == QLatin1String("panel caption")) {
        auto *panel = window->findChild<QFrame *>(QStringLiteral("playerPanel"));
        QVERIFY(panel);
        auto *caption = panel->findChild<QLabel *>(QStringLiteral("caption"));
        QVERIFY(caption);
        useWholePixelFont(caption);
        image = drawnAlone(caption); // without the transport buttons on it
        area = caption->rect();
    } else if (place == QLatin1String("window title")) {
        auto *title = window->findChild<QLabel *>(QStringLiteral("titleCaption"));
        QVERIFY(title);
        useWholePixelFont(title);
        // The label is transparent: the bar's gradient is behind it.
        image = title->parentWidget()->grab().toImage();
        // geometry() is relative to the parent, which is the widget grabbed. rect() would start at
        // the parent's corner instead.
        area = title->geometry();
    } else if (place.contains(QLatin1String("button"))) {
        auto *button = window->findChild<QPushButton *>(QStringLiteral("stopButton"));
        QVERIFY(button);
        useWholePixelFont(button);
        if (place == QLatin1String("pointed button")) {
            // Starts away from the button, so that the next move really enters it even if the
            // pointer was resting there.
            QTest::mouseMove(window.get(), QPoint(1, 1));
            QTest::mouseMove(button, button->rect().center());
            QTRY_VERIFY(button->underMouse());
        }
        image = button->grab().toImage();
        // The rim would otherwise be counted as ink and could outnumber the letters. A 60 x 24
        // button leaves 52 x 16 to measure.
        area = button->rect().adjusted(4, 4, -4, -4); // inside the picture's rim
    } else if (place == QLatin1String("lyrics")) {
        auto *lyrics = window->findChild<QPlainTextEdit *>(QStringLiteral("lyricsPanel"));
        QVERIFY(lyrics);
        useWholePixelFont(lyrics);
        lyrics->setPlainText(QStringLiteral("忘情水 Wang Qing Shui"));
        image = lyrics->viewport()->grab().toImage();
        // The single line of text stands at the top, so the upper half is enough: a viewport 200
        // high is measured over its first 100 rows.
        area = lyrics->viewport()->rect().adjusted(0, 0, 0, -lyrics->viewport()->height() / 2);
    } else if (place == QLatin1String("status")) {
        auto *status = window->findChild<QLabel *>(QStringLiteral("statusLabel"));
        QVERIFY(status);
        useWholePixelFont(status);
        status->setText(QStringLiteral("正在播放 Wang"));
        image = status->parentWidget()->grab().toImage();
        area = status->geometry();
    } else {
        QVERIFY(QDir().mkpath(pf() + QStringLiteral("downfile")));
        // Written before the search window is opened, so the records are there for its list to
        // show; the row count is checked below.
        writeDownloadList(downloadListPath(pf()),
                          {DownloadRecord::fromTexts(QStringLiteral("忘情水 Wang"), pf() + QStringLiteral("a.mp3"),
                                                     QStringLiteral("http://music.example/a.mp3")),
                           DownloadRecord::fromTexts(QStringLiteral("红豆 Hong"), pf() + QStringLiteral("b.mp3"),
                                                     QStringLiteral("http://music.example/b.mp3"))});
        window->findChild<QAction *>(QStringLiteral("searchSongsAction"))->trigger();
        SearchWindow *search = window->searchWindow();
        QVERIFY(search);
        QVERIFY(QTest::qWaitForWindowExposed(search));
        search->findChild<QTabWidget *>()->setCurrentIndex(1);
        auto *list = search->findChild<QTableView *>(QStringLiteral("downloadList"));
        QVERIFY(list);
        QCOMPARE(list->model()->rowCount(), 2);
        useWholePixelFont(list);
        list->selectRow(0);
        const bool selected = place.contains(QLatin1String("selected"));
        image = list->viewport()->grab().toImage();
        // Only the first column is measured, one pixel in from each side to keep grid lines out of
        // the count.
        area = list->visualRect(list->model()->index(selected ? 0 : 1, 0)).adjusted(1, 1, -1, -1);
    }

    const Drawn drawn = drawnText(image.convertToFormat(QImage::Format_RGB32), area);
    // Built before the checks so that either failure can report the colours and numbers found.
    const QString what = QStringLiteral("%1 on %2: %3:1 (%4 text pixels)")
                             .arg(hex(drawn.text), hex(drawn.background))
                             .arg(drawn.contrast, 0, 'f', 2)
                             .arg(drawn.textPixels);
    // This check comes first because an area without ink can leave the contrast at 1e9, which
    // would pass the next one. A few stray pixels do not count as text either.
    QVERIFY2(drawn.textPixels >= 8, qPrintable(QStringLiteral("no text found: ") + what));
    // The unrounded value is compared, so 4.499 fails although the message shows 4.50.
    QVERIFY2(drawn.contrast >= 4.5, qPrintable(what));
}

// Supplies main() with the application object that qApp refers to. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstSkinWindows)
#include "tst_skinwindows.moc"
