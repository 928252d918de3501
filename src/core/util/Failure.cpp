/*
 * Rethrows the exception being handled so that the catch clauses can pick its text by type.
 */
#include "util/Failure.h"
#include "util/Error.h"

namespace sk {

QString currentErrorText()
{
    try {
        // Without an exception being handled, this ends the program through std::terminate.
        throw;
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Something went wrong.");
}

} // namespace sk
