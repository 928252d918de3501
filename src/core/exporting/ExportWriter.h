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
// The bit rate the export panel estimates sizes with, megabits per second: 10, 6, 5 and 0.256.
double mbps(Format f);
// The estimated size of `seconds` in a format, bytes (length × mbps × 125000).
long long estimatedBytes(Format f, double seconds);

// Refuses a target that is one of the export's own inputs (a recording, clip, cleaned voice,
// music, the project file): throws sk::Error (WriteFailed) naming the file. Paths compare after
// resolving links.
void checkTarget(const QString& target, const QStringList& inputs);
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
