#pragma once

class QApplication;

namespace lumora {

// Settings every run of the program shares: title, default font, the Qt
// dialogs' Chinese texts, the program icon.
void configureApplication(QApplication &app);

// The program: the main window, created with the command line, then the event
// loop until the main window closes.
int runApplication(int argc, char **argv);

} // namespace lumora
