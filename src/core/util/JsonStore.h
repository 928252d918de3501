#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace sk {

// Whether two values hold the very same stored array (or dictionary): one is a copy of the
// other, so nothing in it can differ. Equal values built apart do not count. A cheap test of
// "unchanged" for what is derived from a long list: an edit that leaves a list alone shares it.
bool sameStore(const QJsonArray& a, const QJsonArray& b);
bool sameStore(const QJsonObject& a, const QJsonObject& b);

// Equality of two values that is quick when they share most of their stores: dictionaries and
// arrays compare entry by entry, each entry first by its store. Same answer as `==`.
bool sameJson(const QJsonValue& a, const QJsonValue& b);

// What was last derived from one list of the project, kept with the list it came from, so that
// reading the same list again costs nothing. One per thread and per kind of reading.
template <typename T> struct StoreMemo {
    QJsonArray rows;
    T value{};
    bool valid = false;

    // The kept value when `v` is the very list it was derived from.
    const T* find(const QJsonValue& v) const
    {
        if (!valid || !v.isArray()) return nullptr;
        return sameStore(v.toArray(), rows) ? &value : nullptr;
    }
    void keep(const QJsonValue& v, T derived)
    {
        if (!v.isArray()) return;
        rows = v.toArray();
        value = std::move(derived);
        valid = true;
    }
};

} // namespace sk
