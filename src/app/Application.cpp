#include "app/Application.h"

#include "app/DesktopIntegration.h"
#include "core/Paths.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

namespace lumora {

namespace {

const QString SongFace = QStringLiteral("宋体");

// Texts are laid out for the Song face "宋体"; where no font of that name is
// installed the closest serif CJK face stands in for it.
void substituteSongFace()
{
    const QStringList families = QFontDatabase::families();
    if (families.contains(SongFace) || families.contains(QStringLiteral("SimSun")))
        return;
    QFont::insertSubstitutions(SongFace, {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
}

} // namespace

void configureApplication(QApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    QApplication::setWindowIcon(QIcon(QApplication::applicationDirPath() + QStringLiteral("/lumora.svg")));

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

int runApplication(int argc, char **argv)
{
    QApplication app(argc, argv);
    configureApplication(app);
    const std::unique_ptr<MainWindow> window = createMainWindow(StartupContext::fromApplication());
    window->startUp();
    // The program ends with the main window's close only: closing another
    // window while the main one sits in the tray must not end it unsaved.
    QApplication::setQuitOnLastWindowClosed(false);
    // exit(), not quit(): quit() asks every other window to close first, and
    // their close steps (the e-mail dialog's settings, say) are not part of
    // the program's end and must not be able to stop it.
    QObject::connect(
        window.get(), &MainWindow::closed, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    window->show();
    return QApplication::exec();
}

} // namespace lumora
