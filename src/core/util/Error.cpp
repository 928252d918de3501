/*
 * Builds the errors for file and media failures, each a code with a text held twice: as UTF-8 for
 * `what()` and as a QString for `message()`. The makers that take a text put a general sentence in
 * place of an empty one.
 */
#include "util/Error.h"

namespace sk {

// The base class is initialised before the members, so `message` is converted before it is moved
// from.
Error::Error(Code code, QString message)
    : std::runtime_error(message.toStdString()), code_(code), message_(std::move(message)) {}

Error Error::corruptFile(const QString& detail)
{
    return Error(Code::CorruptFile, detail.isEmpty()
        ? QStringLiteral("The file couldn’t be opened because it isn’t in the correct format.")
        : detail);
}

Error Error::noSuchFile(const QString& message)
{
    return Error(Code::NoSuchFile, message.isEmpty()
        ? QStringLiteral("The file couldn’t be opened because there is no such file.")
        : message);
}

Error Error::unknown(const QString& detail)
{
    return Error(Code::Unknown, detail.isEmpty()
        ? QStringLiteral("The file couldn’t be opened.")
        : detail);
}

Error Error::unsupported(const QString& detail)
{
    return Error(Code::Unsupported, detail.isEmpty()
        ? QStringLiteral("The operation couldn’t be completed because it isn’t supported.")
        : detail);
}

Error Error::cancelled()
{
    return Error(Code::Cancelled, QStringLiteral("Cancelled."));
}

} // namespace sk
