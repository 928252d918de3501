/*
 * Reads and edits the desktop's shared XBEL list of recently used files, in which other programs
 * keep entries too. Each public operation loads the whole list afresh into a DOM document, and
 * those that change something write it back whole through store(), so no state is kept between
 * calls. Entries are recognised as this program's by the application name recorded in their
 * metadata. A list that cannot be read or parsed makes the operation give up before anything is
 * written.
 */
#include "document/RecentFiles.h"
#include "util/Paths.h"
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <optional>

namespace sk::RecentFiles {

namespace {

// Written as both the application name and the group text, and matched exactly later. With another
// value here, ours() and removeOurs() would no longer recognise entries already in a user's list.
const QString kApp = QStringLiteral("Skeinly");
const QString kMime = QStringLiteral("application/x-skeinly-project");
// The namespaces are identifiers compared as plain text by prefixOf(), so they must match
// character for character.
const QString kBookmarkNs = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
const QString kMimeNs = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");

// Element names are matched without their prefix: programs write the same namespaces under
// prefixes of their own choosing.
QString local(const QDomElement& e)
{
    // The document is parsed without namespace processing, so the tag name still carries its
    // prefix: "bookmark:groups" gives "groups", and a name with no colon is returned whole.
    const QString t = e.tagName();
    const qsizetype colon = t.indexOf(QLatin1Char(':'));
    return colon < 0 ? t : t.mid(colon + 1);
}

QDomElement child(const QDomElement& parent, const QString& name)
{
    for (QDomElement c = parent.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        if (local(c) == name) return c;
    return {};
}

// Collects direct children only, into a list of its own, so a caller may remove elements from the
// document while looping over the result.
QList<QDomElement> children(const QDomElement& parent, const QString& name)
{
    QList<QDomElement> out;
    for (QDomElement c = parent.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        if (local(c) == name) out << c;
    return out;
}

// The prefix the document gives a namespace ("bookmark" when it declares none).
QString prefixOf(const QDomElement& root, const QString& ns, const QString& fallback)
{
    const QDomNamedNodeMap attrs = root.attributes();
    for (int i = 0; i < attrs.count(); ++i) {
        const QDomAttr a = attrs.item(i).toAttr();
        if (a.name().startsWith(QLatin1String("xmlns:")) && a.value() == ns) return a.name().mid(6);
    }
    return fallback;
}

// The <metadata> of a bookmark holding the applications, made when missing.
QDomElement metadata(QDomDocument& doc, QDomElement bookmark, bool make)
{
    // DOM elements are handles onto the shared document, so what a caller changes in the returned
    // element changes `doc` as well.
    QDomElement info = child(bookmark, QStringLiteral("info"));
    if (info.isNull()) {
        if (!make) return {};
        info = bookmark.appendChild(doc.createElement(QStringLiteral("info"))).toElement();
    }
    // A bookmark may carry metadata of several owners; only the block with this owner is used, and
    // the others are left as they are.
    for (const QDomElement& m : children(info, QStringLiteral("metadata")))
        if (m.attribute(QStringLiteral("owner")) == QLatin1String("http://freedesktop.org")) return m;
    if (!make) return {};
    QDomElement m = info.appendChild(doc.createElement(QStringLiteral("metadata"))).toElement();
    m.setAttribute(QStringLiteral("owner"), QStringLiteral("http://freedesktop.org"));
    return m;
}

// UTC with milliseconds, in the same format that when() parses.
QString stamp() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

// The latest of the three times a bookmark may carry. Missing or unreadable ones are passed over,
// and the result is invalid when none can be read.
QDateTime when(const QDomElement& bookmark)
{
    QDateTime latest;
    for (const char* a : {"added", "modified", "visited"}) {
        const QDateTime t = QDateTime::fromString(bookmark.attribute(QString::fromLatin1(a)), Qt::ISODateWithMs);
        if (t.isValid() && (!latest.isValid() || t > latest)) latest = t;
    }
    return latest;
}

// The list as a document: an empty one when the file does not exist yet, none when it exists
// but cannot be read or parsed (it is then never written over).
std::optional<QDomDocument> load()
{
    QFile f(path());
    // A missing list is a normal start, so add() can create it. The root declares both namespaces
    // because the elements add() makes use their prefixes.
    if (!f.exists()) {
        QDomDocument doc;
        doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
        QDomElement root = doc.createElement(QStringLiteral("xbel"));
        root.setAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
        root.setAttribute(QStringLiteral("xmlns:bookmark"), kBookmarkNs);
        root.setAttribute(QStringLiteral("xmlns:mime"), kMimeNs);
        doc.appendChild(root);
        return doc;
    }
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QDomDocument doc;
    if (!doc.setContent(f.readAll())) return std::nullopt;
    // Well-formed XML of another kind is refused too, so that store() cannot replace it.
    if (doc.documentElement().tagName() != QLatin1String("xbel")) return std::nullopt;
    return doc;
}

// Creates the folder first, as it may not exist for a new user. An exception on the way is turned
// into false, so callers need only check the result.
bool store(const QDomDocument& doc)
{
    try {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        writeAtomically(path(), doc.toByteArray(2));
        return true;
    } catch (...) {
        return false;
    }
}

// Whether Skeinly is among the applications that used the bookmark's file.
bool ours(QDomDocument& doc, const QDomElement& bookmark)
{
    // Asks for the metadata without making it, so that merely looking at a bookmark adds nothing
    // to the document.
    const QDomElement meta = metadata(doc, bookmark, false);
    const QDomElement apps = meta.isNull() ? QDomElement() : child(meta, QStringLiteral("applications"));
    if (apps.isNull()) return false;
    for (const QDomElement& a : children(apps, QStringLiteral("application")))
        if (a.attribute(QStringLiteral("name")) == kApp) return true;
    return false;
}

// Undoes the percent encoding of the address, so "%20" comes back as a space. An address that is
// not a local file gives an empty string, which the suffix test in projects() then drops.
QString fileOf(const QDomElement& bookmark)
{
    const QUrl url(bookmark.attribute(QStringLiteral("href")));
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

QString path()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value is ignored like an empty one; otherwise the list's place would depend on
    // the working directory.
    if (data.isEmpty() || QDir::isRelativePath(data)) data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/recently-used.xbel");
}

// Lists project files, the latest used first, whether or not they still exist on disk. An
// unreadable list gives an empty result.
QStringList projects(const QDateTime& since)
{
    std::optional<QDomDocument> doc = load();
    if (!doc) return {};
    QList<std::pair<QDateTime, QString>> found;
    for (const QDomElement& b : children(doc->documentElement(), QStringLiteral("bookmark"))) {
        const QString file = fileOf(b);
        if (!file.endsWith(QLatin1String(".skeinly"))) continue;
        const QDateTime used = when(b);
        // With a valid `since`, an entry that other programs alone recorded must have been used
        // after that moment, while our own entries pass at any age. An invalid `since` lets every
        // project through.
        if (since.isValid() && !ours(*doc, b) && !(used.isValid() && used > since)) continue;
        found.append({used, file});
    }
    // Stable, so entries with equal times keep their order in the list.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList out;
    for (const auto& f : found) out << f.second;
    return out;
}

bool add(const QString& file)
{
    std::optional<QDomDocument> doc = load();
    if (!doc || file.isEmpty()) return false;
    QDomElement root = doc->documentElement();
    // Bookmarks are matched by this exact text, so it has to be built the same way each time. The
    // path is made absolute but links are not resolved: a file reached through a link gets an
    // entry of its own.
    const QString href = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded);
    const QString now = stamp();
    // New elements take the prefixes the document already uses. Where it declares none, the
    // fallback prefix is declared on the root below, since an undeclared prefix would leave the
    // elements without their namespace.
    const QString bp = prefixOf(root, kBookmarkNs, QStringLiteral("bookmark"));
    const QString mp = prefixOf(root, kMimeNs, QStringLiteral("mime"));
    if (!root.hasAttribute(QStringLiteral("xmlns:") + bp)) root.setAttribute(QStringLiteral("xmlns:") + bp, kBookmarkNs);
    if (!root.hasAttribute(QStringLiteral("xmlns:") + mp)) root.setAttribute(QStringLiteral("xmlns:") + mp, kMimeNs);

    QDomElement bookmark;
    for (const QDomElement& b : children(root, QStringLiteral("bookmark")))
        if (b.attribute(QStringLiteral("href")) == href) bookmark = b;
    if (bookmark.isNull()) {
        bookmark = root.appendChild(doc->createElement(QStringLiteral("bookmark"))).toElement();
        bookmark.setAttribute(QStringLiteral("href"), href);
        bookmark.setAttribute(QStringLiteral("added"), now);
    }
    // "added" is set only on a new bookmark, while these two move with every use and so bring the
    // entry to the top in projects().
    bookmark.setAttribute(QStringLiteral("modified"), now);
    bookmark.setAttribute(QStringLiteral("visited"), now);

    QDomElement meta = metadata(*doc, bookmark, true);
    // A type that is already recorded stays, even if it differs from ours.
    if (child(meta, QStringLiteral("mime-type")).isNull()) {
        QDomElement m = meta.appendChild(doc->createElement(mp + QStringLiteral(":mime-type"))).toElement();
        m.setAttribute(QStringLiteral("type"), kMime);
    }
    QDomElement groups = child(meta, QStringLiteral("groups"));
    if (groups.isNull()) groups = meta.appendChild(doc->createElement(bp + QStringLiteral(":groups"))).toElement();
    // The group is added only when absent, so repeated use of a file does not pile up copies.
    bool grouped = false;
    for (const QDomElement& g : children(groups, QStringLiteral("group"))) grouped = grouped || g.text() == kApp;
    if (!grouped) groups.appendChild(doc->createElement(bp + QStringLiteral(":group"))).appendChild(doc->createTextNode(kApp));
    QDomElement apps = child(meta, QStringLiteral("applications"));
    if (apps.isNull()) apps = meta.appendChild(doc->createElement(bp + QStringLiteral(":applications"))).toElement();
    QDomElement ours;
    for (const QDomElement& a : children(apps, QStringLiteral("application")))
        if (a.attribute(QStringLiteral("name")) == kApp) ours = a;
    if (ours.isNull()) {
        ours = apps.appendChild(doc->createElement(bp + QStringLiteral(":application"))).toElement();
        ours.setAttribute(QStringLiteral("name"), kApp);
        ours.setAttribute(QStringLiteral("exec"), QStringLiteral("'skeinly %u'"));
    }
    ours.setAttribute(QStringLiteral("modified"), now);
    // A missing or unreadable count reads as 0, so the first use writes 1, and a stored 4 becomes
    // 5.
    ours.setAttribute(QStringLiteral("count"), QString::number(ours.attribute(QStringLiteral("count")).toInt() + 1));
    return store(*doc);
}

// Takes this program out of the list and reports whether the list is now free of it. With no list
// there is nothing to do, which counts as success; one that cannot be read counts as failure.
bool removeOurs()
{
    if (!QFile::exists(path())) return true;
    std::optional<QDomDocument> doc = load();
    if (!doc) return false;
    QDomElement root = doc->documentElement();
    bool changed = false;
    for (QDomElement b : children(root, QStringLiteral("bookmark"))) {
        QDomElement meta = metadata(*doc, b, false);
        QDomElement apps = meta.isNull() ? QDomElement() : child(meta, QStringLiteral("applications"));
        if (apps.isNull()) continue;
        bool ours = false;
        for (QDomElement a : children(apps, QStringLiteral("application")))
            if (a.attribute(QStringLiteral("name")) == kApp) {
                apps.removeChild(a);
                ours = true;
            }
        if (!ours) continue;
        changed = true;
        // Checked after our own application is gone, so whatever is left belongs to others.
        if (!children(apps, QStringLiteral("application")).isEmpty()) {
            // Another program used the file too: its entry stays, without our group.
            if (QDomElement groups = child(meta, QStringLiteral("groups")); !groups.isNull())
                for (QDomElement g : children(groups, QStringLiteral("group")))
                    if (g.text() == kApp) groups.removeChild(g);
            continue;
        }
        // Nobody else used the file, so the whole bookmark goes.
        root.removeChild(b);
    }
    // The shared list is rewritten only if an entry of ours was found.
    return !changed || store(*doc);
}

} // namespace sk::RecentFiles
