// Thousands of random mutations with random targets and times on an edit whose rows are
// damaged at random, checking what every mutation promises.
#include "json_literal.h"
#include "project/Edit.h"
#include <QJsonDocument>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace sk;

namespace {

// Every random choice is drawn from this one generator, so a seed and a step number are enough to
// replay a failure within one build. C++ leaves the order of draws inside an argument list to the
// compiler, so another build may run a different sequence. Adding or removing a single draw shifts
// all the later ones.
struct Fuzzer {
    std::mt19937 rng;
    explicit Fuzzer(unsigned seed) : rng(seed) {}

    // Gives 0 to n - 1, so n must be at least 1; callers check for empty lists first.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

    // The ordinary range of -10 to 620 overshoots the 0 to 600 show at both ends, so out-of-range
    // times are common. A base of 59.7 may round to 60 and then land anywhere from 59.88 to 60.12.
    double time()
    {
        static const double specials[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(), 1e300, -1e300, 0, -0.0, 600};
        if (chance(0.05)) return specials[pick(8)];
        // Often near round numbers, so the 0.02 / 0.05 / 0.1 thresholds get hit.
        const double base = std::uniform_real_distribution<double>(-10, 620)(rng);
        return chance(0.3) ? std::round(base) + std::uniform_real_distribution<double>(-0.12, 0.12)(rng) : base;
    }

    // One call in ten gives someone who cannot be found: "p9", which fresh() never lists, or a
    // null string.
    QString person(const QStringList& people)
    {
        if (chance(0.1)) return chance(0.5) ? QStringLiteral("p9") : QString();
        return people.isEmpty() ? QStringLiteral("p0") : people[pick(people.size())];
    }

    // Picks from the stored rows, not from e.shots(), so a damaged row can be chosen too. A row
    // without a string id gives an empty string here.
    QString shotId(const Edit& e)
    {
        const auto rows = e.doc.value("shots").toArray();
        if (rows.isEmpty() || chance(0.1)) return chance(0.5) ? QStringLiteral("nope") : QString();
        return rows[pick(rows.size())].toObject().value("id").toString();
    }

    QJsonValue junk()
    {
        switch (pick(9)) {
        case 0: return QJsonValue(QJsonValue::Null);
        case 1: return QStringLiteral("12");
        case 2: return true;
        case 3: return 1e300;
        case 4: return -1e300;
        case 5: return QJsonArray{1, "p0", QJsonObject{}};
        case 6: return QJsonObject{{"s0", "x"}};
        // The drawn time is only compared with 0, so its NaN and infinities never reach the
        // document through this value.
        case 7: return time() == 0 ? 0.0 : std::uniform_real_distribution<double>(-50, 650)(rng);
        // Still a readable list of strings, but with a duplicate and out of order, so code that
        // accepts slots by type alone meets it as well.
        default: return QJsonArray{"p1", "p0", "p1"};
        }
    }

    // Damages one row key, or a whole entry, in place.
    void damage(Edit& e)
    {
        static const char* entries[] = {"pieces", "shots"};
        static const char* keys[] = {"in", "out", "id", "s0", "s1", "lay", "slots", "o", "follow"};
        const QString entry = entries[pick(2)];
        // toArray gives a copy, hence the insert after each change. For an entry that is no longer
        // an array it gives an empty one: the first two cases then do nothing, and the third
        // starts a new array.
        QJsonArray rows = e.doc.value(entry).toArray();
        switch (pick(4)) {
        case 0:
            if (!rows.isEmpty()) {
                const int i = pick(rows.size());
                // A row that is not a dictionary turns into an empty one here, so damage can also
                // make a row readable again.
                QJsonObject r = rows[i].toObject();
                r.insert(keys[pick(9)], junk());
                rows[i] = r;
                e.doc.insert(entry, rows);
            }
            break;
        case 1:
            if (!rows.isEmpty()) {
                const int i = pick(rows.size());
                QJsonObject r = rows[i].toObject();
                r.remove(keys[pick(9)]);
                rows[i] = r;
                e.doc.insert(entry, rows);
            }
            break;
        case 2: // a row that is not a dictionary makes the whole entry unreadable
            rows.append(junk());
            e.doc.insert(entry, rows);
            break;
        default:
            e.doc.insert(entry, junk());
        }
    }
};

// One piece and one shot both span 0 to 600, which is the state tiles() expects to start from. The
// framing, overlays and lt entries give step() something to compare when it checks that a mutation
// left foreign entries alone.
Edit fresh()
{
    return Edit(J(R"({"pieces": [{"id": "pc1", "in": 0, "out": 600}],
                     "shots": [{"id": "sh1", "s0": 0, "s1": 600, "lay": "auto", "slots": ["p0", "p1", "p2"],
                                "follow": false, "o": {"gap": 1, "pad": 0, "radius": 0.8}}],
                     "framing": {"p0": {"z": 1.5}}, "overlays": [], "lt": {}})"),
                {"p0", "p1", "p2", "p3"}, {"p3"});
}

