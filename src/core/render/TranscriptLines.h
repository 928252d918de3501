#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace sk { class Edit; }

// The one grouping of a transcript's timed words into lines, shared by the captions, the script
// panel, the caption file and the language-model analyses.
namespace sk::Titles {

// One timed word, in source seconds.
struct Word {
    double t0 = 0, t1 = 0;
    QString w;
    friend bool operator==(const Word&, const Word&) = default;
};

// Words of one person that belong together: at least one word; `t1` is the latest end.
struct Line {
    double t0 = 0, t1 = 0;
    QList<Word> words;
    friend bool operator==(const Line&, const Line&) = default;
};

struct TextLine {
    double t0 = 0, t1 = 0;
    QString text;
    friend bool operator==(const TextLine&, const TextLine&) = default;
};

// A word row read leniently: "t0" (0 when missing), "t1" ("t0" when missing, 0 when not a
// number), "w" (empty when missing). Non-finite times count as missing.
Word word(const QJsonObject& row);

// The "words" dictionary (person id → list of word rows) grouped into lines, ordered by start.
// A person's value counts only when it is a list of dictionaries. Within a person, rows are
// taken in order of "t0"; a word starts a new line after a gap of more than 0.9 s, when the line
// holds 16 words, or after a gap of more than 0.3 s following a word that ends a sentence.
QList<Line> wordLines(const QJsonObject& words);

// The lines with their words joined by blanks, without blanks before , . ! ?
QList<TextLine> lines(const QJsonObject& words);

// The text of one line, as `lines` writes it.
QString text(const Line& line);

// Whether the programme plays some of a word (its source range [t0, t1]): the first played
// moment at or after its start (`Edit::playable`) lies before its end; a word without length
// plays when its instant is kept. The same test as a filler's that is still played.
bool plays(const Edit& edit, const Word& word);

// A line as the programme plays it: only the words the kept pieces play (`plays`), its
// start and end those of the words left; none when every word is cut. The captions, the caption
// file and the canvas show lines through this, so a word cut from the sound (a filler) is cut
// from the caption too.
std::optional<Line> played(const Line& line, const Edit& edit);
// Every line as played, dropping those wholly cut; ordered by start.
QList<Line> played(const QList<Line>& lines, const Edit& edit);

} // namespace sk::Titles
