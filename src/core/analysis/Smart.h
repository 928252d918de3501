#pragma once
#include "analysis/LanguageModel.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

namespace sk {

// The analyses that read the transcript and ask the language model: chapter titles, the
// episode's title and description, and highlight moments for short clips.
namespace Smart {

// A run of transcript lines that the requests work on; times are source seconds.
struct Block {
    double t0 = 0;
    double t1 = 0;
    QString text;   // one line per transcript line: "<name>: <text>"
    bool operator==(const Block&) const = default;
};

struct Chapter {
    double s = 0;
    QString title;
    bool operator==(const Chapter&) const = default;
};

struct Highlight {
    double t0 = 0;
    double t1 = 0;
    QString why;
    bool operator==(const Highlight&) const = default;
};

// One person's transcript line.
struct Line {
    QString pid;
    double t0 = 0;
    double t1 = 0;
    QString text;
};

struct TitleAndDescription {
    QString title;
    QString description;
};

// Groups lines (in the order given) into blocks of about `target` seconds that end only at a
// sentence end. Ids missing from `names` show as "?".
QList<Block> blocks(const QList<Line>& lines, const QHash<QString, QString>& names, double target);

// The numbered lines of a reply ("3 | text", "[3] text", "3. text", "3) text" …).
QList<QPair<qint64, QString>> numbered(const QString& text);

// None when the model can be used, else the text to show.
std::optional<QString> unavailableReason(LanguageModel& model);

// One request; throws sk::Error when the model can't be used or the request fails.
QString ask(LanguageModel& model, const QString& instructions, const QString& prompt);

using Progress = std::function<void(double)>;

// One request per block, in order; a failed request fails the whole call.
QList<Chapter> chapters(LanguageModel& model, const QList<Block>& blocks, const Progress& progress);

TitleAndDescription titleAndDescription(LanguageModel& model, const QList<Chapter>& chapters,
                                        const QString& opening);

QList<Highlight> highlights(LanguageModel& model, const QList<Block>& blocks, int count);

// The first `n` characters of `text` as a reader counts them (a letter with its accents,
// an emoji), so a cut never splits one.
QString leftCharacters(const QString& text, qsizetype n);

} // namespace Smart

} // namespace sk
