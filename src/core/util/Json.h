#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

// Lenient readers of project dictionaries: they never throw and never write back.
namespace sk {

using Json = QJsonObject;

// Any JSON number as a double, a Boolean as 1 or 0, anything else 0.
double num(const QJsonValue& v);
// `num` of a key, with `missing` for an absent key (a present non-number still reads as 0).
double numOr(const QJsonObject& o, const QString& key, double missing);

std::optional<QString> str(const QJsonValue& v);
QString strOr(const QJsonObject& o, const QString& key, const QString& missing);
std::optional<bool> boolean(const QJsonValue& v);
std::optional<QJsonObject> object(const QJsonValue& v);
// The dictionary under `key`, or an empty one when missing or not a dictionary.
QJsonObject objectOr(const QJsonObject& o, const QString& key);
// An array counts only when every element has the expected type.
std::optional<QList<QJsonObject>> objects(const QJsonValue& v);
std::optional<QStringList> strings(const QJsonValue& v);

// A finite double clamped into [lo, hi] before any integer conversion; NaN gives `fallback`.
long long clampToInt(double v, long long lo, long long hi, long long fallback = 0);

// Patch merge: every key of `patch` replaces the stored one; no key is ever removed.
void merge(QJsonObject& into, const QJsonObject& patch);

// Pretty-printed JSON with sorted keys (QJsonObject keeps keys sorted).
QByteArray toPrettyJson(const QJsonObject& o);

// A new row id: a two-letter prefix and six lower-case hexadecimal digits.
QString newRowId(const QString& prefix);

} // namespace sk
