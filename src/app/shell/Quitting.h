#pragma once

class QApplication;

namespace sk {

// Every open project is saved before the program ends, however it is told to: its own Quit, the
// desktop session ending (the session manager's quit, then SIGTERM at logout or shutdown), a
// closed terminal (SIGHUP) or Ctrl+C (SIGINT). A signal saves and then ends the program as a
// quit does, so nothing made since the last autosave is lost.
void saveOnEveryQuit(QApplication& app);

// Saves every open project now (what each quit above does first).
void saveAllProjects();

} // namespace sk
