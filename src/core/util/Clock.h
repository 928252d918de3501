#pragma once
#include <QString>

namespace sk {

// Seconds as "m:ss" below an hour and "h:mm:ss" from an hour on. Negative or
// non-finite values count as 0; the fraction is dropped.
QString clock(double seconds);

} // namespace sk
