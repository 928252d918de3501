#pragma once
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace sk {

// The user's settings: one typed store over a JSON settings file (kept typed, so a Boolean stays
// a Boolean and an integer an integer across launches). Nothing registers defaults: every reader
// below supplies its own, and a stored value of the wrong type reads as that default. Every
// write goes to disk at once, whole and in one step (a failed write leaves the old file), and
// announces the key through `changed`, so every window follows. A write reads the file again
// first and puts only the keys changed here over it, so what another hand put there since (an
// edit by hand while the program runs, another Skeinly) is kept. A settings file that is a link
// is written through to the file it leads to.
//
// Nothing the user wrote is thrown away: a file that does not read as it stands (a typing
// mistake made by hand) is moved aside as a dated copy, and every setting that still reads is
// kept. Only a regular file is read. What the user should know about (a file moved aside,
// settings that cannot be saved) is said once, through `noticed` and takeNotices().
class Settings : public QObject {
    Q_OBJECT
public:
    // A store over one settings file (created on the first write).
    explicit Settings(const QString& file, QObject* parent = nullptr);
    ~Settings() override;

    // The program's store. `useFile` points it at another file (tests, a clean start); windows
    // already listening keep listening, since the object stays the same.
    static Settings& shared();
    static void useFile(const QString& file);
    static QString defaultFile();

    QString file() const;

    // Raw access: an invalid QVariant when the key is absent.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Changes one key from the value the file holds at this moment, in the same turn as the
    // write: for a value that several programs add to (the recent projects), where writing this
    // program's copy whole would take out what another put in meanwhile, or put back what the
    // user took out by hand. `change` returns the new value (invalid to remove the key).
    void update(const QString& key, const std::function<QVariant(const QVariant&)>& change);

    // Reading rules shared by the typed readers; each takes the raw stored value.
    static std::optional<bool> asBool(const QVariant& v);
    static std::optional<long long> asInt(const QVariant& v);   // integral numbers only
    static std::optional<double> asDouble(const QVariant& v);   // finite numbers only
    static std::optional<QString> asString(const QVariant& v);

    // Typed readers, each with its documented default.
    enum class Scheme { Dark, Light, System };
    QString appearance() const;         // "appearance", "dark"
    Scheme scheme() const;              // "light" → light, "system" → system, else dark
    double uiScaleRaw() const;          // "uiScale" read directly: absent → 0 (unset)
    double uiScale() const;             // the scale size readers use: 0 counts as 1.0
    bool glass() const;                 // "glass", true
    int shade() const;                  // "shade", 2, clamped to 0…4
    bool keyHints() const;              // "keyHints", true
    bool tlFollow() const;              // "tlFollow", true
    bool tlSnap() const;                // "tlSnap", true
    bool tlGraphicsOpen() const;        // "tlGraphicsOpen", true
    bool tlVoicesOpen() const;          // "tlVoicesOpen", true
    double versionEveryRaw() const;     // "versionEvery" read directly: absent → 0
    double versionEvery() const;        // minutes; not above 0 counts as 10
    bool checkUpdates() const;          // "checkUpdates", true
    bool showWelcome() const;           // "showWelcome": only a stored false turns it off
    QString foldedGroups() const;       // "foldedGroups", empty
    bool groupOpen(const QString& id) const;
    void setGroupFolded(const QString& id, bool folded);
    QStringList recentProjects() const; // "recentProjects", empty; strings only
    static QStringList recentProjectsIn(const QVariant& stored);
    QString exportFormat() const;       // "exportFormat", "1080p"
    bool exportSRT() const;             // "exportSRT", true
    bool exportChapters() const;        // "exportChapters", true
    bool exportThumb() const;           // "exportThumb", true
    QString stage() const;              // "SYStage" as "Setup", "Edit" or "Preview"; else "Edit"
    QString rail() const;               // "SYRail" as a rail panel's name; else "Media"
    bool autoplay() const;              // "SYAutoplay", false
    bool skipDetails() const;           // "SYSkipDetails", false: no project details sheet at load

    // Takes in what another hand changed in the file since it was last read (an edit made while
    // the program runs), announcing each key that changed. Writes do this on their own.
    void refresh();

    // What is to be said to the user about the settings file, each said once; taking empties it.
    QStringList takeNotices();

signals:
    void changed(const QString& key);
    void noticed();

private:
    bool boolOr(const QString& key, bool fallback) const;
    void load();
    bool readFile(QVariantMap& out, bool& rewrite);
    void adopt(const QVariantMap& disk);
    // Writes the pending keys over what the file holds; `between` runs once the file is read again.
    void write(const std::function<void()>& between = {});
    bool store();
    QString target() const;
    QByteArray signature() const;
    void notice(const QString& text);

    QString file_;
    QVariantMap values_;
    // Keys changed here and not yet written; a write puts only these over the file's content.
    QSet<QString> pending_;
    // The file as last read or written (identity, size and times), to see a change by hand.
    QByteArray seen_;
    QStringList notices_;
    // False while the file in place must not be written over (not a regular file, unreadable,
    // or damaged and not set aside): the settings then last until the program ends.
    bool writable_ = true;
    bool toldUnsaved_ = false;
};

} // namespace sk
