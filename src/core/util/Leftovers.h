#pragma once
#include <QString>

namespace sk::leftovers {

// The temporary files a program makes beside what it writes (a copy being imported, an export's
// parts, a file being saved) are its own to remove, also after it was killed. While a journal is
// kept, each one is noted there with what it is (device and inode) the moment it is made; the
// journal is locked for as long as the program runs, so a journal nobody holds belongs to a program
// that has ended. Only a file still under a name it was noted with, and still the file noted
// (device, inode and, where the file system keeps it, birth time), is ever removed: never a file of
// the user's, whatever its name looks like.

// Keeps this program's journal in `folder` (made when missing) from now on. Without it (tests of
// the libraries, tools) nothing is noted. Calling it again changes nothing.
void keepJournalIn(const QString& folder);

// Notes a file this program has just made and removes itself once it is done with it (called by
// the path helpers for every temporary file; a file made otherwise can be noted too).
void note(const QString& path);

// A file of this program's own was just renamed over `path`: when `path` is a name this program
// noted (a writer finishing into a name made for it), the file now there is noted as its own too.
// Any other name is left as it is.
void renamedInto(const QString& path);

// Removes what programs that are no longer running left (their noted files, then their journals).
// Returns how many files were removed. Cheap when there is nothing to do.
int clear();

// The program ends: removes what it still has of its own (an import or an export that never got
// to finish) and its journal.
void finish();

// The journal of this program (empty while none is kept).
QString journal();

} // namespace sk::leftovers
