#pragma once
// The four export formats and the writer that turns a programme's sound into a file.
#include "exporting/ExportAudio.h"
#include <QStringList>
#include <optional>

namespace sk::Exporter {

enum class Format { H264, HEVC, HD, Audio };
inline constexpr Format kAllFormats[] = {Format::H264, Format::HEVC, Format::HD, Format::Audio};

QString rawValue(Format f);                          // "1080p", "1080p HEVC", "720p", "Audio"
std::optional<Format> formatFromRaw(const QString& raw); // exact, case-sensitive
Format storedFormat(const QString& raw);             // H264 when missing or unknown
QString detail(Format f);
// The picture encoder's average bit rate for a format, bits per second (0 for sound only).
long long videoBitRate(Format f);
// The sound encoder's bit rate, bits per second.
inline constexpr long long kSoundBitRate = 192'000;
// The export panel's rate for a format, megabits per second: 10, 6, 5 and 0.256. A rough guide
// shown as "≈", not what the encoders write.
double mbps(Format f);
// The estimated size of an export `seconds` long, bytes: seconds × mbps × 125000.
long long estimatedBytes(Format f, double seconds);

// Refuses a target that is one of the export's own inputs (a recording, clip, cleaned voice,
// music, the project file): throws sk::Error (WriteFailed) naming the file. Paths compare after
// resolving links, and a hard link to an input counts as the input.
void checkTarget(const QString& target, const QStringList& inputs);
// What one export writes and what it must never replace.
struct TargetPlan {
    QString target;          // the exported file
    QStringList sideFiles;   // the side files the run may write beside it
    QStringList inputs;      // files the export reads (recordings, music, pictures, the project file)
    QStringList folders;     // session folders: their manifest, recordings, sidecars, project
                             // files and saved versions are never replaced either
};
// Checks every file an export is about to write before anything is done: its folder must exist;
// neither the target nor a side file may be a folder or other special file, one of the inputs
// (also through a link or a hard link), a file of a session folder named in `folders`, or
// another file of the same export. Throws sk::Error (WriteFailed) naming the target and the
// reason; nothing is created.
void checkTargets(const TargetPlan& plan);
// Every existing file inside `folder` that a string of the edit dictionary names (pictures,
// clips and music of books, graphics and camera effects): inputs whatever the row kind.
QStringList referencedFiles(const QJsonObject& doc, const QString& folder);
// The files a programme reads.
QStringList programInputs(const Program& program);

// Writes the "Audio" format: the mix of `inputs` over the programme (or the range, both
// bounds clamped at 0) as AAC stereo 48 kHz in an M4A file. Written under a temporary name
// beside the target and renamed over it at the end; a failure or a cancel leaves an existing
// target as it was. Progress ends with exactly 1 on success.
void writeAudio(const std::vector<MixInput>& inputs, double length, const QString& target,
                std::optional<std::pair<double, double>> range, const std::function<void(double)>& progress,
                std::stop_token stop = {});

} // namespace sk::Exporter
