/*
 * Describes the editor's keyboard shortcuts as fixed data and answers questions about them for a
 * list and a drawn keyboard; it does not handle key presses. One table holds the rows, and the
 * other functions filter it by category, by query or by key and modifiers. on() answers with
 * positions in that table, and hint() passes them on, so they are meaningful only together with
 * all(). Categories, keys and modifiers are tied together by their text alone, so a spelling has
 * to agree wherever it is used.
 */
#include "commands/Shortcuts.h"

namespace sk::shortcuts {

namespace {
const QString kCtrl = QStringLiteral("Ctrl"), kAlt = QStringLiteral("Alt"), kShift = QStringLiteral("Shift");
}

// Modifiers are joined with plus signs and alternative keys with spaces: Ctrl with the keys "="
// and "-" reads "Ctrl+= -".
QString Shortcut::label() const
{
    QString m = mods.join(QLatin1Char('+'));
    if (!m.isEmpty()) m += QLatin1Char('+');
    return m + keys.join(QLatin1Char(' '));
}

const QList<Category>& cats()
{
    static const QList<Category> c{{QStringLiteral("Play"), QColor::fromRgbF(0.42f, 0.64f, 1.0f)},
                                   {QStringLiteral("Edit"), QColor::fromRgbF(0.66f, 0.55f, 1.0f)},
                                   {QStringLiteral("Tools"), QColor::fromRgbF(0.95f, 0.63f, 0.05f)},
                                   {QStringLiteral("View"), QColor::fromRgbF(0.24f, 0.84f, 0.75f)}};
    return c;
}

QColor colour(const QString& cat)
{
    for (const Category& c : cats())
        if (c.name == cat) return c.colour;
    // A grey for a name that is not among the categories.
    return QColor(142, 142, 147);
}

const QList<Shortcut>& all()
{
    // These must equal the names in cats(). A row with another category would be missing from
    // groups() and get the grey from colour().
    const QString P = QStringLiteral("Play"), E = QStringLiteral("Edit"), T = QStringLiteral("Tools"), V = QStringLiteral("View");
    // Keys are written as keyboardRows() names them, because on() compares whole strings. A row
    // with several keys is found under each of them.
    static const QList<Shortcut> rows{
        {P, {}, {"Space"}, "Play or pause"},
        {P, {}, {"L"}, "Play; again for 2× 4× 8×"},
        {P, {}, {"J"}, "Play backwards; again for faster"},
        {P, {}, {"K"}, "Stop"},
        {P, {}, {"←", "→"}, "One frame back / forward"},
        {P, {kShift}, {"←", "→"}, "One second back / forward"},
        {P, {}, {"↑", "↓"}, "Previous / next cut; in Preview, intro / title / outro"},
        {P, {}, {"Home", "End"}, "Start / end"},
        {E, {}, {"1", "2", "3", "4"}, "Cut to that person from here"},
        {E, {}, {"0"}, "Cut to everyone"},
        {E, {}, {"S"}, "Split the shot at the playhead"},
        {E, {}, {"I"}, "Mark in (in Preview: a clip to export)"},
        {E, {}, {"O"}, "Mark out"},
        {E, {}, {"Backspace"}, "Cut the marked range, or delete the selected graphic"},
        {E, {}, {"F"}, "Reframe a camera (again: the next one)"},
        {E, {kAlt}, {"X"}, "Clear the in and out marks"},
        {E, {}, {"Esc"}, "Done / clear marks"},
        {E, {kCtrl}, {"Z"}, "Undo"},
        {E, {kCtrl, kShift}, {"Z"}, "Redo"},
        {T, {}, {"V"}, "Select"},
        {T, {}, {"B"}, "Blade: click a shot to split it"},
        {T, {}, {"R"}, "Range: drag to mark"},
        {T, {}, {"T"}, "Add a callout"},
        {T, {}, {"N"}, "Add a name title"},
        {T, {kCtrl}, {"K"}, "Search every action (again to close)"},
        {T, {kCtrl}, {"F"}, "Search every action"},
        {T, {kCtrl}, {"E"}, "Export"},
        {T, {kCtrl, kShift}, {"O"}, "New project from a session folder"},
        {V, {}, {"Tab"}, "Hide / show the side panels"},
        {V, {kShift}, {"Tab"}, "Only the picture"},
        {V, {kCtrl}, {"1", "2", "3", "4", "5", "6"}, "Open a panel of the left rail: Media … Smart"},
        {V, {kCtrl}, {"I"}, "Show / hide the inspector"},
        {V, {}, {"=", "-"}, "Zoom the timeline (also pinch, Alt-scroll)"},
        {V, {kCtrl}, {"=", "-"}, "Zoom the timeline"},
        {V, {}, {"Z"}, "Close up around the playhead"},
        {V, {kShift}, {"Z"}, "Fit the whole episode"},
        {V, {kAlt}, {"←", "→"}, "Previous / next graphic, chapter or shot"},
        {V, {kShift}, {"/"}, "This map (?)"},
    };
    return rows;
}

// The order in which modString() writes modifiers, and also the full list of what modifierOf()
// accepts.
const QStringList& modifierOrder()
{
    static const QStringList o{kCtrl, kAlt, kShift};
    return o;
}

QString modString(const QSet<QString>& mods)
{
    QStringList out;
    // A set has no order of its own, so the fixed list is walked instead: Shift and Ctrl in either
    // order give "Ctrl+Shift".
    for (const QString& m : modifierOrder())
        if (mods.contains(m)) out << m;
    return out.join(QLatin1Char('+'));
}

std::optional<QString> modifierOf(const QString& key)
{
    // The right-hand keys are named "Shift " and "Ctrl " with a trailing space; trimming makes
    // them the same modifier as the left ones.
    const QString k = key.trimmed();
    if (modifierOrder().contains(k)) return k;
    return std::nullopt;
}

QList<int> on(const QString& key, const QSet<QString>& mods, const std::optional<QString>& only)
{
    QList<int> out;
    const QList<Shortcut>& rows = all();
    for (int i = 0; i < rows.size(); ++i) {
        const Shortcut& s = rows[i];
        // The modifiers must match exactly. "Z" with Ctrl finds Undo but not Redo, which also
        // needs Shift, and "Z" alone finds neither.
        if (QSet<QString>(s.mods.begin(), s.mods.end()) != mods) continue;
        if (only && s.cat != *only) continue;
        if (s.keys.contains(key)) out << i;
    }
    return out;
}

// Looks in the description and in the written label, so "ctrl+shift" finds Redo through its keys.
bool matches(const Shortcut& s, const QString& query)
{
    if (query.isEmpty()) return true;
    return s.what.contains(query, Qt::CaseInsensitive) || s.label().contains(query, Qt::CaseInsensitive);
}

QList<std::pair<QString, QList<std::pair<QString, QString>>>> groups()
{
    QList<std::pair<QString, QList<std::pair<QString, QString>>>> out;
    // Follows the order of cats(), and keeps the order of all() within each group.
    for (const Category& c : cats()) {
        QList<std::pair<QString, QString>> rows;
        for (const Shortcut& s : all())
            if (s.cat == c.name) rows << std::pair{s.label(), s.what};
        out << std::pair{c.name, rows};
    }
    return out;
}

// Each pair is a key and its width in units of a letter key; an empty name is a gap. The widths of
// the five lower rows each add up to 15.75 and those of the top row to 14.75, so a changed key
// width needs a matching change in its row.
const QList<QList<std::pair<QString, double>>>& keyboardRows()
{
    static const QList<QList<std::pair<QString, double>>> rows = [] {
        QList<QList<std::pair<QString, double>>> r(6);
        r[0] << std::pair{QStringLiteral("Esc"), 1.5};
        for (int i = 1; i <= 12; ++i) r[0] << std::pair{QStringLiteral("F%1").arg(i), 1.0};
        r[0] << std::pair{QString(), 0.25} << std::pair{QStringLiteral("Home"), 1.0};
        r[1] << std::pair{QStringLiteral("`"), 1.0};
        for (const char* k : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "="}) r[1] << std::pair{QString::fromLatin1(k), 1.0};
        r[1] << std::pair{QStringLiteral("Backspace"), 1.5} << std::pair{QString(), 0.25} << std::pair{QStringLiteral("End"), 1.0};
        r[2] << std::pair{QStringLiteral("Tab"), 1.5};
        for (const char* k : {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]", "\\"}) r[2] << std::pair{QString::fromLatin1(k), 1.0};
        r[2] << std::pair{QString(), 1.25};
        r[3] << std::pair{QStringLiteral("Caps"), 1.8};
        for (const char* k : {"A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'"}) r[3] << std::pair{QString::fromLatin1(k), 1.0};
        r[3] << std::pair{QStringLiteral("Return"), 1.7} << std::pair{QString(), 1.25};
        r[4] << std::pair{QStringLiteral("Shift"), 2.3};
        for (const char* k : {"Z", "X", "C", "V", "B", "N", "M", ",", ".", "/"}) r[4] << std::pair{QString::fromLatin1(k), 1.0};
        // The trailing space gives the right-hand key a name different from the left one's.
        r[4] << std::pair{QStringLiteral("Shift "), 2.2} << std::pair{QString(), 0.25} << std::pair{QStringLiteral("↑"), 1.0};
        r[5] << std::pair{QStringLiteral("Ctrl"), 1.4} << std::pair{QStringLiteral("Super"), 1.2} << std::pair{QStringLiteral("Alt"), 1.2}
             << std::pair{QStringLiteral("Space"), 5.6} << std::pair{QStringLiteral("AltGr"), 1.2} << std::pair{QStringLiteral("Ctrl "), 1.4}
             << std::pair{QString(), 0.75} << std::pair{QStringLiteral("←"), 1.0} << std::pair{QStringLiteral("↓"), 1.0}
             << std::pair{QStringLiteral("→"), 1.0};
        return r;
    }();
    return rows;
}

// A key comes before the modifiers, and a modifier key before the lookup. When shortcuts are found
// the text stays empty and only their rows are returned; "Q" with Ctrl has none and gives "Ctrl+Q:
// nothing here".
Hint hint(const std::optional<QString>& key, const QSet<QString>& mods, const std::optional<QString>& only)
{
    if (key) {
        if (const auto m = modifierOf(*key)) return {QStringLiteral("Click ") + *m + QStringLiteral(" to see what it adds to each key")};
        const QList<int> rows = on(*key, mods, only);
        if (!rows.isEmpty()) return {QString(), rows};
        const QString m = modString(mods);
        return {(m.isEmpty() ? QString() : m + QLatin1Char('+')) + *key + QStringLiteral(": nothing here"), {}, Hint::Tone::Tertiary};
    }
    if (!mods.isEmpty()) return {QStringLiteral("Showing ") + modString(mods) + QStringLiteral(" shortcuts · click again to let go")};
    return {QStringLiteral("Point at a key to see what it does · click Ctrl, Alt or Shift to see their shortcuts")};
}

} // namespace sk::shortcuts
