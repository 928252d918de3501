#pragma once
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

// A JSON object or array written inline in a test; a typo fails the test loudly.
inline QJsonObject J(const char* text)
{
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
