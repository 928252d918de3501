#include "fixtures.h"
#include "play_support.h"
#include "media/VideoReader.h"
#include "playback/ShowPlayer.h"
#include "playback/TrackPlayer.h"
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

namespace {
// The frame an exact look at local time `local` shows: its local start time, read from the
// file itself (the part's media time, stretched by its drift and placed).
double frameAt(const Recording& rec, double local)
{
    const Recording::Part* p = rec.partAt(local);
    if (!p) return std::nan("");
    auto reader = media::VideoReader::open(p->path, {});
    if (!reader || reader->seek((local - p->place) / p->rate) != media::ReadStatus::Ok) return std::nan("");
    return p->place + reader->time() * p->rate;
}
} // namespace

// The picture at a show time is the same however the playhead got there: by a seek, or by
// playing into it from before — also for a camera that starts recording after the show does and
// for one whose clock drifts.
TEST(SessionPlay, ThePictureAtAShowTimeIsTheSameHoweverItWasReached)
{
    // Every camera shows the frame of its own time now, after waiting for its pictures.
    const auto showsItsFrame = [](ShowPlayer& player, const char* how) {
        for (const ShowPlayer::Track& t : player.tracks()) {
            if (!t.player) continue;
            const double local = player.time() - t.offset;
            if (local < 0 || local >= t.duration - 0.1) continue;
            const double want = frameAt(*t.player->recording(), local);
            if (!std::isfinite(want)) continue;
            EXPECT_TRUE(waitFor([&] {
                t.player->present();
                return std::abs(t.player->frameTime() - want) < 1e-4;
            }, test::patient(3000))) << t.name.toStdString() << " " << how << " at show " << player.time() << " shows "
                      << t.player->frameTime() << ", the frame there starts at " << want;
        }
    };
    for (const char* session : {"trio-late-host", "drift"}) {
        SCOPED_TRACE(session);
        auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
        ShowPlayer player(mixer);
        player.setAutoTick(false);
        ASSERT_TRUE(loadAndWait(player, projectOf(session), sessionDir(session)));
        // Into the start of the camera that starts last, from a few places before it (the step
        // check's quarter second falls differently for each); for the drifting pair, late in the
        // show where the drift has grown to 70 ms.
        double late = 0;
        for (const ShowPlayer::Track& t : player.tracks()) late = std::max(late, t.offset);
        const QList<double> starts = QString(session) == "drift" ? QList<double>{136.0}
                                                                 : QList<double>{late - 0.3, late - 0.2, late - 0.12};
        for (double from : starts) {
            player.seek(from);
            player.shuttle(1);
            for (int i = 0; i < 20; ++i) {
                tick(*mixer, player);
                showsItsFrame(player, "playing");
            }
            player.pause();
            // Sought to: the same frames.
            for (double at : {from + 0.31, from + 0.52}) {
                player.seek(at);
                showsItsFrame(player, "sought");
            }
        }
    }
}
