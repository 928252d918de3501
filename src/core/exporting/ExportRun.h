#pragma once
// The export run without its window: clean the voices, build the programme, write the file in
// the chosen format, then the side files. Progress runs 0…1 over the phases ("Applying camera
// effects" is the caller's: 0…0.1, "Cleaning up voices" 0…0.4, "Mixing"/"Rendering"
// 0.4…1); a stop request ends the run with Error::cancelled().
#include "exporting/ExportWriter.h"
#include "exporting/SideFiles.h"
#include <QDir>

namespace sk::Exporter {

// Renders every source's voice through the clean-up chain with the person's settings and
// gain into a fresh temporary file ("sy-voice-<id>-<uuid>.m4a" in `dir`). Sources without
// sound get no file. Progress (i + f) ÷ n. When it throws, the files it made are removed.
QMap<QString, QString> cleanVoices(const Edit& edit, const std::vector<Source>& sources,
                                   const std::vector<Speakers::Voice>* voices, const QString& dir,
                                   const std::function<void(double)>& progress, std::stop_token stop = {});

struct RunRequest {
    Edit edit;
    std::vector<Source> sources;
    std::optional<std::vector<Speakers::Voice>> voices;
    Options options;          // folder, assets, captions, words, builders (`cleaned` is filled here)
    Format format = Format::H264;
    QString target;
    std::optional<Range> range;
    QString projectFile;      // refused as a target too
    bool srt = true, chapters = true, thumbnail = true;
    // The thumbnail's picture; when empty, the edit's title card (none without a "title" entry).
    ThumbnailFn drawThumbnail;
    QString tempDir = QDir::tempPath();
};

struct RunResult {
    QString file;
    QStringList sideFiles;
    // The stretches of the recordings that could not be read and were skipped (silence, or the
    // last good picture), one line each naming the file and the time; empty for a whole export.
    QStringList unread;
};

using PhaseFn = std::function<void(const QString& phase)>;

// Runs an export. The target and the side files are checked first (checkTargets: an input, a
// file of the session folder, a folder or a clash between them is refused before anything is
// done); the file is written under a unique temporary name and renamed at the end, so a failed
// or cancelled run leaves an existing file as it was. Every failure names the target. Cleaned voices are removed in
// every outcome. Side files that cannot be written are skipped. A recording that changes on disk
// while the run reads it (replaced, cut, written to) stops the run, naming the file and the
// programme time; damage found in the recordings before or while they are read is skipped the
// way a player skips it and listed in `unread`.
RunResult run(const RunRequest& request, const std::function<void(double)>& progress, const PhaseFn& phase = {},
              std::stop_token stop = {});

// Writes a movie format: pictures from the compositor at 30 frames a second and the mix,
// muxed into MP4 with the index at the front. Throws sk::Error.
void writeMovie(const Program& program, const std::vector<MixInput>& inputs, Format format, const QString& target,
                std::optional<Range> range, const std::function<void(double)>& progress, std::stop_token stop = {});

} // namespace sk::Exporter
