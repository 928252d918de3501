#pragma once
#include <QString>

namespace sk {

// The text of the exception being handled (call inside a catch block): an sk::Error's message,
// another exception's what(), or a general text. Lets a thread turn any failure into a message.
QString currentErrorText();

} // namespace sk
