// The application loading sets: the nine sets per language, and the stepping forward, backward
// and back again after a failed step.
#include "gameplay/FileManager.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "gameplay/LoadingSet.h"
#include "runtime/source/UpdateHeapContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace game;

namespace {

// A step that loads in `ticks` updates (0: at once) or fails its load.
class ScriptedStep : public LoadingStep {
public:
    // Both arguments stay fixed for the life of the step, so each later load repeats the same
    // script: the same number of ticks, or the same failure.
    ScriptedStep(int loadTicks, bool failLoad) : ticks(loadTicks), fail(failLoad) {}
    void load(GameModule*) override
    {
        // Counted before the outcome is decided, so a failed load still shows up in loads.
        ++loads;
        // Cleared on every attempt, so a failure from an earlier load does not stick to a later
        // one.
        failed = 0;
        if (fail) {
            failed = 1;
            state = LOADING_STEP_UNLOADED;
            return;
        }
        // The countdown starts again from ticks, which itself never changes, so a second load
        // takes as long as the first.
        left = ticks;
        state = ticks == 0 ? LOADING_STEP_LOADED : LOADING_STEP_LOADING;
    }
    void unload(GameModule*) override
    {
        ++unloads;
        state = LOADING_STEP_UNLOADED;
    }
    void tick(float) override
    {
        // The countdown runs only while loading, because && skips the decrement in any other
        // state. With ticks 2, the first tick leaves 1 and the step still loading, and the second
        // reaches 0 and makes it loaded.
        if (state == LOADING_STEP_LOADING && --left <= 0)
            state = LOADING_STEP_LOADED;
    }
    int ticks, left = 0;
    bool fail;
    int loads = 0, unloads = 0;
};

struct FileManagerFixture : ::testing::Test {
    void SetUp() override
    {
        // The contexts are handed over before initialise(), which already builds sets that the
        // first test reads.
        files.setMemoryContexts(&heap.table);
        ASSERT_EQ(files.initialise(), qevo::QE_OK);
    }
    void TearDown() override { EXPECT_EQ(files.shutdown(), qevo::QE_OK); }
    // An unknown key gives the same empty list as a set without steps, so tests for unknown keys
    // check findSet() itself. A step with no group name becomes "-", which keeps it apart from a
    // step whose name is the empty string; set 2 has both.
    std::vector<std::string> groups(int32_t key)
    {
        std::vector<std::string> out;
        const LoadingSet* set = files.findSet(key);
        for (uint32_t i = 0; set != nullptr && i < set->stepCount(); ++i) {
            const char* group = set->getStep(i)->getGroupName();
            out.push_back(group != nullptr ? group : "-");
        }
        return out;
    }
    // Replaces set 7's steps with scripted ones.
    std::vector<ScriptedStep*> script(std::initializer_list<std::pair<int, bool>> steps)
    {
        LoadingSet* set = files.findSet(7);
        // The old steps go first, so the indexes in the returned list match the positions in the
        // set.
        files.clearSet(set);
        std::vector<ScriptedStep*> out;
        for (const auto& s : steps) {
            // The set works on these very objects. The returned pointers are only for looking at
            // the counters, and the test never deletes them.
            ScriptedStep* step = qevo::qeNewFromPool<ScriptedStep>(heap.pool("UI"), s.first, s.second);
            EXPECT_EQ(set->addStep(step), qevo::QE_OK);
            out.push_back(step);
        }
        return out;
    }
    // Declared before files, so it is destroyed after it and the manager's memory outlives the
    // manager. The heap's name is the one script() asks for.
    qetest::UpdateHeapContext heap{"<HEAP name=\"UI\" size=\"1M\"/>"};
    FileManager files;
};

} // namespace

