/*
 * Lets tests write JSON inline and lets failed comparisons print Qt values as text. The PrintTo
 * functions must stay in the global namespace beside the Qt types, because GoogleTest finds them
 * by argument type.
 */
#pragma once
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <ostream>

// Readable failure messages for Qt values.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(", ").toStdString() << ']'; }
// A JSON document holds an object or an array at the top, so a plain value is wrapped in an array:
// 5 prints as [5].
inline void PrintTo(const QJsonValue& v, std::ostream* os)
{
    *os << (v.isObject() ? QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact).toStdString()
            : v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact).toStdString()
                          : QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString());
}
inline void PrintTo(const QJsonObject& o, std::ostream* os) { *os << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }
inline void PrintTo(const QJsonArray& a, std::ostream* os) { *os << QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString(); }

// A JSON object or array written inline in a test; a typo fails the test loudly.
inline QJsonObject J(const char* text)
{
    // After a parse error the test is marked as failed but goes on with an empty object.
    QJsonParseError e{};
    const auto d = QJsonDocument::fromJson(QByteArray(text), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << text;
    return d.object();
}
inline QJsonArray JA(const char* text)
{
    QJsonParseError e{};
    const auto d = QJsonDocument::fromJson(QByteArray(text), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << text;
    return d.array();
}
