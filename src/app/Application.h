#pragma once

#include <memory>

class QApplication;
class QIcon;
class QString;

namespace lumora {

class MainWindow;
class CoverStore;
class Mpris;
class SongNotifier;
class Player;
struct FileLocations;
struct StartupContext;

// The program icon, from the PNGs the build renders (the icon folder's
// hicolor/<n>x<n>/apps/lumora.png); from lumora.svg in the resource folder
// when they are missing.
QIcon programIcon(const FileLocations &locations);

// Settings every run of the program shares: title, default font, the Qt
// dialogs' Chinese texts, the style, the program icon.
void configureApplication(QApplication &app, const FileLocations &locations);

// The main window wired to the desktop (its first-run steps), around
// `player` (a libmpv player when none is given). The caller runs startUp()
// next, before showing it.
std::unique_ptr<MainWindow> createMainWindow(const StartupContext &context, Player *player = nullptr);

// The remote control (MPRIS) of `window`'s play queue and playlist, wired to
// the window for the rest: volume, lyrics, raising, quitting, adding songs.
// `covers`, when given, supplies the playing entry's cover. Not yet on a bus.
std::unique_ptr<Mpris> createMpris(MainWindow *window, CoverStore *covers = nullptr);

// The playlist window's cover pane and notification switch, and a
// notification when a song starts: `covers` and `notifier` outlive `window`.
// Run before startUp(), which may open the playlist window.
void connectCovers(MainWindow *window, CoverStore *covers, SongNotifier *notifier);

// The program: the main window, created with the command line, then the event
// loop until the main window closes.
int runApplication(int argc, char **argv);

} // namespace lumora
