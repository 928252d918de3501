// Transcribes the generated "panel" session once per test run, as the editor does, for the
// tests that score it (show_transcript_test.cpp): a CTest fixture.
#include "fixtures.h"
#include "show_speech.h"

#include <gtest/gtest.h>

using namespace sk;

// Every person of the panel gets words from their own track, and the transcription is kept
// for the tests that read it.
TEST(PanelTranscript, EveryPersonIsHeardAndTheWordsAreKept)
{
    const QJsonObject truth = test::sessionTruth("panel");
    const test::LoadedShow show = test::loadShow(test::sessionDir("panel"), truth);
    ASSERT_TRUE(show.error.isEmpty()) << show.error.toStdString();
    const ShowTranscript::Talkers talkers = ShowTranscript::talkers(show.voices, show.length);
    const QJsonObject heard = test::heardWords(show, talkers);
    ASSERT_EQ(heard.size(), 3);
    for (auto it = heard.begin(); it != heard.end(); ++it)
        EXPECT_GT(it.value().toArray().size(), 20) << it.key().toStdString();
    ASSERT_TRUE(test::writeHeard(QStringLiteral(SK_PANEL_HEARD), heard));
}
