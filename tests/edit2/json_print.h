/*
 * Lets GoogleTest print JSON objects and arrays as compact text, because it finds PrintTo through
 * the argument's type.
 */
#pragma once
#include "../project/json_literal.h"
#include <ostream>

// Readable JSON in test failure messages.
inline void PrintTo(const QJsonObject& o, std::ostream* os)
{
    *os << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}
inline void PrintTo(const QJsonArray& a, std::ostream* os)
{
    *os << QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}