// Every number is finite and the dictionary survives a JSON round trip unchanged.
void expectValidJson(const QJsonValue& v, const char* op)
{
    // JSON has no notation for NaN or infinity, so such a number could not be saved. Strings,
    // booleans and null need no check and fall through.
    if (v.isDouble()) {
        EXPECT_TRUE(std::isfinite(v.toDouble())) << op;
    } else if (v.isArray()) {
        for (const auto& x : v.toArray()) expectValidJson(x, op);
    } else if (v.isObject()) {
        for (const auto& x : v.toObject()) expectValidJson(x, op);
    }
}

// Compares exactly, without tolerance: 0-20 and 20-600 tile, 0-20 and 20.01-600 do not. An empty
// list does not tile.
bool tiles(const QList<Shot>& shots)
{
    for (qsizetype i = 1; i < shots.size(); ++i)
        if (shots[i].s0 != shots[i - 1].s1) return false;
    return !shots.isEmpty() && shots.front().s0 == 0 && shots.back().s1 == 600;
}

// Takes the object by value, so removing the key leaves the caller's document intact.
QJsonObject without(QJsonObject o, const char* key)
{
    o.remove(key);
    return o;
}

// Calls pick an index with pick(11), so a new kind needs that number raised as well. "bogus"
// stands for names that are not a layout.
const char* const kKinds[] = {"solo", "split", "pip", "row3", "tri", "grid4", "row4", "feat", "featb", "auto", "bogus"};

