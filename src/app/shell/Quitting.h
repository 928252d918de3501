#pragma once

class QApplication;

namespace sk {

// Every open project is saved before the program ends, however it is told to: its own Quit, the
// desktop session ending (the session manager's quit, then SIGTERM at logout or shutdown), a
// closed terminal (SIGHUP) or Ctrl+C (SIGINT). A signal saves and then ends the program as a
// quit does, so nothing made since the last autosave is lost.
//
// And the program then ends, whatever it is doing: an alert, a sheet or a dialog that is up goes
// with its window, an export, a transcription or an import under way is stopped (an export's and
// an import's partial files removed). Only a project that could not be saved, at the user's own
// Quit, asks first (as closing its window does).
void saveOnEveryQuit(QApplication& app);

// Runs the program until it is told to end, then closes every window (the work still under way
// in them stops and cleans up) and removes the program's own temporary files. Returns the exit code.
int runUntilQuit(QApplication& app);

// Quit (Ctrl+Q), from any window, sheet or alert.
void quitProgram();

// Saves every open project now (what each quit above does first).
void saveAllProjects();

// At the start: keeps the journal of the program's own temporary files and removes what earlier
// runs that were killed (or whose computer went off) left of theirs.
void clearLeftoversOfEarlierRuns();

} // namespace sk
