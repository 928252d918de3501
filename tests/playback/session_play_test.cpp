#include "fixtures.h"
#include "play_support.h"
#include "playback/ShowPlayer.h"
#include "project/SessionFolder.h"
#include <QDir>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::test;

namespace {
ProjectDocument projectOf(const QString& session)
{
    QJsonArray rows;
    for (const QJsonValue& p : sessionTruth(session)["project"].toObject()["people"].toArray()) {
        const QJsonObject o = p.toObject();
        rows.append(QJsonObject{{"name", o["name"]}, {"role", o["role"]}, {"file", o["file"]}});
    }
    return ProjectDocument(QJsonObject{{"people", rows}});
}

QJsonObject recording(const QString& session, const QString& file)
{
    for (const QJsonValue& r : sessionTruth(session)["recordings"].toArray())
        if (r.toObject()["file"].toString() == file || r.toObject()["file"].toString().endsWith("/" + file)) return r.toObject();
    return {};
}
} // namespace

TEST(SessionPlay, TracksSitWhereTheRecorderPutThemAndStretchByDrift)
{
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    for (const char* name : {"duo", "drift", "takes"}) {
        SCOPED_TRACE(name);
        ShowPlayer player(mixer);
        player.setAutoTick(false);
        ASSERT_TRUE(loadAndWait(player, projectOf(name), sessionDir(name)));
        EXPECT_EQ(player.status(), "");
        const QJsonArray people = sessionTruth(name)["project"].toObject()["people"].toArray();
        ASSERT_EQ(player.tracks().size(), people.size());
        double length = 0;
        for (int i = 0; i < people.size(); ++i) {
            const QJsonArray parts = people[i].toObject()["parts"].toArray();
            double first = 1e9, end = 0;
            for (const QJsonValue& f : parts) {
                const QJsonObject r = recording(name, f.toString());
                ASSERT_FALSE(r.isEmpty()) << f.toString().toStdString();
                first = std::min(first, r["offset"].toDouble());
                end = std::max(end, r["offset"].toDouble() + r["duration"].toDouble() * r["rate"].toDouble());
            }
            const ShowPlayer::Track& t = player.tracks()[i];
            EXPECT_NEAR(t.offset, first, 0.03) << t.name.toStdString();
            EXPECT_NEAR(t.offset + t.duration, end, 0.05) << t.name.toStdString();
            EXPECT_EQ(t.player->recording()->parts.size(), size_t(parts.size()));
            length = std::max(length, end);
        }
        EXPECT_NEAR(player.length(), length, 0.05);
    }
}

TEST(SessionPlay, DriftingCamerasStayWithinAFrameOfTheShowClock)
{
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    ShowPlayer player(mixer);
    player.setAutoTick(false);
    ASSERT_TRUE(loadAndWait(player, projectOf("drift"), sessionDir("drift")));
    const double frame = 1.0 / 15;
    // Late in the show, where a drift of 1.0005 has grown to 70 ms: play 3 s and look at
    // what both cameras show on every tick.
    player.seek(138);
    player.shuttle(1);
    for (int i = 0; i < 90; ++i) {
        tick(*mixer, player);
        for (const ShowPlayer::Track& t : player.tracks()) {
            const double local = player.time() - t.offset;
            const Recording::Part& p = t.player->recording()->parts[0];
            ASSERT_TRUE(waitFor([&] {
                t.player->present();
                const double shown = t.player->frameTime();
                return std::isfinite(shown) && std::abs(shown - local) <= frame * p.rate + 0.035;
            })) << t.name.toStdString() << " at " << player.time() << " shows " << t.player->frameTime()
                << " for " << local;
        }
    }
}