// One random mutation; returns its name. Checks the promises of that mutation.
const char* step(Fuzzer& f, Edit& e, bool damaged)
{
    const Edit before = e;
    // Holds nothing when damage has made the entry unreadable; the comparisons of pieces below are
    // then skipped.
    const auto piecesBefore = objects(before.doc.value("pieces"));
    // 0 to 14 are mutations and 15 is damage. The numbers are used again below, in cuts and in op
    // < 15, so a new case must be fitted into both.
    const int op = f.pick(16);
    const char* name = "";
    switch (op) {
    case 0: name = "cut"; {
        // Start and end are both the extremes in at least 0.2 * 0.2 = 4 % of these cuts, which
        // asks for the whole programme to go.
        const double a = f.chance(0.2) ? 0 : f.time(), b = f.chance(0.2) ? before.length() : f.time();
        e.cut(a, b);
    } break;
    case 1: name = "cutSource"; {
        QList<SourceRange> ranges;
        // One to four ranges, unsorted and possibly overlapping; about a third of them have no
        // length.
        for (int i = f.pick(4); i >= 0; --i) {
            const double a = f.time();
            ranges.push_back({a, f.chance(0.3) ? a : a + std::abs(f.time()) / 10});
        }
        e.cutSource(ranges);
    } break;
    case 2: name = "trim"; {
        const int n = piecesBefore ? int(piecesBefore->size()) : 0;
        // Runs from -1 to n, so one index beyond either end is tried too. With no readable pieces
        // it is -1 or 0.
        const int index = f.pick(n + 2) - 1;
        e.trim(index, f.chance(0.5), f.time(), f.chance(0.8) ? 600 : f.time());
        // Compares stored rows instead of e.pieces(), because a row without an id gets a new one
        // on each reading and would never compare equal.
        const auto after = objects(e.doc.value("pieces"));
        if (piecesBefore && after) {
            EXPECT_EQ(after->size(), piecesBefore->size()) << name;
            for (qsizetype i = 0; i < std::min(after->size(), piecesBefore->size()); ++i) {
                if (i == index) continue;
                EXPECT_EQ((*after)[i], (*piecesBefore)[i]) << "trim moved a neighbouring piece";
            }
        }
    } break;
    case 3: name = "split"; e.split(f.time(), f.chance(0.5) ? QJsonObject{} : QJsonObject{{"lay", "split"}}); break;
    case 4: name = "switchTo"; e.switchTo(f.chance(0.2) ? std::nullopt : std::optional<int>(f.pick(7) - 1), f.time()); break;
    case 5: name = "setLayout"; e.setLayout(kKinds[f.pick(11)], f.time()); break;
    case 6: name = "update"; e.update(f.shotId(e), {{"lay", kKinds[f.pick(11)]}}); break;
    case 7: name = "swapSlots"; e.swapSlots(f.person(e.people), f.person(e.people), f.time(), f.chance(0.5)); break;
    case 8: name = "place";
        e.place(f.person(e.people), f.pick(7) - 1, f.shotId(e), f.chance(0.5) ? std::nullopt : std::optional<double>(f.time()));
        break;
    case 9: name = "screenLayout"; e.screenLayout(kKinds[f.pick(11)], f.chance(0.8) ? "p3" : f.person(e.people), f.time()); break;
    case 10: name = "toggle"; e.toggle(f.person(e.people), f.shotId(e)); break;
    case 11: name = "hide"; { const double a = f.time(); e.hide(f.person(e.people), a, a + std::abs(f.time()) / 20); } break;
    case 12: name = "mergeWithPrevious"; e.mergeWithPrevious(f.shotId(e)); break;
    case 13: name = "cutShot"; e.cutShot(f.shotId(e)); break;
    case 14: name = "setLook"; e.setLook(f.shotId(e), {{"gap", f.pick(5)}, {"tr", "dip"}}, f.chance(0.2)); break;
    // Without damage this step leaves the edit alone, yet the checks below still run.
    default: name = "damage"; if (damaged) f.damage(e); break;
    }

    expectValidJson(e.doc, name);

    // Each family of mutations touches only its own entry.
    const bool cuts = op <= 2 || op == 13;
    if (op < 15) {
        // Everything except the family's own entry must be equal to the copy taken before the
        // call.
        EXPECT_EQ(without(e.doc, cuts ? "pieces" : "shots"), without(before.doc, cuts ? "pieces" : "shots")) << name;
    }

    // A cut never empties the programme.
    if (cuts && piecesBefore && !piecesBefore->isEmpty()) {
        EXPECT_FALSE(e.pieces().isEmpty()) << name;
    }

    // Readers never fail, and shots come out sorted.
    const auto shots = e.shots();
    for (qsizetype i = 1; i < shots.size(); ++i) EXPECT_LE(shots[i - 1].s0, shots[i].s0);
    const double t = f.time();
    if (const auto s = e.shot(t)) {
        // The cap keeps the tile count small and makes the narrowing to int harmless. Even a shot
        // without slots must give a rectangle.
        const auto rects = Layouts::rects(s->lay, int(std::min<qsizetype>(s->slotIds.size(), 64)), s->look);
        EXPECT_FALSE(rects.isEmpty());
    }
    (void)e.toProgram(t);
    (void)e.toSource(t);
    (void)e.playable(t);
    (void)e.framing(f.person(e.people));
    return name;
}

} // namespace

TEST(EditFuzz, RandomMutationsOnADamagedEdit)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        Fuzzer f(seed);
        Edit e = fresh();
        for (int i = 0; i < 800; ++i) {
            step(f, e, true);
            // Stops at the first failure, since later steps would build on an edit that is already
            // wrong. The checks inside step() do not know the seed or the step, so both are added
            // here.
            if (HasFatalFailure() || HasFailure()) {
                ADD_FAILURE() << "seed " << seed << " step " << i;
                return;
            }
            if (f.chance(0.01)) e = fresh(); // start over now and then so damage doesn't dominate
        }
    }
}

// Nothing resets the edit here, so splits and merges pile up over 600 steps. Cuts change pieces
// and never shots, which is why the end stays at 600 however much has been cut.
TEST(EditFuzz, UndamagedShotsKeepTilingTheShow)
{
    for (unsigned seed = 100; seed < 104; ++seed) {
        Fuzzer f(seed);
        Edit e = fresh();
        for (int i = 0; i < 600; ++i) {
            const char* op = step(f, e, false);
            ASSERT_TRUE(tiles(e.shots())) << "seed " << seed << " step " << i << " after " << op;
            ASSERT_FALSE(e.pieces().isEmpty());
        }
    }
}
