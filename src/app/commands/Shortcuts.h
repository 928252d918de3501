#pragma once
// The keyboard reference's table: every editor shortcut by category, the drawn PC keyboard's
// rows, and what the map lights for a key. Documentation only: the keys themselves are the
// editor's key dispatcher's.
#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace sk::shortcuts {

struct Shortcut {
    QString cat;       // "Play", "Edit", "Tools" or "View"
    QStringList mods;  // held modifiers in the order Ctrl, Alt, Shift
    QStringList keys;  // alternatives ("←", "→")
    QString what;
    // The label as the list shows it: the modifiers and the keys ("Ctrl+1 2 3 4 5 6").
    QString label() const;
};

struct Category {
    QString name;
    QColor colour;
};

const QList<Category>& cats();
QColor colour(const QString& cat);   // grey for a name that is no category
const QList<Shortcut>& all();
// The modifiers the map can hold, in their fixed order.
const QStringList& modifierOrder();
// The modifiers of a set in their fixed order, joined with "+" ("Alt+Ctrl" never: "Ctrl+Alt").
QString modString(const QSet<QString>& mods);
// Whether a drawn key (its label trimmed) is a modifier the map can hold.
std::optional<QString> modifierOf(const QString& key);

// The rows whose modifiers are exactly `mods`, of the category `only` when set, that hold `key`.
QList<int> on(const QString& key, const QSet<QString>& mods, const std::optional<QString>& only);
// Whether a row passes the search (its description or its label holds the query, any case).
bool matches(const Shortcut& s, const QString& query);
// (category, [(label, description)]) per category, in order; read by the settings window.
QList<std::pair<QString, QList<std::pair<QString, QString>>>> groups();

// The drawn keyboard: six rows of (label, width in key units); an empty label is a gap. The
// right-hand modifiers end in a space so that they differ from the left-hand ones.
const QList<QList<std::pair<QString, double>>>& keyboardRows();
constexpr double kKeyboardUnits = 15.75;

// The hint line for the key pointed at (none: no key) with these modifiers latched.
struct Hint {
    QString text;                 // the plain text, when the line is text
    QList<int> rows;              // or the rows that the key does
    enum class Tone { Secondary, Tertiary } tone = Tone::Secondary;
};
Hint hint(const std::optional<QString>& key, const QSet<QString>& mods, const std::optional<QString>& only);

} // namespace sk::shortcuts
