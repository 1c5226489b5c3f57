// The screens' game values: race times rounded once, the results rows refilled in place with the
// rows past the classification emptied, the kart count kept to the grid, and every block
// withdrawn with its owner.
#include "ui/ScreenBlocks.h"

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using ui::ScreenBlocks;

TEST(ScreenBlocks, ARaceTimeIsRoundedOnceToTheMillisecond)
{
    struct Case {
        float seconds;
        const char* shown;
    };
    const Case cases[] = {
        {134.545f, "2:14.545"},
        {0.0f, "0:00.000"},
        {0.0004f, "0:00.000"},
        {59.9996f, "1:00.000"},  // the carry reaches the minutes: never "0:60.000"
        {119.9999f, "2:00.000"},
        {605.25f, "10:05.250"},
        {-0.5f, "-"},
        {std::nanf(""), "-"},
        {INFINITY, "-"},
    };
    for (const Case& c : cases) {
        char out[ScreenBlocks::kTimeBytes];
        ScreenBlocks::formatRaceTime(c.seconds, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.seconds;
    }
    char tiny[5];
    ScreenBlocks::formatRaceTime(134.545f, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "2:14") << "a short buffer is cut, never overrun";
}

TEST(ScreenBlocks, TheResultsRowsShowTheClassificationAndThoseAfterItNothing)
{
    ScreenBlocks blocks;
    const std::string longName(100, 'n');
    ScreenBlocks::ResultRow full[ScreenBlocks::kResultRows + 2] = {};
    for (uint32_t i = 0; i < ScreenBlocks::kResultRows + 2; ++i)
        full[i] = {"Kart", 60.0f + float(i), true};
    full[1] = {longName.c_str(), 61.0f, true};
    full[2] = {nullptr, 0.0f, false};
    blocks.setResults(full, ScreenBlocks::kResultRows + 2);
    EXPECT_EQ(blocks.getResultCount(), ScreenBlocks::kResultRows) << "the rows past the list are left out";
    EXPECT_STREQ(blocks.getResultText(0, ScreenBlocks::kColumnPosition), "1");
    EXPECT_STREQ(blocks.getResultText(11, ScreenBlocks::kColumnPosition), "12");
    EXPECT_STREQ(blocks.getResultText(11, ScreenBlocks::kColumnTime), "1:11.000");
    EXPECT_EQ(std::string(blocks.getResultText(1, ScreenBlocks::kColumnKart)), longName.substr(0, 64));
    EXPECT_STREQ(blocks.getResultText(2, ScreenBlocks::kColumnKart), "");
    EXPECT_STREQ(blocks.getResultText(2, ScreenBlocks::kColumnTime), "DNF");

    // A shorter race after it: the selection stays inside the list, the old rows show nothing.
    const_cast<qevo::QeSelection&>(blocks.getResultSelection()).setIndex(10);
    blocks.setResults(full, 3);
    EXPECT_EQ(blocks.getResultCount(), 3u);
    EXPECT_EQ(blocks.getResultSelection().getIndex(), 2u);
    EXPECT_STREQ(blocks.getResultSelection().getList().textAt(0), "Kart");
    EXPECT_STREQ(blocks.getResultSelection().getList().textAt(3), "");
    for (uint32_t column = 0; column < ScreenBlocks::kColumnCount; ++column)
        EXPECT_STREQ(blocks.getResultText(3, ScreenBlocks::Column(column)), "") << column;
    EXPECT_STREQ(blocks.getResultText(ScreenBlocks::kResultRows, ScreenBlocks::kColumnKart), "");
}

TEST(ScreenBlocks, TheKartCountKeepsToTheGrid)
{
    struct Case {
        uint32_t karts;
        uint32_t shown;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {12, 12}, {13, 12}, {0xFFFFFFFFu, 12}};
    ScreenBlocks blocks;
    for (const Case& c : cases) {
        blocks.setKartCount(c.karts);
        EXPECT_EQ(blocks.getKartCount(), c.shown) << c.karts;
    }
}

// Every block points into its owner: none may outlive it, whether all or only some went out.
TEST(ScreenBlocks, EveryBlockIsWithdrawnWithItsOwner)
{
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    qetest::QeTestPool pool;
    const bool ownInit = !registry.isInitialised();
    if (ownInit) {
        ASSERT_EQ(registry.init(pool), qevo::QE_OK);
    }
    const uint32_t before = registry.getBlockCount();
    {
        ScreenBlocks blocks;
        ASSERT_EQ(blocks.publish(), qevo::QE_OK);
        EXPECT_EQ(blocks.publish(), qevo::QE_OK) << "twice publishes nothing new";
        EXPECT_EQ(registry.getBlockCount(), before + 11 + 3 * ScreenBlocks::kResultRows);
        EXPECT_EQ(registry.find("race_results"), &blocks.getResultSelection());
        EXPECT_EQ(registry.find("main_menu_collection"), &blocks.mainMenuSelection());
        EXPECT_EQ(registry.find("options_video_rows"), &blocks.videoRowSelection());
        EXPECT_EQ(registry.find("options_sound_rows"), &blocks.soundRowSelection());
        EXPECT_EQ(registry.find("options_controls_rows"), &blocks.controlsRowSelection());
    }
    EXPECT_EQ(registry.getBlockCount(), before);
    EXPECT_EQ(registry.find("race_results"), nullptr);
    EXPECT_EQ(registry.find("main_menu_collection"), nullptr);
    if (ownInit)
        registry.shutdown();
}

// The menus' selections stop at their ends, so a press past the last row leaves the highlight
// where it is; the resolution row reads "-" without a display mode.
TEST(ScreenBlocks, TheMenusStopAtTheirEndsAndTheResolutionNamesItsMode)
{
    ScreenBlocks blocks;
    qevo::QeSelection& modes = blocks.mainMenuSelection();
    EXPECT_EQ(modes.count(), uint32_t(ScreenBlocks::kMainMenuModes));
    EXPECT_STREQ(modes.getList().textAt(ScreenBlocks::kModeOptions), "Options");
    EXPECT_FALSE(modes.previous());
    modes.setIndex(ScreenBlocks::kModeQuit);
    EXPECT_FALSE(modes.next());
    EXPECT_EQ(modes.getIndex(), uint32_t(ScreenBlocks::kModeQuit));
    qevo::QeSelection& rows = blocks.videoRowSelection();
    EXPECT_EQ(rows.count(), ScreenBlocks::kVideoRows);
    rows.setIndex(ScreenBlocks::kVideoRows - 1);
    EXPECT_FALSE(rows.next());
    EXPECT_STREQ(blocks.getResolutionText(), "-");
    blocks.setResolution(1280, 720);
    EXPECT_STREQ(blocks.getResolutionText(), "1280 x 720");
    blocks.setResolution(0, 720);
    EXPECT_STREQ(blocks.getResolutionText(), "-");
}

// The sound tab's sliders read "<step> / <last step>", a step past the end as the last one and a
// slider without steps as "-"; a row that is no slider changes neither text.
TEST(ScreenBlocks, TheVolumeTextsNameTheirSlidersSteps)
{
    ScreenBlocks blocks;
    EXPECT_STREQ(blocks.getMusicText(), "-");
    EXPECT_EQ(blocks.soundRowSelection().count(), uint32_t(ScreenBlocks::kSoundRows));
    EXPECT_STREQ(blocks.soundRowSelection().getList().textAt(ScreenBlocks::kRowVocals), "Vocals");
    EXPECT_EQ(blocks.controlsRowSelection().count(), uint32_t(ScreenBlocks::kControlsRows));
    const struct {
        ScreenBlocks::SoundRow row;
        uint32_t step, steps;
        const char* music;
        const char* effects;
    } cases[] = {
        {ScreenBlocks::kRowMusic, 9, 11, "9 / 10", "-"},
        {ScreenBlocks::kRowEffects, 0, 11, "9 / 10", "0 / 10"},
        {ScreenBlocks::kRowEffects, 14, 11, "9 / 10", "10 / 10"},
        {ScreenBlocks::kRowMusic, 3, 1, "-", "10 / 10"},
        {ScreenBlocks::kRowVocals, 5, 11, "-", "10 / 10"},
    };
    for (const auto& c : cases) {
        blocks.setVolume(c.row, c.step, c.steps);
        EXPECT_STREQ(blocks.getMusicText(), c.music) << int(c.row) << " " << c.step;
        EXPECT_STREQ(blocks.getEffectsText(), c.effects) << int(c.row) << " " << c.step;
    }
}
