/*
 * Runs 4000 random operations on a single Edit and checks its promises after each one. The
 * document is never reset, so damage done in one step is the input of the later ones. step picks
 * an operation and tests what that operation guarantees, then check tests what must hold for
 * whatever document is left. The trace prints the index of a failing round.
 */
#include "../project/json_literal.h"
#include "project/Edit.h"
#include <QRandomGenerator>

using sk::Edit;

namespace {

// Random edits of the books, per-person settings and graphics, with random damage to their
// rows, checking what these operations promise after every step.
struct Fuzzer {
    // The fixed seed makes a failure repeatable. All draws come from one sequence, so adding or
    // removing a call to rng changes everything after it.
    QRandomGenerator rng{20261216};
    Edit e{QJsonObject{}, {"p0", "p1", "p2"}, {"p2"}};

    // Gives -10 to 139.75 in quarter steps. Quarters are exact in binary, and the negative part
    // covers starts, lengths and query times below zero.
    double time() { return rng.bounded(600) / 4.0 - 10; }
    // Only five ids exist, so duplicates and hits on rows already in the list are frequent.
    QString id() { return QStringLiteral("ov%1").arg(rng.bounded(5)); }
    QString pid() { return QStringLiteral("p%1").arg(rng.bounded(5)); } // p3, p4 are no one
    // Includes an object with nothing but an id, which passes as a row although its other keys are
    // absent.
    QJsonValue junk()
    {
        switch (rng.bounded(7)) {
        case 0: return QJsonValue();
        case 1: return QStringLiteral("x");
        case 2: return rng.bounded(100) - 50;
        case 3: return true;
        case 4: return QJsonArray{1, "a"};
        case 5: return QJsonObject{{"id", id()}};
        default: return QJsonObject{};
        }
    }
    // Leaves the optional keys out at random, so defaults are tried beside odd values. dur can
    // come out negative, because time() starts at -10.
    QJsonObject graphic()
    {
        static const char* types[] = {"lt", "text", "image", "video", "quiz"};
        QJsonObject o{{"id", id()}, {"type", types[rng.bounded(5)]}, {"s", time()}};
        if (rng.bounded(2)) o["dur"] = rng.bounded(2) ? QJsonValue(time()) : junk();
        if (rng.bounded(2)) o["mode"] = rng.bounded(3) ? QJsonValue("tile") : junk();
        if (rng.bounded(3) == 0) o["macKind"] = "quote";
        if (rng.bounded(3) == 0) o["gridLay"] = rng.bounded(2) ? QJsonValue("row3") : junk();
        if (rng.bounded(3) == 0) o["spot"] = "last";
        return o;
    }
    // Either spoils one element, leaving a list with a single bad row, or replaces the whole
    // value. An empty array stays as it is, since there is no index to draw.
    void damage()
    {
        static const char* keys[] = {"overlays", "pieces", "audio", "framing", "fx", "title", "fade"};
        const QString key = keys[rng.bounded(7)];
        if (rng.bounded(2) && e.doc.value(key).isArray()) {
            QJsonArray a = e.doc.value(key).toArray();
            if (!a.isEmpty()) a[rng.bounded(int(a.size()))] = junk();
            e.doc[key] = a;
        } else {
            e.doc[key] = junk();
        }
    }
    sk::Framing framing()
    {
        sk::Framing f;
        // z runs from 1.005 to 3.995 and sits on half a hundredth, where rounding to two decimals
        // is most delicate.
        if (rng.bounded(2)) f.z = 1 + rng.bounded(300) / 100.0 + 0.005;
        if (rng.bounded(2)) f.x = rng.bounded(201) / 100.0 - 1;
        f.fit = rng.bounded(2);
        return f;
    }
    sk::CameraFX::Settings fx()
    {
        sk::CameraFX::Settings s;
        if (rng.bounded(3) == 0) s.bg = "blur";
        // The values 0, 0.01 and 0.02 lie around the point where a light setting starts to count
        // as a change.
        if (rng.bounded(3) == 0) s.light = rng.bounded(3) / 100.0;
        if (rng.bounded(4) == 0) s.image = "media/bg.png";
        return s;
    }

