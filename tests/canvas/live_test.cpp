// The canvas over a loaded show: cameras decode at the size the canvas asks for, and the canvas
// draws what the players deliver.
#include "canvas/Preview.h"
#include "fixtures.h"
#include "play_support.h"
#include "playback/TrackPlayer.h"

#include <QJsonArray>
#include <QPainter>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::test;

TEST(CanvasLive, CamerasDecodeAtTheAskedSizeAndShowInTheirTiles)
{
    QJsonArray rows;
    for (const QJsonValue& p : sessionTruth("duo")["project"].toObject()["people"].toArray()) {
        const QJsonObject o = p.toObject();
        rows.append(QJsonObject{{"name", o["name"]}, {"role", o["role"]}, {"file", o["file"]}});
    }
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    ShowPlayer player(mixer);
    player.setAutoTick(false);
    ASSERT_TRUE(loadAndWait(player, ProjectDocument(QJsonObject{{"people", rows}}), sessionDir("duo")));
    ASSERT_EQ(player.tracks().size(), 2);
    player.seek(3);

    Preview view(mixer);
    view.resize(176, 106); // a 160 × 90 frame: the tiles are 90 high, half the recordings
    PreviewInputs in;
    in.tracks = player.tracks();
    in.people = {"p0", "p1"};
    Shot shot;
    shot.id = "sh1";
    shot.s1 = 60;
    shot.lay = "split";
    shot.slotIds = {"p0", "p1"};
    shot.look = QJsonObject{{"bg", "#00ff00"}};
    in.shot = shot;
    in.now = 3;
    view.setInputs(in);

    // A tile 90 high shows the 180-high pictures at half their size: the player is
    // asked for half its natural size, and delivers it.
    const QHash<QString, QSize> sizes = view.pictureSizes();
    for (const ShowPlayer::Track& t : player.tracks()) {
        const QSize asked = sizes.value(t.id);
        EXPECT_EQ(asked, t.natural / 2) << t.id.toStdString();
        ASSERT_TRUE(waitFor([&] {
            t.player->present();
            return t.player->frame().size() == asked;
        })) << t.id.toStdString();
    }

    QImage img(view.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    view.paintCanvas(p);
    p.end();
    for (const QString& id : {QString("p0"), QString("p1")}) {
        const QRgb px = img.pixel(view.tileRect(id)->center().toPoint());
        EXPECT_FALSE(qGreen(px) > 200 && qRed(px) < 50) << id.toStdString() << ": background instead of the camera";
        EXPECT_GT(qRed(px) + qGreen(px) + qBlue(px), 30) << id.toStdString();
    }
}
