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

// What a model's reply may set, at most: the lengths the requests ask for (a chapter title of
// 2 to 6 words, an episode title under 70 characters, a reason under 12 words), with room for
// a description of two sentences. A longer reply is cut on a character boundary and the rest
// dropped, so a runaway reply can never become a title of millions of characters.
constexpr qsizetype kChapterTitleWords = 6;
constexpr qsizetype kChapterTitleCharacters = 70;
constexpr qsizetype kEpisodeTitleCharacters = 70;
constexpr qsizetype kDescriptionCharacters = 500;
constexpr qsizetype kHighlightWhyWords = 12;
constexpr qsizetype kHighlightWhyCharacters = 120;

// `text` cut to at most `characters` characters and (when `words` is above 0) `words` words,
// white space at both ends removed.
QString boundedReply(const QString& text, qsizetype characters, qsizetype words = 0);

} // namespace Smart

} // namespace sk