TEST_F(FileManagerFixture, TheNineSetsForEachLanguage)
{
    EXPECT_STREQ(FileManager::typeInfo.getShortName(), "FileManager");
    EXPECT_EQ(files.runWhilePaused, 1);
    EXPECT_EQ(files.active, 1);
    EXPECT_EQ(groups(0), (std::vector<std::string>{"application", "ui_fonts", "ui_fonts_standard", "ui_scenes_persistent",
                                                   "ui_platform_win"}));
    // The colour grading's group is named by the track at each load: none yet.
    EXPECT_EQ(groups(2), (std::vector<std::string>{"ui_scenes_frontend", "", "-", "ui_fonts_frontend",
                                                   "frontend_kart_assets", "-"}));
    EXPECT_EQ(groups(3), (std::vector<std::string>{"generic_particles", "gamevaluedata", "-", "sound", "environment_assetgroup",
                                                   "-", "ribbons", "tyremarks_materials", "kart_assets"}));
    EXPECT_EQ(groups(5), (std::vector<std::string>{"kart_assets_standard"}));
    EXPECT_EQ(groups(7), (std::vector<std::string>{}));
    // One key past the last set and one below the first both give null.
    EXPECT_EQ(files.findSet(9), nullptr);
    EXPECT_EQ(files.findSet(-1), nullptr);

    const LoadingSet* six = files.findSet(6);
    ASSERT_EQ(six->stepCount(), 10u);
    for (uint32_t i = 0; i < six->stepCount(); ++i) {
        const char* group = six->getStep(i)->getGroupName();
        // The null test comes first because a std::string must not be built from a null pointer.
        const bool weapons = group != nullptr && std::string(group) == "weapon_templates";
        EXPECT_EQ(six->getStep(i)->isUnloadedWithSet(), !weapons) << i;
    }

    const struct {
        int32_t language;
        const char* fonts; // null: none
        bool frontendFonts;
    } languages[] = {{0, "ui_fonts_standard", true}, {6, "ui_fonts_japanese", false}, {7, "ui_fonts_russian", true},
                     {8, "ui_fonts_polish", true},   {9, "ui_fonts_standard", true},  {10, nullptr, true}};
    for (const auto& l : languages) {
        // Sets are built again on top of those from the previous round. A size of exactly 5 below
        // also shows that the old steps are replaced and not added to.
        ASSERT_EQ(files.buildSets(l.language), qevo::QE_OK);
        const std::vector<std::string> zero = groups(0);
        if (l.fonts != nullptr) {
            ASSERT_EQ(zero.size(), 5u) << l.language;
            EXPECT_EQ(zero[2], l.fonts) << l.language;
        } else {
            // Without language fonts the step is left out altogether, not left unnamed, so the
            // later groups move up one place.
            EXPECT_EQ(zero, (std::vector<std::string>{"application", "ui_fonts", "ui_scenes_persistent", "ui_platform_win"}));
        }
        const std::vector<std::string> two = groups(2);
        EXPECT_EQ(std::count(two.begin(), two.end(), "ui_fonts_frontend"), l.frontendFonts ? 1 : 0) << l.language;
    }
}

TEST_F(FileManagerFixture, AnEmptySetIsLoadedAndNeverStarts)
{
    // Only asks for the state: 1 means loaded, and a set with no steps counts as loaded. An
    // unknown key answers 0, the same as an unloaded set.
    EXPECT_EQ(files.setStatus(7), 1u);
    EXPECT_EQ(files.loadSet(7), 0u) << "nothing to start";
    EXPECT_EQ(files.findSet(7)->current, -1);
    EXPECT_EQ(files.unloadSet(7), 1u);
    EXPECT_EQ(files.findSet(7)->current, -1);
    EXPECT_EQ(files.setStatus(42), 0u);
    EXPECT_EQ(files.loadSet(42), 0u);
}

TEST_F(FileManagerFixture, NStepsThatLoadAtOnceNeedNUpdatesEachWay)
{
    std::vector<ScriptedStep*> steps = script({{0, false}, {0, false}, {0, false}});
    EXPECT_EQ(files.setStatus(7), 0u);
    EXPECT_EQ(files.loadSet(7), 0u);
    // The first step is loaded inside loadSet() itself, before any update.
    EXPECT_EQ(steps[0]->loads, 1);
    for (int frame = 0; frame < 3; ++frame) {
        // Checked before each update, so the set must still be busy after two updates and idle
        // only after the third.
        EXPECT_NE(files.findSet(7)->current, -1) << frame;
        files.update(0.016f);
    }
    EXPECT_EQ(files.findSet(7)->current, -1);
    EXPECT_EQ(files.setStatus(7), 1u);
    EXPECT_EQ(files.loadSet(7), 1u) << "loaded: nothing starts";
    EXPECT_EQ(steps[0]->loads, 1);

    EXPECT_EQ(files.unloadSet(7), 1u);
    // Unloading also begins inside the call, with the last step; the updates below take care of
    // the rest.
    EXPECT_EQ(steps[2]->unloads, 1) << "back to front";
    for (int frame = 0; frame < 3; ++frame)
        files.update(0.016f);
    EXPECT_EQ(files.findSet(7)->current, -1);
    EXPECT_EQ(files.setStatus(7), 0u);
    EXPECT_EQ(steps[0]->unloads, 1);
    EXPECT_EQ(files.unloadSet(7), 0u) << "unloaded: nothing starts";
}

TEST_F(FileManagerFixture, AFailingStepUnwindsTheSet)
{
    // One step that loads at once, one that needs two ticks, one that fails, and one behind the
    // failure that must never be reached.
    std::vector<ScriptedStep*> steps = script({{0, false}, {2, false}, {0, true}, {0, false}});
    files.loadSet(7);
    EXPECT_EQ(files.loadSet(7), 2u) << "busy";
    // The limit of 20 frames keeps a set that never settles from hanging the test; the check on
    // current below then fails.
    for (int frame = 0; frame < 20 && files.findSet(7)->current != -1; ++frame)
        files.update(0.016f);
    const LoadingSet* set = files.findSet(7);
    EXPECT_EQ(set->current, -1);
    EXPECT_EQ(files.setStatus(7), 0u);
    EXPECT_TRUE(set->hasFailedStep());
    EXPECT_EQ(steps[3]->loads, 0);
    // The steps that had loaded before the failure are unloaded again, once each.
    EXPECT_EQ(steps[1]->unloads, 1);
    EXPECT_EQ(steps[0]->unloads, 1);
    // The failure mark outlives the unwinding, so a caller can still see why the set is unloaded
    // until it clears the mark.
    files.findSet(7)->clearFailedSteps();
    EXPECT_FALSE(set->hasFailedStep());
}
