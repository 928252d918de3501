#include "kit/Settings.h"
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {

QVariant fromJson(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15)
            return QVariant::fromValue<qlonglong>(static_cast<qlonglong>(d));
        return d;
    }
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Array: {
        const QJsonArray a = v.toArray();
        const bool allStrings = std::all_of(a.begin(), a.end(), [](const QJsonValue& e) { return e.isString(); });
        if (allStrings) {
            QStringList list;
            for (const auto& e : a) list << e.toString();
            return list;
        }
        QVariantList list;
        for (const auto& e : a) list << fromJson(e);
        return list;
    }
    case QJsonValue::Object:
        return v.toObject().toVariantMap();
    default:
        return {};
    }
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty()) return true;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) map.insert(it.key(), fromJson(it.value()));
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it) o.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return device.write(QJsonDocument(o).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<Settings>& sharedSlot()
{
    static std::unique_ptr<Settings> slot;
    return slot;
}

} // namespace

Settings::Settings(const QString& file, QObject* parent)
    : QObject(parent)
{
    QDir().mkpath(QFileInfo(file).path());
    store_ = std::make_unique<QSettings>(file, jsonFormat());
}

Settings::~Settings() = default;

QString Settings::defaultFile()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return dir + QStringLiteral("/Skeinly/settings.json");
}

Settings& Settings::shared()
{
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<Settings>(defaultFile());
    return *slot;
}

void Settings::useFile(const QString& file)
{
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_unique<Settings>(file);
        return;
    }
    Settings& s = *slot;
    s.store_->sync();
    QDir().mkpath(QFileInfo(file).path());
    s.store_ = std::make_unique<QSettings>(file, jsonFormat());
}

QString Settings::file() const { return store_->fileName(); }

QVariant Settings::value(const QString& key) const { return store_->value(key); }
bool Settings::contains(const QString& key) const { return store_->contains(key); }

void Settings::set(const QString& key, const QVariant& value)
{
    store_->setValue(key, value);
    store_->sync();
    emit changed(key);
}

void Settings::remove(const QString& key)
{
    store_->remove(key);
    store_->sync();
    emit changed(key);
}

std::optional<bool> Settings::asBool(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    return std::nullopt;
}

std::optional<long long> Settings::asInt(const QVariant& v)
{
    if (!isNumber(v)) return std::nullopt;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 9.0e15) return std::nullopt;
        return static_cast<long long>(d);
    }
    return v.toLongLong();
}

std::optional<double> Settings::asDouble(const QVariant& v)
{
    if (!isNumber(v)) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<QString> Settings::asString(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString) return v.toString();
    return std::nullopt;
}

bool Settings::boolOr(const QString& key, bool fallback) const
{
    return asBool(value(key)).value_or(fallback);
}

QString Settings::appearance() const
{
    return asString(value(QStringLiteral("appearance"))).value_or(QStringLiteral("dark"));
}

Settings::Scheme Settings::scheme() const
{
    const QString a = appearance();
    if (a == QLatin1String("light")) return Scheme::Light;
    if (a == QLatin1String("system")) return Scheme::System;
    return Scheme::Dark;
}

double Settings::uiScaleRaw() const { return asDouble(value(QStringLiteral("uiScale"))).value_or(0.0); }

double Settings::uiScale() const
{
    const double s = uiScaleRaw();
    return s == 0.0 ? 1.0 : s;
}

bool Settings::glass() const { return boolOr(QStringLiteral("glass"), true); }

int Settings::shade() const
{
    const auto v = asInt(value(QStringLiteral("shade")));
    if (!v) return 2;
    return static_cast<int>(std::clamp<long long>(*v, 0, 4));
}

bool Settings::keyHints() const { return boolOr(QStringLiteral("keyHints"), true); }
bool Settings::tlFollow() const { return boolOr(QStringLiteral("tlFollow"), true); }
bool Settings::tlSnap() const { return boolOr(QStringLiteral("tlSnap"), true); }
bool Settings::tlGraphicsOpen() const { return boolOr(QStringLiteral("tlGraphicsOpen"), true); }
bool Settings::tlVoicesOpen() const { return boolOr(QStringLiteral("tlVoicesOpen"), true); }

double Settings::versionEveryRaw() const { return asDouble(value(QStringLiteral("versionEvery"))).value_or(0.0); }

double Settings::versionEvery() const
{
    const double m = versionEveryRaw();
    return m > 0 ? m : 10.0;
}

bool Settings::checkUpdates() const { return boolOr(QStringLiteral("checkUpdates"), true); }
bool Settings::showWelcome() const { return boolOr(QStringLiteral("showWelcome"), true); }

QString Settings::foldedGroups() const
{
    return asString(value(QStringLiteral("foldedGroups"))).value_or(QString());
}

bool Settings::groupOpen(const QString& id) const
{
    const QStringList parts = foldedGroups().split(QLatin1Char(','), Qt::SkipEmptyParts);
    return !parts.contains(id);
}

void Settings::setGroupFolded(const QString& id, bool folded)
{
    // An empty id, or one with a comma, cannot be stored in the comma-separated list.
    if (id.isEmpty() || id.contains(QLatin1Char(','))) return;
    QStringList parts = foldedGroups().split(QLatin1Char(','), Qt::SkipEmptyParts);
    parts.removeAll(id);
    if (folded) parts << id;
    parts.removeDuplicates();
    parts.sort();
    set(QStringLiteral("foldedGroups"), parts.join(QLatin1Char(',')));
}

QStringList Settings::recentProjects() const
{
    const QVariant v = value(QStringLiteral("recentProjects"));
    if (v.typeId() == QMetaType::QStringList) return v.toStringList();
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant& e : v.toList())
            if (e.typeId() == QMetaType::QString) out << e.toString();
        return out;
    }
    return {};
}

QString Settings::exportFormat() const
{
    return asString(value(QStringLiteral("exportFormat"))).value_or(QStringLiteral("1080p"));
}

bool Settings::exportSRT() const { return boolOr(QStringLiteral("exportSRT"), true); }
bool Settings::exportChapters() const { return boolOr(QStringLiteral("exportChapters"), true); }
bool Settings::exportThumb() const { return boolOr(QStringLiteral("exportThumb"), true); }

QString Settings::stage() const
{
    const QString s = asString(value(QStringLiteral("SYStage"))).value_or(QString());
    static const QStringList stages = {QStringLiteral("Setup"), QStringLiteral("Edit"), QStringLiteral("Preview")};
    return stages.contains(s) ? s : QStringLiteral("Edit");
}

QString Settings::rail() const
{
    const QString s = asString(value(QStringLiteral("SYRail"))).value_or(QString());
    static const QStringList rails = {QStringLiteral("Media"), QStringLiteral("Layouts"), QStringLiteral("Graphics"),
                                      QStringLiteral("Script"), QStringLiteral("Voices"), QStringLiteral("Smart")};
    return rails.contains(s) ? s : QStringLiteral("Media");
}

bool Settings::autoplay() const { return boolOr(QStringLiteral("SYAutoplay"), false); }
bool Settings::skipDetails() const { return boolOr(QStringLiteral("SYSkipDetails"), false); }

} // namespace sk
