#pragma once
#include <QString>
#include <stdexcept>

namespace sk {

// One error type for file and media failures. The codes keep the meanings the document
// system and the editor rely on; `message()` is what an alert shows.
class Error : public std::runtime_error {
public:
    enum class Code {
        CorruptFile,    // a file that is not ours or lacks what we need
        NoSuchFile,     // nothing usable where something was expected
        Unknown,        // a reader that failed without saying why
        Unsupported,    // the operation is not available here
        ParseError,     // the JSON parser's own error
        WriteFailed,    // a file could not be written
        Cancelled,      // the user cancelled; callers stay silent
        Media,          // an FFmpeg failure, with its text
    };

    Error(Code code, QString message);

    Code code() const { return code_; }
    const QString& message() const { return message_; }

    static Error corruptFile(const QString& detail = {});
    static Error noSuchFile(const QString& message = {});
    static Error unknown(const QString& detail = {});
    static Error unsupported(const QString& detail = {});
    static Error cancelled();

private:
    Code code_;
    QString message_;
};

} // namespace sk