    // One random operation; checks what that operation itself promises.
    void step()
    {
        // Three of the fifteen numbers add a graphic and one removes by id, so the list tends to
        // fill up. Number 14 is the one left for damage.
        const int op = int(rng.bounded(15));
        const QString who = pid();
        const double len = time();
        switch (op) {
        case 0:
        case 12:
        case 13: e.addOverlay(graphic()); break;
        case 1: e.removeOverlay(id()); break;
        case 2: e.updateOverlay(id(), QJsonObject{{"s", time()}, {"x", junk()}}); break;
        case 3: e.clearOverlay(id(), rng.bounded(2) ? "dur" : "mode"); break;
        case 4: e.setMix(who, QJsonObject{{"vol", int(rng.bounded(20)) - 10}}); break;
        case 5: e.setFraming(who, framing()); break;
        case 6: e.setFX(who, fx()); break;
        case 7: e.setBook(rng.bounded(2) ? "title" : "fade", QJsonObject{{"on", bool(rng.bounded(2))}}); break;
        case 8: e.ensure(len); break;
        case 9: e.ensureBooks("T", "S", {"Ada"}); break;
        case 10: e.doc.remove(rng.bounded(4) ? "pieces" : "overlays"); break;
        // Puts back pieces with gaps at 40 to 50 and 90 to 100, so that the range check has real
        // cuts to work on.
        case 11: e.doc["pieces"] = JA(R"([{"in":0,"out":40},{"in":50,"out":90},{"in":100,"out":120}])"); break;
        default: damage(); break;
        }
        // These operations store the graphics list, so it must hold nothing but objects
        // afterwards, even if it was broken before the call.
        if (op <= 3 || op == 12 || op == 13) {
            ASSERT_TRUE(sk::objects(e.doc.value("overlays")).has_value());
        }
        // A container that became empty has to be removed, not kept as an empty object. For p3 or
        // p4 the call changes nothing, so earlier damage may remain and is not checked.
        if ((op == 5 || op == 6) && e.people.contains(who)) {
            const QJsonValue c = e.doc.value(op == 5 ? "framing" : "fx");
            ASSERT_TRUE(c.isUndefined() || (c.isObject() && !c.toObject().isEmpty()));
        }
        if (op == 8 && len > 0) {
            ASSERT_FALSE(e.pieces().isEmpty());
        }
    }

    // Promises that hold whatever happened before.
    void check(int i)
    {
        // Still valid JSON that survives a round trip through the file format.
        const QByteArray bytes = QJsonDocument(e.doc).toJson();
        ASSERT_EQ(QJsonDocument::fromJson(bytes).object(), e.doc);

        // Cycles the row limit through 1 to 5.
        const int max = 1 + i % 5;
        const auto rows = e.graphicRows(max);
        ASSERT_GE(rows.count, 1);
        ASSERT_LE(rows.count, max);
        for (int r : rows.row) ASSERT_LT(r, rows.count);

        const double t = time();
        const auto [lay, order] = e.grid("split", {"p0", "p1", "p2"}, t);
        ASSERT_FALSE(lay.isEmpty());
        ASSERT_LE(order.size(), 4);
        // There may be no ranges at all, but each one returned needs a positive length.
        for (const auto& [a, b] : e.programRanges(t, t + 30)) ASSERT_LT(a, b);
    }
};

} // namespace

TEST(Fuzz, RandomGraphicsBooksAndPersonalSettingsKeepTheirPromises)
{
    Fuzzer f;
    for (int i = 0; i < 4000; ++i) {
        SCOPED_TRACE(i);
        f.step();
        // A failed ASSERT returns only from step or check. Without this test the loop would carry
        // on with a state already known to be wrong.
        if (HasFatalFailure()) return;
        f.check(i);
        if (HasFatalFailure()) return;
    }
}
