#include "Platform/Media/FakeAudioBackend.h"

#include <gtest/gtest.h>

using namespace platform;

// The fake reports every end as the real backends do, so the loop count is
// honoured by the player itself.
TEST(AudioPlayerTest, LoopsStartOverAndOnlyTheLastEndIsReported)
{
    struct Case {
        int loops;
        // Ends the media reaches before the player reports one; 0: never within five.
        int endsUntilFinished;
    };
    for (const Case& c : {Case{0, 1}, Case{2, 3}, Case{-1, 0}}) {
        SCOPED_TRACE(c.loops);
        FakeAudioBackend backend;
        auto made = backend.makeFilePlayer(QUrl("https://sounds.test/a.mp3"));
        auto& player = *backend.players().back();
        int finished = 0;
        made->setFinishHandler([&](bool) { ++finished; });
        made->setNumberOfLoops(c.loops);
        made->play();
        int ends = 0;
        while (ends < 5 && finished == 0) {
            player.advance(1);
            player.reachEnd();
            ++ends;
        }
        EXPECT_EQ(finished == 0 ? 0 : ends, c.endsUntilFinished);
        EXPECT_EQ(player.isPlaying(), finished == 0);
        EXPECT_EQ(player.restartCount(), finished == 0 ? 5 : c.endsUntilFinished - 1);

        // Played again after its end, it loops as often as before.
        if (finished) {
            made->play();
            for (int i = 0; i < c.endsUntilFinished; ++i)
                player.reachEnd();
            EXPECT_EQ(finished, 2);
        }
    }
}
