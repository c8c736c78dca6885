#include "app/Application.h"

#include "app/DesktopIntegration.h"
#include "app/Mpris.h"
#include "app/SingleInstance.h"
#include "app/SongNotifier.h"
#include "core/Paths.h"
#include "download/DownloadTransfer.h"
#include "playlist/PlayQueue.h"
#include "playlist/PlaylistModel.h"
#include "playlist/SongFactsStore.h"
#include "tags/CoverStore.h"
#include "ui/LyricsPanel.h"
#include "ui/MainWindow.h"
#include "ui/PlaylistWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace lumora {

namespace {

const QString SongFace = QStringLiteral("宋体");

// How long the program's end gives the workers of downloads that ended with
// their windows to stop and remove their part files.
constexpr std::chrono::milliseconds DownloadWorkersBound{1000};

// Every size the build renders but 256 px, which is there for the icon
// theme: the window manager is sent every size the window icon holds.
constexpr int WindowIconSizes[] = {16, 24, 32, 48, 64, 128};

// The application's style, but a menu bar's overflow button gets no icon.
// Every QMenuBar asks for that icon when it is made, and reading the style's
// picture of it probes every image plugin; the main window's menu bar, the
// only one, has room for all its menus and never shows that button.
class MenuBarStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override
    {
        if (icon == SP_ToolBarHorizontalExtensionButton && qobject_cast<const QMenuBar *>(widget))
            return {};
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

// Texts are laid out for the Song face "宋体"; where no font of that name is
// installed the closest serif CJK face stands in for it.
void substituteSongFace()
{
    const QStringList families = QFontDatabase::families();
    if (families.contains(SongFace) || families.contains(QStringLiteral("SimSun")))
        return;
    QFont::insertSubstitutions(SongFace, {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
}

#ifdef Q_OS_UNIX
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, kill, Ctrl+C) run the
// main window's shut-down without questions. The handler only writes to a
// pipe; the event loop reads it and does the work.
void endOnTerminationSignals(MainWindow *window)
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        window->endWithoutQuestions();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}
#endif

} // namespace

QIcon programIcon(const FileLocations &locations)
{
    QIcon icon;
    for (const int size : WindowIconSizes) {
        // Read as PNG without format detection: given a format, detection
        // still loads every image plugin to ask each whether it reads it.
        const QString file = locations.iconFolder + QStringLiteral("hicolor/%1x%1/apps/lumora.png").arg(size);
        if (!QFileInfo::exists(file))
            continue; // the reader would warn of a file it cannot open
        QImageReader reader(file, "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    if (icon.isNull()) // a copy of the program without the rendered pictures
        icon = QIcon(locations.resourceFolder + QStringLiteral("lumora.svg"));
    return icon;
}

void configureApplication(QApplication &app, const FileLocations &locations)
{
    // The name is also the X11 window class and the desktop file the
    // Wayland app id: both name the installed lumora.desktop.
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("lumora"));
    QApplication::setWindowIcon(programIcon(locations));
    QApplication::setStyle(new MenuBarStyle(QApplication::style()));

    substituteSongFace();
    QFont font(SongFace);
    font.setPixelSize(12);
    QApplication::setFont(font);

    // The program speaks Chinese; so do the standard dialogs' buttons.
    auto *translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
}

std::unique_ptr<MainWindow> createMainWindow(const StartupContext &context, Player *player)
{
    auto window = std::make_unique<MainWindow>(context, player);
    window->firstRunSteps = firstRunSteps(context);
    return window;
}

std::unique_ptr<Mpris> createMpris(MainWindow *window, CoverStore *covers)
{
    auto mpris = std::make_unique<Mpris>(window->playQueue(), window->playlist());
    mpris->setCovers(covers);
    const QPointer<MainWindow> guarded(window);
    mpris->volumePercent = [guarded] { return guarded ? guarded->volume() : 0; };
    const QPointer<LyricsPanel> lyrics(window->lyricsPanel());
    mpris->lyricsOf = [lyrics](int row) {
        return lyrics && lyrics->lyricsRow() == row ? lyrics->currentLyrics() : QString();
    };
    Mpris *remote = mpris.get();
    QObject::connect(window, &MainWindow::nowPlayingChanged, remote, &Mpris::changed);
    QObject::connect(window, &MainWindow::volumeChanged, remote, &Mpris::changed);
    QObject::connect(window->lyricsPanel(), &LyricsPanel::lyricsShown, remote, &Mpris::changed);
    QObject::connect(remote, &Mpris::raiseRequested, window, &MainWindow::bringToFront);
    QObject::connect(remote, &Mpris::quitRequested, window, &MainWindow::endWithoutQuestions);
    QObject::connect(remote, &Mpris::volumeRequested, window, &MainWindow::setVolume);
    QObject::connect(remote, &Mpris::seekRequested, window, &MainWindow::seekTo);
    QObject::connect(remote, &Mpris::openFileRequested, window, [window](const QByteArray &fsPath) {
        window->importSongs({fsPath}, window->playlist()->count(), true);
    });
    QObject::connect(remote, &Mpris::openAddressRequested, window,
                     qOverload<const QString &, const QString &>(&MainWindow::addAndPlay));
    return mpris;
}

void connectCovers(MainWindow *window, CoverStore *covers, SongNotifier *notifier)
{
    notifier->setEnabled(
        PlaylistWindow::notifiesSongChanges(window->context().settingsFolder + QStringLiteral("lumora.ini")));
    window->preparePlaylistWindow = [covers, notifier](PlaylistWindow *playlistWindow) {
        playlistWindow->setCovers([covers](const QString &address) { return covers->image(address); },
                                  [covers](const QString &address) { covers->request(address); },
                                  [covers](int side) { covers->setImageSide(side); });
        QObject::connect(covers, &CoverStore::coverFound, playlistWindow, &PlaylistWindow::coverFound);
        playlistWindow->notificationServiceRuns = [notifier] { return notifier->isAvailable(); };
        playlistWindow->setNotificationsAvailable(notifier->isAvailable());
        QObject::connect(playlistWindow, &PlaylistWindow::notificationsChanged, notifier, &SongNotifier::setEnabled);
    };
    // The song that starts is told of with its cover, once that has been
    // looked for; a song started meanwhile takes the place of the one waiting.
    auto waiting = std::make_shared<QString>();
    PlaylistModel *list = window->playlist();
    auto tell = [window, list, covers, notifier](const QString &address, int row) {
        // The song's own tags where the playlist window has read them; else
        // its name, "歌手-歌名", all a web address has.
        if (const SongFactsStore *store = window->songFacts()) {
            if (const SongFacts *facts = store->facts(address); facts && !facts->title.isEmpty()) {
                notifier->songStarted(facts->title, facts->artist, covers->file(address));
                return;
            }
        }
        const QString name = row >= 0 && row < list->count() ? list->name(row) : QString();
        const qsizetype dash = name.indexOf(u'-');
        const QString artist = dash > 0 ? name.left(dash) : QString();
        const QString title = dash > 0 ? name.mid(dash + 1) : name;
        notifier->songStarted(title, artist, covers->file(address));
    };
    QObject::connect(window->playQueue(), &PlayQueue::entryStarted, notifier,
                     [list, covers, notifier, waiting, tell](int row) {
                         if (!notifier->isEnabled() || !notifier->isAvailable() || row < 0 || row >= list->count())
                             return;
                         const QString address = list->address(row);
                         if (covers->isKnown(address)) {
                             waiting->clear();
                             tell(address, row);
                             return;
                         }
                         *waiting = address;
                         covers->request(address);
                     });
    QObject::connect(covers, &CoverStore::coverFound, notifier, [list, waiting, tell](const QString &address) {
        if (waiting->isEmpty() || address != *waiting)
            return;
        waiting->clear();
        tell(address, list->currentEntry());
    });
}

int runApplication(int argc, char **argv)
{
    QApplication app(argc, argv);
    const StartupContext context = StartupContext::fromApplication(argc, argv);
    // One player per user: a later launch hands its command line to the
    // first and ends here, before any window or settings file.
    SingleInstance instance;
    if (!instance.claim(context.arguments, workingFolder()))
        return 0;
    configureApplication(app, context);
    prepareUserFolders(context);
    // Runs after the windows are gone, and so are their downloads: a worker
    // held by a slow disk does not hold the end for long.
    const auto downloadWorkers = qScopeGuard([] { DownloadTransfer::waitForWorkers(DownloadWorkersBound); });
    // Covers and notifications outlive the windows that show and tell of them.
    CoverStore covers(context.cacheFolder);
    SongNotifier notifier;
    const std::unique_ptr<MainWindow> window = createMainWindow(context);
    connectCovers(window.get(), &covers, &notifier);
    // Remote control (media keys, sound menus) on the same bus, once the
    // window has been painted (its registration waits on the bus twice), or
    // after a second for a window started to the tray.
    std::unique_ptr<Mpris> mpris;
    if (instance.onBus()) {
        mpris = createMpris(window.get(), &covers);
        auto registerMpris = [&mpris] {
            if (mpris->serviceName().isEmpty())
                mpris->registerOn(QDBusConnection::sessionBus());
        };
        QObject::connect(window.get(), &MainWindow::firstPainted, mpris.get(), registerMpris);
        QTimer::singleShot(1000, mpris.get(), registerMpris);
    }
    // The program ends with the main window's close only: closing another
    // window while the main one sits in the tray must not end it unsaved.
    QApplication::setQuitOnLastWindowClosed(false);
    // exit(), not quit(): quit() asks every other window to close first, and
    // their close steps (the e-mail dialog's settings, say) are not part of
    // the program's end and must not be able to stop it.
    QObject::connect(
        window.get(), &MainWindow::closed, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
#ifdef Q_OS_UNIX
    endOnTerminationSignals(window.get());
#endif
    // The session manager asks for the program's data before it ends the
    // session: that is the program's end, without questions.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, window.get(),
                     [&window](QSessionManager &) { window->endWithoutQuestions(); });
    window->startUp(MainWindow::FirstLyrics::AfterFirstPaint);
    if (window->hasEnded())
        return 0; // a signal came while a start-up message was up
    window->show();
    QObject::connect(&instance, &SingleInstance::argumentsReceived, window.get(),
                     [&window](const QStringList &arguments) {
                         if (!window->hasEnded())
                             window->openArguments(arguments);
                     });
    instance.startHandingOver();
    return QApplication::exec();
}

} // namespace lumora
