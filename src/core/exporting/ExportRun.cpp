#include "exporting/ExportRun.h"
#include "project/Versions.h"
#include "analysis/Smart.h"
#include "analysis/Voice.h"
#include "exporting/Exporter.h"
#include "media/Damage.h"
#include "media/Probe.h"
#include "render/Books.h"
#include "render/TitleCard.h"
#include "util/Leftovers.h"
#include "util/Error.h"
#include "util/Workers.h"
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace sk::Exporter {

namespace {
// Removes the files it holds when it goes out of scope.
struct TempFiles {
    QStringList paths;
    ~TempFiles()
    {
        for (const QString& p : paths) QFile::remove(p);
    }
};
} // namespace

QMap<QString, QString> cleanVoices(const Edit& edit, const std::vector<Source>& sources,
                                   const std::vector<Speakers::Voice>* voices, const QString& dir,
                                   const std::function<void(double)>& progress, std::stop_token stop)
{
    QMap<QString, QString> out;
    TempFiles made;
    const double n = double(std::max<size_t>(sources.size(), 1));
    const QJsonObject audio = objectOr(edit.doc, QStringLiteral("audio"));
    for (size_t i = 0; i < sources.size(); ++i) {
        const Source& s = sources[i];
        if (stop.stop_requested()) throw Error::cancelled();
        const SoundLine line = soundLine(s);
        if (line.file ? !QFileInfo(*line.file).isFile() || !media::probe(*line.file).hasAudio()
                      : line.joined.segments.empty())
            continue;
        const Voice::Settings settings(objectOr(audio, s.id));
        const QString to = QDir(dir).filePath(QStringLiteral("sy-voice-%1-%2.m4a")
                                                  .arg(s.id, QUuid::createUuid().toString(QUuid::WithoutBraces)));
        std::optional<std::vector<bool>> gate;
        if (voices)
            for (const Speakers::Voice& v : *voices)
                if (v.id == s.id) { gate = Voice::gateMask(v.loud); break; }
        made.paths << to;
        const QString pid = s.id;
        const Voice::GainFn gain = [&edit, pid](double t) { return edit.gain(pid, t); };
        const auto step = [&](double f) { if (progress) progress((double(i) + f) / n); };
        if (line.file) {
            Voice::render(*line.file, s.offset, settings, gate, to, gain, step, stop);
        } else {
            // Parts joined on the recording's timeline, read as one stream.
            TrackSound sound(line.joined, line.length);
            Voice::render([&](std::vector<float>& buf) { return sound.read(buf); }, line.length, s.offset, settings,
                          gate, to, gain, step, stop);
        }
        leftovers::note(to); // the program's own, also if it is killed before it removes it
        out.insert(s.id, to);
    }
    made.paths.clear(); // handed to the caller
    return out;
}

namespace {

// A recording that went missing since it was loaded (deleted, its folder renamed) would leave
// its person out of the episode without a word: the run stops before anything is written.
void refuseMissingRecordings(const std::vector<Source>& sources)
{
    QStringList missing;
    for (const Source& s : sources)
        for (const QString& file : s.files())
            if (!QFileInfo(file).isFile() && !missing.contains(QFileInfo(file).fileName())) missing << QFileInfo(file).fileName();
    if (missing.isEmpty()) return;
    for (QString& name : missing) name = QStringLiteral("“%1”").arg(name);
    throw Error(Error::Code::NoSuchFile,
                (missing.size() == 1 ? QStringLiteral("The recording %1 is missing, so nothing was exported. Put it back")
                                     : QStringLiteral("The recordings %1 are missing, so nothing was exported. Put them back"))
                        .arg(missing.join(QStringLiteral(", ")))
                    + QStringLiteral(" in the session folder, or reopen the project, and export again."));
}

// The earliest programme file time at which media time [from, to] of `path` plays, if any of it
// plays at all.
std::optional<double> programmeTime(const Program& program, const QString& path, double from, double to)
{
    std::optional<double> best;
    for (const Track& tr : program.tracks)
        for (const Segment& s : tr.segments) {
            if (QFileInfo(tr.fileOf(s)).absoluteFilePath() != path || !(s.rate > 0) || !(s.len > 0)) continue;
            const double m0 = std::max(from, s.media), m1 = std::min(to, s.media + s.len * s.rate);
            if (m1 < m0 || (m1 == m0 && m0 >= s.media + s.len * s.rate)) continue;
            const double t = s.at + (m0 - s.media) / s.rate;
            if (!best || t < *best) best = t;
        }
    return best;
}

// Whether the programme plays any of `path`.
bool placed(const Program& program, const QString& path)
{
    for (const Track& tr : program.tracks)
        for (const Segment& s : tr.segments)
            if (QFileInfo(tr.fileOf(s)).absoluteFilePath() == path) return true;
    return false;
}

// One line of the export's report for a damaged stretch.
QString unreadLine(const media::damage::Entry& e, const Program& program)
{
    using media::damage::Stream;
    const QString what = e.stream == Stream::Picture ? QStringLiteral("its picture")
        : e.stream == Stream::Sound ? QStringLiteral("its sound") : QStringLiteral("damaged");
    QString line = QStringLiteral("“%1”: %2").arg(QFileInfo(e.path).fileName(), what);
    if (!std::isfinite(e.at)) return line;
    line += e.until > e.at + 0.01 ? QStringLiteral(" from %1 s to %2 s").arg(e.at, 0, 'f', 2).arg(e.until, 0, 'f', 2)
                                  : QStringLiteral(" at %1 s").arg(e.at, 0, 'f', 2);
    if (const auto t = programmeTime(program, e.path, e.at, std::max(e.at, e.until)))
        line += QStringLiteral(" (%1 of the export)").arg(media::damage::clock(*t));
    return line;
}

} // namespace

RunResult run(const RunRequest& rq, const std::function<void(double)>& progress, const PhaseFn& phase,
              std::stop_token stop)
{
    // Whatever the outcome, what the run's decoders, encoders and frames took goes back.
    const GiveBackMemory giveBack;
    const auto report = [&](double x) { if (progress) progress(std::clamp(x, 0.0, 1.0)); };
    const auto say = [&](const QString& p) { if (phase) phase(p); };

    // Neither the target nor a side file may replace anything the export reads, a file of the
    // session folder, a folder, or each other; all is checked before anything is written.
    ThumbnailFn draw = rq.drawThumbnail;
    const QJsonValue title = rq.edit.doc.value(QStringLiteral("title"));
    if (!draw && title.isObject()) {
        // The episode's title card over its background, as it plays for six seconds.
        draw = [&](QSize size) {
            const Titles::Background bg = Titles::titleBackground(title.toObject(), rq.options.folder, rq.options.assets);
            return Titles::thumbnail(Titles::Book{QStringLiteral("title"), 6.0, bg.video, title.toObject(), bg.image}, size);
        };
    }
    const SideFilePaths side = sideFilePaths(rq.target);
    const bool writeSrt = rq.srt && !rq.options.words.isEmpty();
    const bool writeChapters = rq.chapters && !rq.range && !rq.edit.chapters().isEmpty();
    const bool writeThumb = rq.thumbnail && rq.format != Format::Audio && draw;
    TargetPlan plan;
    plan.target = rq.target;
    if (writeSrt) plan.sideFiles << side.srt;
    if (writeChapters) plan.sideFiles << side.chapters;
    if (writeThumb) plan.sideFiles << side.thumbnail;
    plan.inputs << rq.projectFile;
    for (const Source& s : rq.sources) plan.inputs << s.files();
    if (rq.options.folder) {
        for (const Music& m : rq.edit.music())
            if (m.path) plan.inputs << QDir(*rq.options.folder).filePath(*m.path);
        plan.inputs << referencedFiles(rq.edit.doc, *rq.options.folder);
        plan.folders << *rq.options.folder;
    }
    if (!rq.projectFile.isEmpty()) plan.folders << Versions::sessionFolder(rq.projectFile);
    checkTargets(plan);
    refuseMissingRecordings(rq.sources);

    // The recordings as they are now: one that changes while it is read stops the run. Damage
    // inside them, found by a look at each now or met while reading, goes into the report.
    QStringList recordings;
    for (const Source& s : rq.sources)
        for (const QString& f : s.files())
            if (!recordings.contains(f)) recordings << f;
    const long long damageMark = media::damage::mark();
    std::vector<media::damage::Identity> identities;
    for (const QString& f : recordings) identities.push_back(media::damage::identity(f));
    for (const QString& f : recordings) media::checkReadable(f);
    double exportedFrom = 0, exportedLength = 0;
    const auto unchanged = [&](double fraction) {
        for (size_t i = 0; i < recordings.size(); ++i) {
            if (media::damage::unchanged(recordings[i], identities[i])) continue;
            const double at = exportedFrom + std::clamp(fraction, 0.0, 1.0) * exportedLength;
            throw Error(Error::Code::Media,
                        QStringLiteral("“%1” wasn’t exported: the recording “%2” changed on disk while it was being read, "
                                       "at %3 of the export. Export again once the recording is whole.")
                            .arg(QFileInfo(rq.target).fileName(), QFileInfo(recordings[i]).fileName(),
                                 media::damage::clock(at)));
        }
    };

    say(QStringLiteral("Cleaning up voices"));
    TempFiles cleanedFiles;
    Options options = rq.options;
    options.cleaned = cleanVoices(rq.edit, rq.sources, rq.voices ? &*rq.voices : nullptr, rq.tempDir,
                                  [&](double p) { report(p * 0.4); }, stop);
    cleanedFiles.paths = options.cleaned.values();
    if (stop.stop_requested()) throw Error::cancelled();

    say(rq.format == Format::Audio ? QStringLiteral("Mixing") : QStringLiteral("Rendering"));
    const Program program = build(rq.edit, rq.sources, options);
    plan.inputs << programInputs(program) << options.cleaned.values();
    checkTargets(plan);
    exportedFrom = rq.range ? std::max(rq.range->first, 0.0) : 0.0;
    exportedLength = rq.range ? std::clamp(rq.range->second, exportedFrom, program.length) - exportedFrom : program.length;
    unchanged(0);
    std::optional<Speakers::Frames> frames;
    if (rq.voices) frames = speechFrames(rq.edit, *rq.voices);
    const std::vector<MixInput> mix = mixInputs(program, rq.edit, options.cleaned, frames ? &*frames : nullptr);
    const auto writing = [&](double p) {
        // Checked with every frame written, so the time named is where the change was met (the
        // last report comes once the file is in place).
        if (p < 1) unchanged(p);
        report(0.4 + std::min(p, 1.0) * 0.6);
    };
    try {
        if (rq.format == Format::Audio) writeAudio(mix, program.length, rq.target, rq.range, writing, stop);
        else writeMovie(program, mix, rq.format, rq.target, rq.range, writing, stop);
    } catch (const Error& e) {
        // Every failure names the file it was writing ("No space left on device" alone says
        // nothing about where).
        const QString name = QFileInfo(rq.target).fileName();
        if (e.code() == Error::Code::Cancelled || e.message().contains(name)) throw;
        throw Error(e.code(), QStringLiteral("Couldn’t write “%1”: %2").arg(name, e.message()));
    }
    report(1);

    RunResult result{rq.target, {}, {}};
    // Damage in a part of a recording the export does not play (read whole to clean its voice,
    // or looked at as a whole) is left out.
    // A stretch the look found is left out where the picture or the sound names it already.
    const std::vector<media::damage::Entry> found = media::damage::stretches(media::damage::since(damageMark, recordings));
    for (const media::damage::Entry& e : found) {
        if (std::isfinite(e.at) && placed(program, e.path) && !programmeTime(program, e.path, e.at, std::max(e.at, e.until)))
            continue;
        const bool named = e.stream == media::damage::Stream::File
            && std::any_of(found.begin(), found.end(), [&](const media::damage::Entry& o) {
                   return o.stream != media::damage::Stream::File && o.path == e.path && std::isfinite(o.at)
                       && std::isfinite(e.at) && o.at <= std::max(e.at, e.until) && e.at <= std::max(o.at, o.until);
               });
        if (!named) result.unread << unreadLine(e, program);
    }
    const auto attempt = [&](const QString& path, const std::function<void()>& write) {
        try {
            write();
            result.sideFiles << path;
        } catch (const Error&) {
            // A side file that cannot be written is skipped; the export itself succeeded.
        }
    };
    if (writeSrt)
        attempt(side.srt, [&] { writeText(side.srt, srt(rq.edit, rq.options.words, program.main0, rq.range)); });
    if (writeChapters)
        attempt(side.chapters, [&] { writeText(side.chapters, chaptersText(rq.edit, program.main0)); });
    if (writeThumb)
        attempt(side.thumbnail, [&] { writeThumbnail(side.thumbnail, draw); });
    return result;
}

} // namespace sk::Exporter
