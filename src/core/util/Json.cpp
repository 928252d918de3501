/*
 * Reads JSON values by type, answering a wrong type with a fallback instead of an error, and adds
 * small helpers for limits, merging, writing and ids. The typed readers return an empty optional,
 * which `strOr` and `objectOr` replace with a default; the number readers give 0 instead.
 */
#include "util/Json.h"
#include <QJsonDocument>
#include <QUuid>
#include <cmath>

namespace sk {

double num(const QJsonValue& v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        return std::isfinite(d) ? d : 0.0;
    }
    if (v.isBool()) return v.toBool() ? 1.0 : 0.0;
    return 0.0;
}

double numOr(const QJsonObject& o, const QString& key, double missing)
{
    // Looking the key up tells an absent key from a stored null: with `missing` 5, the first gives
    // 5 and the second 0.
    const auto it = o.constFind(key);
    return it == o.constEnd() ? missing : num(*it);
}

std::optional<QString> str(const QJsonValue& v)
{
    if (v.isString()) return v.toString();
    return std::nullopt;
}

QString strOr(const QJsonObject& o, const QString& key, const QString& missing)
{
    // An absent key reads as an undefined value, so it gets `missing` just as a value of another
    // type does.
    return str(o.value(key)).value_or(missing);
}

std::optional<bool> boolean(const QJsonValue& v)
{
    if (v.isBool()) return v.toBool();
    return std::nullopt;
}

std::optional<QJsonObject> object(const QJsonValue& v)
{
    if (v.isObject()) return v.toObject();
    return std::nullopt;
}

QJsonObject objectOr(const QJsonObject& o, const QString& key)
{
    return object(o.value(key)).value_or(QJsonObject{});
}

std::optional<QList<QJsonObject>> objects(const QJsonValue& v)
{
    if (!v.isArray()) return std::nullopt;
    QList<QJsonObject> out;
    const QJsonArray a = v.toArray();
    out.reserve(a.size());
    for (const auto& e : a) {
        // One wrong element rejects the whole list, while an empty array gives an empty list.
        if (!e.isObject()) return std::nullopt;
        out.push_back(e.toObject());
    }
    return out;
}

std::optional<QStringList> strings(const QJsonValue& v)
{
    if (!v.isArray()) return std::nullopt;
    QStringList out;
    for (const auto& e : v.toArray()) {
        if (!e.isString()) return std::nullopt;
        out.push_back(e.toString());
    }
    return out;
}

long long clampToInt(double v, long long lo, long long hi, long long fallback)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    // Infinities end at the limits, and fractions are cut towards zero: -2.7 gives -2.
    if (std::isnan(v)) return fallback;
    if (v <= static_cast<double>(lo)) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<long long>(std::trunc(v));
}

void merge(QJsonObject& into, const QJsonObject& patch)
{
    // Only the top level is merged: a nested dictionary in `patch` replaces the stored one whole.
    for (auto it = patch.constBegin(); it != patch.constEnd(); ++it) into.insert(it.key(), it.value());
}

QByteArray toPrettyJson(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

QString newRowId(const QString& prefix)
{
    // The first six characters lie before the UUID's first hyphen, so they are all hexadecimal
    // digits.
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).left(6).toLower();
}

} // namespace sk
