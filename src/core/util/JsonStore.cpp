/*
 * Compares JSON values by content, with a shortcut for containers that share one store. `sameJson`
 * walks two values side by side and stops at the first difference; it tries `sameStore` at each
 * pair of arrays or dictionaries, so branches still shared between two copies are not walked.
 */
#include "util/JsonStore.h"
#include <cstring>

namespace sk {

namespace {
// An array and a dictionary are each one pointer to their shared store: the same pointer is
// the same store.
template <typename T> bool sameStoreOf(const T& a, const T& b)
{
    // The byte comparison means "same store" only while the container is nothing but that pointer;
    // another layout stops the build here.
    static_assert(sizeof(T) == sizeof(void*), "a JSON container is one shared pointer");
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof(T)) == 0;
}
} // namespace

// False says only that the stores are separate; the contents may still be equal.
bool sameStore(const QJsonArray& a, const QJsonArray& b) { return sameStoreOf(a, b); }
bool sameStore(const QJsonObject& a, const QJsonObject& b) { return sameStoreOf(a, b); }

bool sameJson(const QJsonValue& a, const QJsonValue& b)
{
    if (a.type() != b.type()) return a == b;
    if (a.isObject()) {
        const QJsonObject x = a.toObject(), y = b.toObject();
        if (sameStore(x, y)) return true;
        if (x.size() != y.size()) return false;
        // Keys are sorted, so equal dictionaries line up pair by pair, and the size check above
        // keeps `j` in range.
        for (auto i = x.constBegin(), j = y.constBegin(); i != x.constEnd(); ++i, ++j)
            if (i.key() != j.key() || !sameJson(i.value(), j.value())) return false;
        return true;
    }
    if (a.isArray()) {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (sameStore(x, y)) return true;
        if (x.size() != y.size()) return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameJson(x.at(i), y.at(i))) return false;
        return true;
    }
    return a == b;
}

} // namespace sk
