#pragma once
#include <QString>
#include <functional>

namespace sk::test {

// A folder of generated media made once per build tree and shared by every test process that
// asks for it by the same name: each gtest case runs in a process of its own, and remaking the
// same recordings in each would cost more than the cases themselves.
//
// The first process to ask makes the folder under a lock (`make` writes into the folder it is
// handed and returns whether it succeeded), in a folder of its own that is renamed into place only
// once complete; the others wait on the lock and find it made. The folder belongs to the source
// file that makes it (`source`, normally __FILE__): a change to that file makes it anew. Treat it
// as read-only: a test that changes a file copies it into its own temporary folder first. A folder
// whose files no longer hold what was made (a fault wrote into one) is made anew.
// Returns the folder, or an empty string (after a test failure) when it could not be made.
QString madeOnce(const QString& name, const char* source, const std::function<bool(const QString& dir)>& make);

} // namespace sk::test
