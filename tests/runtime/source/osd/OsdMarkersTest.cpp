// The HUD's markers over a scripted camera and karts: the player views' projection, the in-game
// id tags (visibility, fades, marks, the two nearest names, the ghost and safety-car tag) and the
// pit warning (showing, fading, the mirrored kart), with the controls that read them.
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeConfig.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "osd/HudPlayerView.h"
#include "osd/OsdModule.h"
#include "osd/controls/OsdControlsMarkers.h"
#include "osd/controls/OsdControlsTeam.h"
#include "osd/elements/OsdElementsBoard.h"
#include "osd/elements/OsdElementsMarkers.h"
#include "osd/elements/OsdElementsPowerup.h"
#include "osd/elements/OsdElementsTeam.h"
#include "runtime/source/gameplay/TestMessageBus.h"
#include "runtime/source/osd/OsdModuleFixture.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

// Named, since the unity build joins this file's anonymous namespace with its neighbours'.
namespace hud_markers_test {

using namespace game;
using namespace qevo;

// Race modes handed to the module through raceMode(). The fixture starts in kRace unless a test
// passes another mode; under kTimeTrial the extra tag carries the ghost, under kRace the safety
// car.
constexpr int32_t kRace = 0, kTimeTrial = 8;
// One update per sixtieth of a second, so a fade of 2 per second moves 2 / 60, about 0.033, in a
// single module update.
constexpr float kStep = 1.0f / 60.0f;
// Half of this view angle is 45 degrees, whose tangent is 1, so a point at depth d reaches the top
// edge at height d: height 5 at depth 10 projects to y = 0.5.
constexpr float kHalfTurn = 1.5707964f; // 90 degrees of view
// The horizontal extent is the vertical one times this, so the expected x values are the sideways
// distance over depth times 16 / 9: 1 unit at depth 10 gives 0.1 / kAspect, about 0.056.
constexpr float kAspect = 16.0f / 9.0f;

// The camera stands at the origin looking along -z (the identity transform); kart k stands at
// positions[k].
class MarkerRace final : public OsdRaceView {
public:
    // Builds count drivers, of whom driver 0 is the local player and the rest are AI. The count
    // must not pass 12, the length of raceData, because each driver is given a pointer to its own
    // entry.
    explicit MarkerRace(uint32_t count)
    {
        for (uint32_t d = 0; d < count; ++d) {
            drivers.push_back(std::make_unique<Player>(d == 0 ? Player::eTypeProfile : Player::eTypeAI));
            // The slot index equals the position in drivers, which participant() and positions
            // rely on; playerName() prints it too, so slot 1 is "Driver1".
            drivers[d]->slotIndex = d;
            drivers[d]->raceData = &raceData[d];
            // Karts start in a line ahead of the camera, 10 units apart: kart 0 at z = -10, kart 1
            // at z = -20. Tests overwrite these before updating the module.
            positions.push_back({0.0f, 0.0f, -10.0f * float(d + 1)});
        }
        // Driver 0 alone gets a local index, in step with localPlayerCount() returning 1 and
        // localPlayer() returning null for any view but 0.
        drivers[0]->setLocalIndex(0);
    }
    int32_t raceFlowState() const override { return flow; }
    uint32_t localPlayerCount() const override { return 1; }
    Player* localPlayer(uint32_t q) const override { return q == 0 ? drivers[0].get() : nullptr; }
    int32_t raceMode() const override { return mode; }
    int32_t startLightStep() const override { return -1; }
    bool isSafetyCarOut() const override { return false; }
    uint32_t currentLapMs(int32_t) const override { return 0; }
    int32_t currentLap(int32_t) const override { return 1; }
    int32_t lapCount() const override { return 3; }
    int32_t racePosition(int32_t) const override { return 0; }
    bool parTimesMs(uint32_t*) const override { return false; }
    // A slot past the drivers gives null, so a race of four karts leaves the later slots empty for
    // the elements under test.
    Player* participant(uint32_t slot) const override { return slot < drivers.size() ? drivers[slot].get() : nullptr; }
    uint32_t teamCount() const override { return teams; }
    // Copies out the scripted kart state for the local player's kart. For any other kart it
    // returns false and leaves the output untouched.
    bool kartState(const Player& player, OsdKartState* out) const override
    {
        if (&player != drivers[0].get())
            return false;
        *out = kart;
        return true;
    }
    // The relation holds in one direction, from driver 0 towards the chosen rival. With nemesis
    // null no driver matches, since the address of a reference is not null.
    bool isNemesis(const Player& local, const Player& other) const override
    {
        return &local == drivers[0].get() && &other == nemesis;
    }
    bool isKingOfScreen(const Player& player) const override { return &player == king; }
    // Gives view 0 a camera at the default transform and refuses other views, which is how a test
    // gets a player without a camera. Only the vertical angle is set, while the expected x values
    // also count on a 16:9 shape.
    bool playerView(int32_t q, OsdViewData* out) const override
    {
        if (q != 0)
            return false;
        *out = OsdViewData{};
        out->fovY = kHalfTurn;
        return true;
    }
    // Finds the kart by the address of its Player and writes a default transform moved to the
    // kart's scripted position. A player that is not in drivers, or any listed kart while noKart
    // is set, gives false.
    bool kartTransform(const Player& player, OsdTransform* out) const override
    {
        for (uint32_t d = 0; d < drivers.size(); ++d) {
            if (drivers[d].get() == &player) {
                if (noKart)
                    return false;
                *out = OsdTransform{};
                // Rows 0 to 2 of the matrix hold the kart's axes in view space. Here row 1, the up
                // axis, becomes (1, 0, 0), so an offset of 2 along the kart's up moves a point 2
                // units to the right of the view.
                if (turned && d == 0) { // up along the view's x, forward along its y
                    const float axes[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
                    // Copies just the three axis rows; the position in row 3 is written afterwards
                    // for turned and upright karts alike.
                    for (uint32_t r = 0; r < 3; ++r)
                        for (uint32_t a = 0; a < 3; ++a)
                            out->m[r][a] = axes[r][a];
                }
                // Row 3 holds the translation, the same layout the ghost, the safety car and the
                // pit point use.
                for (uint32_t a = 0; a < 3; ++a)
                    out->m[3][a] = positions[d][a];
                return true;
            }
        }
        return false;
    }
    // Fills in the transform and the name whether or not there is a ghost, and reports its
    // presence through the return value alone, so a caller has to go by the result and not by the
    // written outputs.
    bool ghostTransform(int32_t, OsdTransform* out, const char** name) const override
    {
        *out = OsdTransform{};
        out->m[3][2] = -30.0f;
        *name = "Ghosty";
        return ghost;
    }
    // Works as ghostTransform() does: the place is written in any case and the flag is the answer.
    // At depth 40 the car lies between the near and far fade ranges that start() sets.
    bool safetyCarTransform(OsdTransform* out) const override
    {
        *out = OsdTransform{};
        out->m[3][2] = -40.0f;
        return safetyCar;
    }
    bool playerName(const Player& player, char* out, uint32_t capacity) const override
    {
        // snprintf cuts the name to the given capacity and still terminates it, so a small buffer
        // shortens the name.
        std::snprintf(out, capacity, "Driver%u", unsigned(player.slotIndex));
        return true;
    }
    // Knows one key and returns null for the rest, which stands for text without a translation.
    const char* localise(const char* key) const override
    {
        return std::string(key) == "lng_powerup_safetycar" ? "Safety Car" : nullptr;
    }

    // Held by pointer so that each Player keeps its address when the vector grows; nemesis, king
    // and the lookups above compare addresses.
    std::vector<std::unique_ptr<Player>> drivers;
    PlayerRaceData raceData[12];
    std::vector<std::array<float, 3>> positions;
    // 2 is the value under which the pit warning shows; the pit test switches to 3 to stop the
    // race and start the fade.
    int32_t flow = 2;
    int32_t mode = kRace;
    // Zero means no team race. The value matters to the id tags: with teams a kart outside the two
    // nearest keeps its pin, without them it loses pin and name.
    uint32_t teams = 0;
    // State of driver 0's kart alone; the pit tests write their requests and blocks here between
    // updates.
    OsdKartState kart;
    // Null means that nobody holds the mark. Both this and king may point at one driver, which is
    // the case the alternating icons need.
    const Player* nemesis = nullptr;
    const Player* king = nullptr;
    bool ghost = false;
    bool safetyCar = false;
    bool turned = false; // the player's kart on its side
    // Makes kartTransform() fail for each listed kart, so that an element can be tested against a
    // kart without a place.
    bool noKart = false;
};

// Shared set-up for the tests that need a live module: the scripted race, known tuning values,
// access to the records, and helpers that bind controls and advance time. Call start() first,
// since the other helpers that use the module or race depend on it.
class hud_markers : public osdtest::OsdModuleFixture {
protected:
    // Creates the race before the module, which is handed a bare pointer to it, and sets the mode
    // first so that the module is made under the mode the test asked for.
    void start(uint32_t karts, int32_t mode = kRace)
    {
        race = std::make_unique<MarkerRace>(karts);
        race->mode = mode;
        ASSERT_NO_FATAL_FAILURE(makeModule(race.get()));
        // Fixes the ranges the expected numbers rest on. The size runs from 1 at depth 5 to 0.5 at
        // depth 100, depth 100 is also where karts leave the view, and a tag past cone radius 0.9
        // is fully transparent.
        OsdTuning& t = tuning();
        t.idFarDepthMax = 100.0f;
        t.idFarDepthMin = 80.0f;
        t.idNearDepthMax = 2.0f;
        t.idNearDepthMin = 5.0f;
        t.idConeRadiusMax = 0.9f;
        t.idConeRadiusMin = 0.7f;
        t.idScaleNear = 1.0f;
        t.idScaleFar = 0.5f;
        t.idHeightAboveKart = 1.0f;
        t.confettiFadeSpeed = 1.0f;
    }
    // Returns a reference into the module's own element, so a record fetched once shows the
    // results of later updates. The cast is unchecked and relies on the element kind matching the
    // id asked for.
    IngameIdRecord& tags() { return static_cast<OsdElementIngameId*>(module->getElement(OsdModule::kIngameId, 0))->record; }
    // Gives the whole element and not just its record, because the tests read the phase from its
    // state as well.
    OsdElementPitWarning& pit() { return *static_cast<OsdElementPitWarning*>(module->getElement(OsdModule::kPitWarning, 0)); }
    // Makes a control outside any layout, attaches it to the named record and then gives it the
    // hashed context that picks its part, such as "id1" for the tag of slot 1. The caller owns the
    // control and hands it back through release().
    template <class Control>
    std::unique_ptr<Control> bound(const char* name, const char* contextText)
    {
        auto control = std::make_unique<Control>(&owner);
        QeUIDataBinding* binding = qeUIBoundDataRegistry().getBinding(name, nullptr);
        // EXPECT is used here because the ASSERT macros need a function returning void, and this
        // one returns the control.
        EXPECT_NE(binding, nullptr);
        EXPECT_EQ(control->setBoundData(binding, 0), QE_OK);
        control->setContext(qeUIHashName(contextText));
        return control;
    }
    // Lets the control drop what it holds, destroys it, and sweeps the registry last, so that the
    // sweep sees the binding without this user.
    template <class Control>
    void release(std::unique_ptr<Control>& control)
    {
        control->release();
        control.reset();
        qeUIBoundDataRegistry().collectUnused();
    }
    // Advances the module in whole frames. The slack of 1e-4 keeps rounding in the summed time
    // from adding a frame: 0.5 seconds gives 30 updates, 1 second gives 60.
    void run(float seconds)
    {
        for (float t = 0.0f; t < seconds - 1e-4f; t += kStep)
            module->update(kStep);
    }

    std::unique_ptr<MarkerRace> race;
};

// ---- The player's view

TEST(hud_markers_View, TheViewProjectsAheadAndRefusesBehind)
{
    // The view reads the race directly, so this test needs neither the module nor the fixture.
    MarkerRace race(1);
    HudPlayerView view;
    EXPECT_FALSE(view.isValid());
    // View 1 has no camera, as playerView() returns false for it, and the view has to stay invalid
    // after a failed update.
    view.update(race, 1);
    EXPECT_FALSE(view.isValid()) << "a player without a camera";
    view.update(race, 0);
    ASSERT_TRUE(view.isValid());
    // Expected places follow from the 90 degree view: at depth 10 the half height is 10 and the
    // half width 10 * 16 / 9, so x = 10 * kAspect lands on 1 and y = 5 on 0.5. The expected x and
    // y are unused where inView is false.
    const struct {
        float point[3];
        bool inView;
        float x, y;
    } cases[] = {
        {{0, 0, -10}, true, 0.0f, 0.0f},
        {{10 * kAspect, 0, -10}, true, 1.0f, 0.0f}, // the right edge at 45 degrees up the view
        {{0, 5, -10}, true, 0.0f, 0.5f},
        {{0, 0, 10}, false, 0.0f, 0.0f},
        {{0, 0, -150}, false, 0.0f, 0.0f}, // past the far distance of 100
    };
    for (const auto& c : cases) {
        float depth = 0.0f;
        // The two distances bound the depth that counts as in view, here 0 to 100. The edge case
        // at x = 1 shows that the border itself is still inside.
        EXPECT_EQ(view.isInView(c.point, 0.0f, 100.0f, &depth), c.inView) << c.point[2];
        HudScreenPoint p;
        if (!c.inView)
            continue;
        ASSERT_TRUE(view.project(c.point, &p));
        EXPECT_NEAR(p.x, c.x, 1e-4f);
        EXPECT_NEAR(p.y, c.y, 1e-4f);
    }
    // Three points at one depth: the base, one unit above it and one unit to its right, so the
    // screen direction between them is purely up or purely right.
    const float a[3] = {0, 0, -10}, above[3] = {0, 1, -10}, right[3] = {1, 0, -10};
    HudScreenPoint p;
    // Starts away from 0 so that the first expected result of 0 has to be written by the call.
    float angle = 1.0f;
    ASSERT_TRUE(view.screenAngleBetween(a, above, &p, &angle));
    EXPECT_NEAR(angle, 0.0f, 1e-5f) << "straight up the screen";
    ASSERT_TRUE(view.screenAngleBetween(a, right, &p, &angle));
    EXPECT_NEAR(angle, -kHalfTurn, 1e-4f) << "to the right: negated";
    // Two equal points give no direction to measure, yet the call must succeed with 0. The
    // variable still holds about -1.57 from the check before, so a call that left it alone would
    // fail.
    ASSERT_TRUE(view.screenAngleBetween(a, a, &p, &angle));
    EXPECT_FLOAT_EQ(angle, 0.0f) << "one point";
}

// ---- In-game id tags

TEST_F(hud_markers, TagsShowForKartsInViewAndFadeAtTheEdgeAndWithDistance)
{
    start(5);
    // Kart 1 ahead, 2 behind the camera, 3 beyond the far distance, 4 at the screen's edge.
    race->positions[1] = {0.0f, 0.0f, -20.0f};
    race->positions[2] = {0.0f, 0.0f, 20.0f};
    race->positions[3] = {0.0f, 0.0f, -150.0f};
    // Built backwards from the projection: at depth 20 the half width is 20 * kAspect, so this
    // sideways distance projects to x = 0.95, beyond the cone limit of 0.9 but within the screen.
    race->positions[4] = {0.95f * 20.0f * kAspect, 0.0f, -20.0f};
    race->positions[0] = {0.0f, 0.0f, -10.0f};
    // A second is long enough for the name fades, which run at 2 per second, to settle before the
    // values are read.
    run(1.0f);
    const IngameIdRecord& record = tags();
    EXPECT_EQ(record.showState, 2);
    EXPECT_EQ(record.targets[1].visible, 1);
    EXPECT_NEAR(record.targets[1].labelScale, 1.0f, 1e-4f) << "near and centred: full strength";
    // Depth 20 is 15 units past the near end of a range 95 long, so the size drops by 15 / 95 of
    // 0.5, from 1 to about 0.921.
    EXPECT_NEAR(record.targets[1].size, 1.0f + (20.0f - 5.0f) / 95.0f * -0.5f, 1e-4f);
    // Kart 2 fails on being behind the camera and kart 3 on distance; both must also have their
    // coordinates moved to the hidden value, not left at an old place.
    for (uint32_t k : {2u, 3u}) {
        EXPECT_EQ(record.targets[k].visible, 0) << k;
        EXPECT_FLOAT_EQ(record.targets[k].x, IngameIdTarget::kHidden) << k;
        EXPECT_FLOAT_EQ(record.targets[k].y, IngameIdTarget::kHidden) << k;
    }
    EXPECT_EQ(record.targets[4].visible, 1) << "at the edge it is in view";
    EXPECT_NEAR(record.targets[4].radius, 0.95f, 1e-3f);
    EXPECT_FLOAT_EQ(record.targets[4].pinScale, 0.0f) << "beyond the cone radius: transparent";
    // The player's own tag is positioned like the others and kept from showing by its two scales
    // of 0, which is why the control bound to "id0" is hidden further down.
    EXPECT_EQ(record.targets[0].visible, 1) << "the own kart is placed";
    EXPECT_FLOAT_EQ(record.targets[0].pinScale, 0.0f) << "but never shows";
    EXPECT_FLOAT_EQ(record.targets[0].labelScale, 0.0f);

    auto base = bound<OsdControlIngameIdBase>("hud_ingameid[0]", "");
    auto tag = bound<OsdControlIngameId>("hud_ingameid[0]", "id1");
    auto own = bound<OsdControlIngameId>("hud_ingameid[0]", "id0");
    // This text gets no binding of its own. It reaches the driver's name through its parent tag,
    // so the parent must be set and updated before the text is.
    OsdControlIngameIdText text(&owner);
    text.setParent(tag.get());
    text.setContext(qeUIHashName("textMain"));
    base->update(kStep);
    tag->update(kStep);
    own->update(kStep);
    text.update(kStep);
    EXPECT_TRUE(shown(*base));
    EXPECT_TRUE(shown(*tag));
    EXPECT_FALSE(shown(*own));
    char name[32] = "";
    ASSERT_TRUE(text.getText(name, sizeof(name)));
    EXPECT_STREQ(name, "Driver1");
    // The text outlives the tag, which is released below, so the link to the parent is cut while
    // the parent still exists.
    text.setParent(nullptr);
    release(base);
    release(tag);
    release(own);
}

// The group updates its tags itself, passing over those that stay hidden: each tag ends shown or
// hidden, and with its target, as its own update leaves a twin tag, while karts come into view,
// leave it, and come back.
TEST_F(hud_markers, TheGroupLeavesEachTagAsItsOwnUpdateWould)
{
    start(5);
    auto base = bound<OsdControlIngameIdBase>("hud_ingameid[0]", "");
    // Two sets of tags over the same record: the grouped ones are children of the base and are
    // updated by it, the twins have no parent here and are updated one by one as the reference.
    std::vector<std::unique_ptr<OsdControlIngameId>> grouped, twins;
    for (uint32_t k = 0; k < 5; ++k) {
        const std::string context = "id" + std::to_string(k);
        // One of the group's tags reads the record through its own binding, as the layouts bind them.
        if (k == 3)
            grouped.push_back(bound<OsdControlIngameId>("hud_ingameid[0]", context.c_str()));
        else
            grouped.push_back(std::make_unique<OsdControlIngameId>(&owner));
        grouped.back()->setContext(qeUIHashName(context.c_str()));
        // Attaching does not pass ownership: the vector keeps the control, and the children are
        // detached before they are released.
        ASSERT_EQ(base->attachChild(grouped.back().get()), QE_OK);
        twins.push_back(bound<OsdControlIngameId>("hud_ingameid[0]", context.c_str()));
    }
    const std::array<float, 3> left{-4.0f, 0.0f, -20.0f}, right{4.0f, 0.0f, -20.0f}, behind{0.0f, 0.0f, 20.0f};
    // One arrangement of karts 2 and 3 with the expected result, where character k of shownTags is
    // '1' if the tag of slot k shows. Slot 0 is the player's own kart and stays '0' throughout.
    struct Step {
        const char* label;
        std::array<float, 3> kart2, kart3;
        // Without teams just the two nearest tags show. With karts 1, 2 and 3 all at depth 20 the
        // result is "01100", so slots 1 and 2 win; once kart 2 is behind, slot 3 takes its place,
        // and kart 4 at depth 25 shows only when both are behind.
        const char* shownTags; // id0..id4
    } steps[] = {
        {"two and three behind", behind, behind, "01001"},
        {"two and three ahead", left, right, "01100"},
        {"two behind again", behind, right, "01010"},
        {"both behind", behind, behind, "01001"},
    };
    // Karts 0, 1 and 4 keep these places through all the steps, so that changes come from karts 2
    // and 3 alone.
    race->positions[0] = {0.0f, 0.0f, -10.0f};
    race->positions[1] = {0.0f, 0.0f, -20.0f};
    race->positions[4] = {1.0f, 0.0f, -25.0f};
    for (const Step& step : steps) {
        race->positions[2] = step.kart2;
        race->positions[3] = step.kart3;
        // Lets the name fades finish, so that a tag is compared once it is settled and not halfway
        // through a change.
        run(1.0f);
        // This one call has to update the grouped tags as well; they get no update of their own in
        // the loop below.
        base->update(kStep);
        ASSERT_TRUE(shown(*base)) << step.label;
        std::string tagsShown;
        for (uint32_t k = 0; k < 5; ++k) {
            twins[k]->update(kStep);
            tagsShown += shown(*grouped[k]) ? '1' : '0';
            EXPECT_EQ(shown(*grouped[k]), shown(*twins[k])) << step.label << " id" << k;
            // Checks that a tag points at its target in the record even when it is hidden, so that
            // it is ready when its kart comes back into view.
            EXPECT_EQ(grouped[k]->tag, &tags().targets[k]) << step.label << " id" << k;
        }
        EXPECT_EQ(tagsShown, step.shownTags) << step.label;
    }
    // The base must let go of its children before they are destroyed, since it would otherwise
    // keep pointers to dead controls.
    base->detachChildren();
    for (auto& tag : grouped)
        release(tag);
    for (auto& tag : twins)
        release(tag);
    release(base);
}

TEST_F(hud_markers, ANemesisWhoIsKingAlternatesTheTwoIconsEveryTwoSeconds)
{
    start(2);
    // Both roles go to one driver before the first update, so the two marks are added in the same
    // frame and their order shows which is added first.
    race->nemesis = race->drivers[1].get();
    race->king = race->drivers[1].get();
    module->update(kStep);
    const IngameIdTarget& rival = tags().targets[1];
    EXPECT_STREQ(rival.iconName, "GtIcons.NemesisIcon") << "the nemesis mark came first";
    std::vector<std::string> seen;
    // Seven seconds hold three changes, at about 2, 4 and 6 seconds, and end before a fourth,
    // which gives the four entries expected below.
    for (int frame = 0; frame < 60 * 7; ++frame) {
        module->update(kStep);
        // A std::string cannot be built from null, so a missing icon is recorded as an entry of
        // its own and would show up as an extra item in the list.
        const std::string icon = rival.iconName != nullptr ? rival.iconName : "";
        // Stores an icon when it differs from the last one, which turns 420 frames into a short
        // list of changes.
        if (seen.empty() || seen.back() != icon)
            seen.push_back(icon);
    }
    const std::vector<std::string> expected = {"GtIcons.NemesisIcon", "GtIcons.KosIcon", "GtIcons.NemesisIcon",
                                               "GtIcons.KosIcon"};
    EXPECT_EQ(seen, expected);
    // The loop ends with the king mark in front. Taking it away must move the nemesis mark up to
    // the first place and leave the second place empty.
    race->king = nullptr;
    module->update(kStep);
    EXPECT_STREQ(rival.iconName, "GtIcons.NemesisIcon") << "the crown gone, the nemesis mark stays";
    EXPECT_EQ(rival.marks[1], kMarkNone);
}

TEST(hud_markers_Marks, MarksStayCompactInOrder)
{
    // The mark functions work on a bare target, so their order and timer rules can be tested
    // without a race or module.
    IngameIdTarget tag;
    ingameIdAddMark(tag, kMarkNemesis);
    ingameIdAddMark(tag, kMarkKingOfScreen);
    ingameIdAddMark(tag, kMarkNemesis);
    EXPECT_EQ(tag.marks[0], kMarkNemesis);
    EXPECT_EQ(tag.marks[1], kMarkKingOfScreen);
    EXPECT_EQ(tag.marks[2], kMarkNone) << "a mark is held once";
    // An arbitrary running time that tells the two removals apart: taking out the second mark
    // leaves it at 1.5, taking out the first sets it back to 0.
    tag.markTimer = 1.5f;
    ingameIdRemoveMark(tag, kMarkKingOfScreen);
    EXPECT_FLOAT_EQ(tag.markTimer, 1.5f) << "removing a later mark keeps the timer";
    ingameIdAddMark(tag, kMarkKingOfScreen);
    // With two marks a rotation swaps them, so nemesis then king becomes king then nemesis, and
    // the removal that follows hits the first place.
    ingameIdRotateMarks(tag);
    EXPECT_EQ(tag.marks[0], kMarkKingOfScreen);
    EXPECT_EQ(tag.marks[1], kMarkNemesis);
    ingameIdRemoveMark(tag, kMarkKingOfScreen);
    EXPECT_FLOAT_EQ(tag.markTimer, 0.0f) << "removing the first mark restarts the timer";
    EXPECT_EQ(tag.marks[0], kMarkNemesis);
    ingameIdRotateMarks(tag);
    EXPECT_EQ(tag.marks[0], kMarkNemesis) << "one mark rotates onto itself";
}

TEST_F(hud_markers, OfThreeCloseKartsOnlyTheTwoNearestKeepTheirNames)
{
    start(4);
    // The depths are 12, 10 and 14 for karts 1, 2 and 3, so the third is the one left out. All are
    // well inside the depth range, so distance fading plays no part.
    race->positions[1] = {-1.0f, 0.0f, -12.0f};
    race->positions[2] = {1.0f, 0.0f, -10.0f};
    race->positions[3] = {0.0f, 0.0f, -14.0f};
    run(1.0f);
    const IngameIdRecord& record = tags();
    EXPECT_NEAR(record.targets[2].labelScale, 1.0f, 1e-3f);
    EXPECT_NEAR(record.targets[1].labelScale, 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(record.targets[3].labelScale, 0.0f) << "the third fades to nothing";
    EXPECT_FLOAT_EQ(record.targets[3].pinScale, 0.0f);
    // Turned on only now, after the check without teams, so that the same karts show the
    // difference: the pin of a kart outside the nearest two was 0 before and is 1 from here on.
    race->teams = 2;
    // The order by depth becomes 1, 3, 2 with depths 12, 14 and 16, so kart 2 loses its name and
    // kart 3 gains one.
    race->positions[2] = {1.0f, 0.0f, -16.0f}; // now the farthest
    module->update(kStep);
    // After one frame the outgoing name stands at 1 - 2 / 60, about 0.967, while the incoming one
    // below stands at 2 / 60, about 0.033: both move at the same speed and at the same time.
    EXPECT_NEAR(record.targets[2].alpha, 1.0f - 2.0f * kStep, 1e-4f) << "its name fades at 2 per second";
    EXPECT_NEAR(record.targets[2].pinScale, 1.0f, 1e-3f) << "in a team race every pin stays";
    // The pin was 0 one frame earlier and is already full, so a pin returning with a team race
    // does not go through the name's fade.
    EXPECT_NEAR(record.targets[3].pinScale, 1.0f, 1e-3f);
    EXPECT_NEAR(record.targets[3].labelScale, 2.0f * kStep, 1e-4f) << "the new second nearest's name comes in";
}

TEST_F(hud_markers, TheExtraTagCarriesTheGhostsNameOrTheSafetyCar)
{
    start(1, kTimeTrial);
    // Both the ghost and the safety car are present from the start, so it is the race mode that
    // decides which one the extra tag carries.
    race->ghost = true;
    race->safetyCar = true;
    run(0.5f);
    const IngameIdTarget& extra = tags().targets[IngameIdRecord::kSpecial];
    EXPECT_EQ(extra.visible, 1);
    EXPECT_STREQ(extra.labelText, "Ghosty");
    EXPECT_EQ(extra.iconName, nullptr);
    // The mode is changed while the module is inactive and the module is then started again under
    // the new one. The record stays the same object, so the reference taken above is read again
    // afterwards.
    module->deactivate();
    race->mode = kRace;
    module->activate();
    run(0.5f);
    // The safety car gives a text key and an icon, whereas the ghost gave a ready text and no
    // icon.
    EXPECT_STREQ(extra.labelKey, "lng_powerup_safetycar");
    EXPECT_STREQ(extra.iconName, "GtIcons.SafetyIcon");
    // The tag goes within a single update, with no fade, and its place is set to the hidden value.
    race->safetyCar = false;
    module->update(kStep);
    EXPECT_EQ(extra.visible, 0);
    EXPECT_FLOAT_EQ(extra.x, IngameIdTarget::kHidden);
}

TEST_F(hud_markers, ZeroGameValuesGiveFiniteTagOpacities)
{
    start(3);
    OsdTuning& t = tuning();
    // The reference is to the live tuning, so this assignment wipes the values that start() set. A
    // ramp whose two ends are both 0 would divide by 0 if it were computed plainly.
    t = OsdTuning{};
    t.idFarDepthMax = 100.0f; // in view; every other range 0
    run(0.5f);
    // Goes through each target in the record, including slots without a kart and the extra tag, as
    // none may hold an infinity or a NaN.
    for (const IngameIdTarget& tag : tags().targets) {
        EXPECT_TRUE(std::isfinite(tag.pinScale));
        EXPECT_TRUE(std::isfinite(tag.labelScale));
        EXPECT_TRUE(std::isfinite(tag.size));
    }
    // Samples at, inside and beyond the usual range, called with the default tuning where even the
    // far depth is unset.
    const struct {
        float depth, radius;
    } cases[] = {{0.0f, 0.0f}, {10.0f, 0.5f}, {200.0f, 2.0f}};
    for (const auto& c : cases) {
        EXPECT_TRUE(std::isfinite(ingameIdLabelScale(c.depth, c.radius, OsdTuning{})));
        EXPECT_FLOAT_EQ(ingameIdSize(c.depth, OsdTuning{}), 0.0f) << "the near end's scale";
    }
}

// ---- Pit warning

TEST_F(hud_markers, ThePitWarningShowsOnlyForARequestAndFadesWhenTheRaceStops)
{
    start(1);
    OsdTuning& t = tuning();
    // Bounds within which a pit point 50 units ahead is past the near fade and short of the far
    // limit, so full opacity is expected of it.
    t.pitLimitNearDepthMin = 1.0f;
    t.pitLimitNearDepthMax = 10.0f;
    t.pitLimitFarDepth = 100.0f;
    t.pitScaleNear = 1.0f;
    t.pitScaleFar = 0.5f;
    t.pitFovMin = 30.0f;
    t.pitFovMax = 60.0f;
    t.pitLockHorizontal = 0.8f;
    t.pitLimitTop = 0.8f;
    t.pitLimitBottom = -0.8f;
    // Row 3 is the translation of the pit point, which puts it 50 units straight ahead. It is set
    // before there is a request, so that the first check shows a point alone is not enough.
    race->kart.pitPoint[3][2] = -50.0f;
    run(1.0f);
    EXPECT_EQ(pit().state.phase, 0u) << "no pit-warning point";
    EXPECT_FLOAT_EQ(pit().record.opacity, 0.0f);
    // The request itself. Two seconds then leave time for the phases and for the opacity to reach
    // 1.
    race->kart.pitStatus = 2;
    run(2.0f);
    EXPECT_EQ(pit().state.phase, 2u);
    EXPECT_NEAR(pit().record.opacity, 1.0f, 1e-4f) << "ahead and far enough: full";
    EXPECT_EQ(pit().record.pulse, 1);
    auto icon = bound<ui::OsdControlPitWarning>("hud_pitwarning[0]", "");
    icon->update(kStep);
    EXPECT_TRUE(shown(*icon));
    // The control is checked after the module and then the control have updated, because the
    // mirrored flag has to pass through both to reach what is shown.
    race->kart.mirrored = 1;
    module->update(kStep);
    icon->update(kStep);
    EXPECT_FALSE(shown(*icon)) << "a mirrored kart hides it";
    race->kart.mirrored = 0;
    race->flow = 3;
    // Taken right before the stop, so that the expected fall is measured from the actual opacity
    // and not from an assumed 1.
    const float before = pit().record.opacity;
    run(0.5f);
    // The phase is back at 0 while the opacity is still about half way down, so phase 0 does not
    // by itself mean that nothing is drawn.
    EXPECT_EQ(pit().state.phase, 0u);
    // Of the 30 frames in half a second 28 lower the opacity, by 28 / 60 or about 0.467, which is
    // the same as 0.5 less two frames.
    EXPECT_NEAR(pit().record.opacity, before - 0.5f + 2.0f * kStep, 1e-3f)
        << "one unit a second once stopped (two frames go to the phases)";
    release(icon);
}

TEST_F(hud_markers, APitRequestBlockedOrHeldByTheKartShowsNothing)
{
    start(1);
    // A request is present in all the cases, so whatever keeps the phase at 0 is the one other
    // field the case sets.
    race->kart.pitStatus = 1;
    const struct {
        uint8_t blocked, held;
        int32_t mode;
    } cases[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 2}};
    for (const auto& c : cases) {
        // Each pass writes all three fields, so no case inherits a block from the one before.
        race->kart.pitBlocked = c.blocked;
        race->kart.held = c.held;
        race->kart.kartMode = c.mode;
        run(0.5f);
        // The byte fields are cast because a stream would print a uint8_t as a character and not
        // as a number.
        EXPECT_EQ(pit().state.phase, 0u) << int(c.blocked) << int(c.held) << c.mode;
    }
    // The loop leaves the last case in place, a request with kart mode 2 and no block, so this
    // value is the only change before the warning shows.
    tuning().pitDebugActive = 1;
    run(0.2f);
    EXPECT_EQ(pit().state.phase, 2u) << "the debug value lets kart mode 2 show it";
}

// ---- The team modifier banner

// The banner floats at the kart's point moved by the offset along the kart's own axes, at the
// screen angle of the kart's up axis; it keeps no place while the kart has no transform.
TEST_F(hud_markers, TheBannerFloatsOverThePlayersKartAlongItsOwnAxes)
{
    start(1);
    // A reference into the module's element, read again after each update below.
    TeamModifierRecord& banner =
        static_cast<OsdElementTeamModifier*>(module->getElement(OsdModule::kTeamModifier, 0))->record;
    // Input and expected place for one update. At depth 10 an up offset of 2 gives y = 0.2; on the
    // turned kart the same offset points to the right, giving x = 0.2 / kAspect and an angle of
    // -90 degrees.
    struct Case {
        float offset[3];
        float kart[3];
        bool turned; // the kart lies on its side: its up axis is the view's x
        float x, y, angle;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, -10}, false, 0.0f, 0.0f, 0.0f},
        {{0, 2, 0}, {0, 0, -10}, false, 0.0f, 0.2f, 0.0f},
        {{1, 0, 0}, {0, 0, -10}, false, 0.1f / kAspect, 0.0f, 0.0f},
        {{0, 2, 0}, {0, 0, -10}, true, 0.2f / kAspect, 0.0f, -kHalfTurn},
        {{0, 0, 0}, {5, 5, -10}, false, 0.5f / kAspect, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        // Offset and position are both rewritten for each case, so the cases do not depend on
        // their order.
        for (uint32_t a = 0; a < 3; ++a) {
            tuning().idKartOffset[a] = c.offset[a];
            race->positions[0][a] = c.kart[a];
        }
        race->turned = c.turned;
        module->update(kStep);
        ASSERT_EQ(banner.placed, 1) << c.offset[1] << " " << c.kart[0];
        EXPECT_NEAR(banner.point.x, c.x, 1e-4f) << c.offset[0] << c.offset[1] << " " << c.kart[0];
        EXPECT_NEAR(banner.point.y, c.y, 1e-4f) << c.offset[0] << c.offset[1] << " " << c.kart[0];
        EXPECT_NEAR(banner.angle, c.angle, 1e-4f) << c.offset[0] << c.offset[1] << " " << c.kart[0];
        EXPECT_EQ(banner.localPlayer, 0);
    }
    race->turned = false;
    // The last case left the banner placed, so this also checks that the flag is cleared and not
    // just never set.
    race->noKart = true;
    module->update(kStep);
    EXPECT_EQ(banner.placed, 0) << "no kart, no place";
    auto group = bound<OsdControlTeamModifier>("hud_team_modifier[0]", "");
    group->update(kStep);
    // A key of 0 means the group has no override of its own to move it.
    EXPECT_EQ(group->getOverrideKey(), 0u) << "unplaced: the group keeps its layout place";
    release(group);
}

// ---- The shipped HUD package and layouts

// Each view's controls in the shipped package: type -> (name or context -> element id, 0 none).
struct ShippedControl {
    // The key is the bound name if the node has one, otherwise its context: a node with only the
    // context "id3" has "id3" as key and no separate context.
    std::string type, key;
    uint32_t elementId = 0;
    std::string context; // the context after a bound name; empty when none
};

// Cuts the package text into one stretch per view and collects the nodes in each by pattern, in
// file order. The result has one entry for each quadrant, and a view that is not found gives an
// empty list.
std::vector<std::vector<ShippedControl>> shippedViews()
{
    const std::string text = qetest::readFile(qetest::sourcePath("data/ui/hud/hud_package.xml"));
    std::vector<std::vector<ShippedControl>> views;
    for (uint32_t q = 0; q < OsdModule::kQuadrants; ++q) {
        const size_t begin = text.find("name=\"hud[" + std::to_string(q) + "]\"");
        size_t end = text.find("name=\"hud[" + std::to_string(q + 1) + "]\"");
        // The last view has no following view to end it, so its stretch runs to the end of the
        // screens.
        if (end == std::string::npos)
            end = text.find("</screens>");
        // Added before the check that may skip the view, so that index q still belongs to view q
        // when an earlier one is missing.
        views.emplace_back();
        if (begin == std::string::npos || end == std::string::npos)
            continue;
        // A node's element id and its first name or context, in the order the package writes them.
        static const std::regex node(R"re(<node type="(\w{4})" name="[^"]*">\s*(?:<uint32 name="elementId" value="(\d+)"/>\s*)?(?:<dict name="property">\s*<text name="(?:name|context)" value="([^"]*)"/>\s*(?:<text name="context" value="([^"]*)"/>)?)?)re");
        const std::string scene = text.substr(begin, end - begin);
        for (std::sregex_iterator it(scene.begin(), scene.end(), node), last; it != last; ++it) {
            const std::smatch& m = *it;
            // An optional part that did not match reads as an empty string, but stoul would throw
            // on that, hence the test before the number is converted.
            views.back().push_back({m[1].str(), m[3].str(), m[2].matched ? uint32_t(std::stoul(m[2].str())) : 0u, m[4].str()});
        }
    }
    return views;
}

// Collects the ids in a layout regardless of nesting; an id used twice counts once.
std::set<uint32_t> layoutElementIds(const char* layout)
{
    const std::string text = qetest::readFile(qetest::sourcePath((std::string("data/ui/hud/") + layout).c_str()));
    std::set<uint32_t> ids;
    static const std::regex id(R"re(elementId="(\d+)")re");
    for (std::sregex_iterator it(text.begin(), text.end(), id), last; it != last; ++it)
        ids.insert(uint32_t(std::stoul((*it)[1].str())));
    return ids;
}

// Each element id of a layout with the id of the element holding it (0 at the top).
std::map<uint32_t, uint32_t> layoutParents(const char* layout)
{
    const std::string text = qetest::readFile(qetest::sourcePath((std::string("data/ui/hud/") + layout).c_str()));
    std::map<uint32_t, uint32_t> parents;
    // The ids of the elements that are open at this point in the text, innermost last, so the back
    // is the holder of the next element found.
    std::vector<uint32_t> open;
    static const std::regex tag(R"re(<element [^>]*?elementId="(\d+)"[^>]*?(/?)>|</element>)re");
    for (std::sregex_iterator it(text.begin(), text.end(), tag), last; it != last; ++it) {
        const std::smatch& m = *it;
        // The pattern also matches closing tags, and those have no id, so an unmatched first group
        // means that the innermost element ends here.
        if (!m[1].matched) {
            if (!open.empty())
                open.pop_back();
            continue;
        }
        const uint32_t id = uint32_t(std::stoul(m[1].str()));
        // The holder is read before the element itself is pushed. If element 5 holds element 7,
        // the result is 5 -> 0 and 7 -> 5.
        parents[id] = open.empty() ? 0u : open.back();
        // A self-closed element holds nothing and has no closing tag to pop it, so it is not
        // pushed.
        if (m[2].str().empty())
            open.push_back(id);
    }
    return parents;
}

// A race of four karts has no slots past 3: a view whose tags name only later slots shows none.
TEST(hud_markers_Shipped, EveryViewTagsEverySlotAndTheSafetyCar)
{
    const auto views = shippedViews();
    // A missing view still counts as an entry here; it is the comparisons in the loop that fail on
    // its empty list.
    ASSERT_EQ(views.size(), OsdModule::kQuadrants);
    for (uint32_t q = 0; q < views.size(); ++q) {
        std::set<std::string> tags;
        uint32_t pins = 0, names = 0;
        for (const ShippedControl& control : views[q]) {
            if (control.type == "OSID") {
                EXPECT_NE(control.elementId, 0u) << "view " << q << " tag " << control.key;
                tags.insert(control.key);
            }
            // Each tag needs one pin and one main text, so both counts are compared with the
            // number of wanted tags, which is the player slots plus the safety car.
            pins += control.type == "OIDP" ? 1 : 0;
            names += control.type == "OIDT" && control.key == "textMain" ? 1 : 0;
        }
        std::set<std::string> wanted{"safety"};
        for (uint32_t k = 0; k < IngameIdRecord::kPlayers; ++k)
            wanted.insert("id" + std::to_string(k));
        EXPECT_EQ(tags, wanted) << "view " << q;
        EXPECT_EQ(pins, wanted.size()) << "view " << q;
        EXPECT_EQ(names, wanted.size()) << "view " << q;
    }
}

// The warnings, fuel, king of the screen, racing line and pit icon of each view are bound to the
// view's own blocks and drawn by elements of every layout that shows the view.
TEST(hud_markers_Shipped, EveryViewBindsItsGaugesToItsOwnBlocksAndItsLayoutsDrawThem)
{
    // The starting lights' single set is left out of the split layouts on purpose.
    static const std::set<std::string> kDrawnTypes{"OSID", "OIDP", "OIDT", "OKSL", "OCFG", "OCFO", "ORLT",
                                                   "ORLO", "OCPW", "OPWI", "OPWR", "OPWC", "OPWV"};
    const auto views = shippedViews();
    ASSERT_EQ(views.size(), OsdModule::kQuadrants);
    // The number is how many views a layout shows, counted from view 0. So view 0 is checked in
    // all three layouts, view 1 in two of them, and views 2 and 3 in the four-player one.
    const struct {
        const char* file;
        uint32_t views;
    } layouts[] = {{"single_player_osd_layout.xml", 1}, {"two_player_osd_layout.xml", 2}, {"four_player_osd_layout.xml", 4}};
    for (uint32_t q = 0; q < views.size(); ++q) {
        const std::string suffix = "[" + std::to_string(q) + "]";
        std::map<std::string, std::set<std::string>> groups;
        std::set<uint32_t> drawn;
        for (const ShippedControl& control : views[q]) {
            groups[control.type].insert(control.key);
            // An id of 0 means that the package names no element for the control, so there is
            // nothing to look for in a layout.
            if (control.elementId != 0 && kDrawnTypes.count(control.type) != 0)
                drawn.insert(control.elementId);
        }
        // Asking the map for a type that the view lacks makes an empty set, so a missing control
        // fails the comparison. The suffix catches a view bound to another view's block.
        EXPECT_EQ(groups["OKSC"], std::set<std::string>{"hud_king_of_screen" + suffix});
        EXPECT_EQ(groups["OKSL"].size(), 12u) << "view " << q;
        EXPECT_EQ(groups["OCFR"], std::set<std::string>{"hud_fuel_pump" + suffix});
        // The set is wrapped in parentheses because the commas in its braces would otherwise split
        // the macro's arguments.
        EXPECT_EQ(groups["OCFO"], (std::set<std::string>{"black", "red", "white"})) << "view " << q;
        EXPECT_EQ(groups["ORLC"], std::set<std::string>{"hud_racing_line_message" + suffix});
        EXPECT_EQ(groups["ORLO"], (std::set<std::string>{"left_approach", "right_approach", "otc_flags"}));
        EXPECT_EQ(groups["ORLA"], (std::set<std::string>{"main_anim", "sub_anim"}));
        EXPECT_EQ(groups["OWPC"], std::set<std::string>{"hud_powerup_warning" + suffix});
        std::set<std::string> warnings;
        // The warning records are numbered from 1, unlike the views, so the first one in view 0 is
        // "hud_powerup_warning_1[0]".
        for (uint32_t w = 1; w <= PowerupWarningRecord::kRecords; ++w)
            warnings.insert("hud_powerup_warning_" + std::to_string(w) + suffix);
        EXPECT_EQ(groups["OCPW"], warnings) << "view " << q;
        EXPECT_EQ(groups["OPWI"], warnings) << "view " << q;
        EXPECT_EQ(groups["OPWR"], warnings) << "view " << q;
        EXPECT_EQ(groups["OPWC"], std::set<std::string>{"hud_pitwarning" + suffix});
        EXPECT_EQ(groups["OPWV"], std::set<std::string>{"hud_pitwarning" + suffix});
        for (const auto& layout : layouts) {
            if (q >= layout.views)
                continue;
            const std::set<uint32_t> ids = layoutElementIds(layout.file);
            for (uint32_t id : drawn)
                EXPECT_EQ(ids.count(id), 1u) << layout.file << " lacks element " << id << " of view " << q;
        }
    }
}

// Every view's live-position column: its group bound to the view's own record, the eight slot
// nodes the rows wait for, twelve rows of background, position, score and score change, and the
// right pill's texts (the score among them), each drawn by an element of every layout showing it.
TEST(hud_board_Shipped, EveryViewPlacesItsLivePositionColumnAndRightPillTextsInItsLayouts)
{
    const auto views = shippedViews();
    ASSERT_EQ(views.size(), OsdModule::kQuadrants);
    const struct {
        const char* file;
        uint32_t views;
    } layouts[] = {{"single_player_osd_layout.xml", 1}, {"two_player_osd_layout.xml", 2}, {"four_player_osd_layout.xml", 4}};
    for (uint32_t q = 0; q < views.size(); ++q) {
        const std::string suffix = "[" + std::to_string(q) + "]";
        std::map<std::string, uint32_t> counts;
        std::set<std::string> columns, scoreGroups;
        std::set<uint32_t> drawn;
        for (const ShippedControl& control : views[q]) {
            // rfind with position 0 tests for a prefix, which takes in the whole live-position
            // family along with the right pill's texts.
            if (control.type.rfind("OLP", 0) != 0 && control.type != "OPRT")
                continue;
            ++counts[control.type];
            if (control.type == "OLPC")
                columns.insert(control.key);
            EXPECT_NE(control.elementId, 0u) << "view " << q << " " << control.type << " " << control.key;
            drawn.insert(control.elementId);
        }
        EXPECT_EQ(columns, std::set<std::string>{"hud_live_position" + suffix});
        EXPECT_EQ(counts["OLPN"], LivePositionRecord::kSlots) << "view " << q;
        EXPECT_EQ(counts["OLPO"], LivePositionRecord::kRows) << "view " << q;
        EXPECT_EQ(counts["OLPB"], LivePositionRecord::kRows) << "view " << q;
        // Three texts for each row: position, score and score change.
        EXPECT_EQ(counts["OLPT"], 3 * LivePositionRecord::kRows) << "view " << q;
        EXPECT_EQ(counts["OPRT"], 6u) << "view " << q << ": lap count and limit, two time-trial times, score and limit";
        for (const auto& layout : layouts) {
            if (q >= layout.views)
                continue;
            const std::set<uint32_t> ids = layoutElementIds(layout.file);
            for (uint32_t id : drawn)
                EXPECT_EQ(ids.count(id), 1u) << layout.file << " lacks element " << id << " of view " << q;
        }
    }
}

// Each view's pills are groups: the left pill's position texts inside its background inside the
// group that hides it outside Race, Elimination and Refuel; the right pill's texts likewise. The
// team icon holds its four positions and its object, which holds the colour block and picture; the
// message group holds a text per style and the four pictures. Every layout showing the view nests
// the elements as the controls are nested.
TEST(hud_board_Shipped, EveryViewGroupsItsPillsAndHoldsItsTeamIconAndMessagesInItsLayouts)
{
    const auto views = shippedViews();
    ASSERT_EQ(views.size(), OsdModule::kQuadrants);
    const struct {
        const char* file;
        uint32_t views;
    } layouts[] = {{"single_player_osd_layout.xml", 1}, {"two_player_osd_layout.xml", 2}, {"four_player_osd_layout.xml", 4}};
    for (uint32_t q = 0; q < views.size(); ++q) {
        const std::string suffix = "[" + std::to_string(q) + "]";
        // The pointers refer into views, which is const and lives to the end of the test, so they
        // stay valid.
        std::map<std::string, std::vector<const ShippedControl*>> byType;
        for (const ShippedControl& control : views[q])
            byType[control.type].push_back(&control);
        // Returns the element id of the one control of a type after checking its record. When
        // there is none or more than one it reports that and returns 0, before it would read the
        // first entry.
        const auto only = [&](const char* type, const std::string& record) -> uint32_t {
            const auto& found = byType[type];
            EXPECT_EQ(found.size(), 1u) << "view " << q << " " << type;
            if (found.size() != 1)
                return 0;
            EXPECT_EQ(found[0]->key, record) << "view " << q << " " << type;
            EXPECT_NE(found[0]->elementId, 0u) << "view " << q << " " << type;
            return found[0]->elementId;
        };
        // Maps each context to its element id. Two controls with one context fall into a single
        // entry, so the size checks below catch a repeated context as well as a missing one.
        const auto contexts = [&](const char* type) {
            std::map<std::string, uint32_t> out;
            for (const ShippedControl* control : byType[type])
                out[control->context] = control->elementId;
            return out;
        };
        const uint32_t leftGroup = only("OPLC", "hud_left_pill" + suffix);
        const uint32_t leftPill = only("OPLP", "hud_left_pill" + suffix);
        const uint32_t rightGroup = only("OPRC", "hud_right_pill" + suffix);
        const uint32_t rightPill = only("OPRP", "hud_right_pill" + suffix);
        const uint32_t icon = only("OTIC", "hud_team_icon" + suffix);
        const uint32_t messages = only("OMSC", "hud_on_screen_message" + suffix);
        const auto leftTexts = contexts("OPLT");
        const auto rightTexts = contexts("OPRT");
        const auto iconNodes = contexts("OTIN");
        const auto messageTexts = contexts("OMST");
        const auto messagePictures = contexts("OMSO");
        const auto messageDrivers = contexts("OMSA");
        EXPECT_EQ(leftTexts.size(), 2u) << "view " << q;
        EXPECT_EQ(rightTexts.size(), 6u) << "view " << q;
        // Four positions, the object, and the colour block and driver head that sit on it.
        EXPECT_EQ(iconNodes.size(), 7u) << "view " << q;
        EXPECT_EQ(messageTexts.size(), 4u) << "view " << q << ": text, tutorial, small and go";
        EXPECT_EQ(messagePictures.size(), 4u) << "view " << q;
        EXPECT_EQ(messageDrivers.size(), 2u) << "view " << q << ": mainAnim and subAnim";
        for (const auto& layout : layouts) {
            if (q >= layout.views)
                continue;
            const auto parents = layoutParents(layout.file);
            // Compares the direct holder, not just any outer element. The ASSERT leaves only this
            // lambda, so the remaining elements of the layout are still checked.
            const auto inside = [&](uint32_t id, uint32_t holder, const std::string& what) {
                const auto found = parents.find(id);
                ASSERT_NE(found, parents.end()) << layout.file << " lacks " << what << " " << id << " of view " << q;
                EXPECT_EQ(found->second, holder) << layout.file << ": " << what << " " << id << " of view " << q;
            };
            inside(leftPill, leftGroup, "the left pill");
            for (const auto& [context, id] : leftTexts)
                inside(id, leftPill, context);
            inside(rightPill, rightGroup, "the right pill");
            for (const auto& [context, id] : rightTexts)
                inside(id, rightPill, context);
            for (const auto& [context, id] : iconNodes) {
                // These two hang on the object node, while the object itself and the positions
                // hang directly on the icon.
                const bool onObject = context == "colour_block" || context == "driver_head";
                inside(id, onObject ? iconNodes.at("object") : icon, context);
            }
            for (const auto& [context, id] : messageTexts)
                inside(id, messages, context);
            for (const auto& [context, id] : messagePictures)
                inside(id, messages, context);
        }
    }
}

// Every view's banner group holds its background and pin, both texts and the icon, each an
// element inside the group's in every layout showing the view, so the whole follows the kart.
TEST(hud_board_Shipped, EveryViewHoldsItsTeamModifierBannerInItsLayouts)
{
    const auto views = shippedViews();
    ASSERT_EQ(views.size(), OsdModule::kQuadrants);
    const struct {
        const char* file;
        uint32_t views;
    } layouts[] = {{"single_player_osd_layout.xml", 1}, {"two_player_osd_layout.xml", 2}, {"four_player_osd_layout.xml", 4}};
    for (uint32_t q = 0; q < views.size(); ++q) {
        const std::string record = "hud_team_modifier[" + std::to_string(q) + "]";
        uint32_t group = 0;
        std::map<std::string, uint32_t> parts; // type and context -> element id
        for (const ShippedControl& control : views[q]) {
            if (control.type == "OTMC") {
                // The id is still 0 at the first group found, so a second group in the same view
                // trips this check.
                EXPECT_EQ(group, 0u) << "view " << q << ": one banner";
                EXPECT_EQ(control.key, record);
                group = control.elementId;
            } else if (control.type.compare(0, 3, "OTM") == 0) {
                EXPECT_EQ(control.key, record) << "view " << q << " " << control.type;
                parts[control.type + " " + control.context] = control.elementId;
            }
        }
        ASSERT_NE(group, 0u) << "view " << q;
        // The keys are type, a space and context; the icon has no context, so its key ends with
        // the space.
        const std::set<std::string> expected = {"OTMO object", "OTMO pin", "OTMT textMain", "OTMT textSub", "OTMI "};
        std::set<std::string> found;
        for (const auto& [part, id] : parts) {
            found.insert(part);
            EXPECT_NE(id, 0u) << "view " << q << " " << part;
        }
        EXPECT_EQ(found, expected) << "view " << q;
        for (const auto& layout : layouts) {
            if (q >= layout.views)
                continue;
            const auto parents = layoutParents(layout.file);
            ASSERT_EQ(parents.count(group), 1u) << layout.file << " lacks the banner of view " << q;
            for (const auto& [part, id] : parts) {
                const auto at = parents.find(id);
                ASSERT_NE(at, parents.end()) << layout.file << " lacks " << part << " of view " << q;
                EXPECT_EQ(at->second, group) << layout.file << ": " << part << " of view " << q;
            }
        }
    }
}

// Every view's scoring widget holds the five Gates markers ("1" to "5"), the gate colour and the
// ramp timer, bound to the view's own widget and drawn by elements of every layout showing it.
TEST(hud_scoring_ShippedLayouts, EveryViewsWidgetHasItsGateMarkersColourAndRampInItsLayouts)
{
    const auto views = shippedViews();
    ASSERT_EQ(views.size(), OsdModule::kQuadrants);
    const struct {
        const char* file;
        uint32_t views;
    } layouts[] = {{"single_player_osd_layout.xml", 1}, {"two_player_osd_layout.xml", 2}, {"four_player_osd_layout.xml", 4}};
    for (uint32_t q = 0; q < views.size(); ++q) {
        const std::string widget = "hud_scoring_widget[" + std::to_string(q) + "]";
        std::map<std::string, uint32_t> counts;
        std::set<uint32_t> drawn;
        for (const ShippedControl& control : views[q]) {
            if (control.type != "OWOG" && control.type != "OWGC" && control.type != "OWER")
                continue;
            ++counts[control.type];
            EXPECT_EQ(control.key, widget) << "view " << q << " " << control.type;
            EXPECT_NE(control.elementId, 0u) << "view " << q << " " << control.type;
            drawn.insert(control.elementId);
        }
        // The counts make sure that the filter above found something, as a view without these
        // controls would pass the checks inside the loop.
        EXPECT_EQ(counts["OWOG"], 5u) << "view " << q;
        EXPECT_EQ(counts["OWGC"], 1u) << "view " << q;
        EXPECT_EQ(counts["OWER"], 1u) << "view " << q;
        for (const auto& layout : layouts) {
            if (q >= layout.views)
                continue;
            const std::set<uint32_t> ids = layoutElementIds(layout.file);
            for (uint32_t id : drawn)
                EXPECT_EQ(ids.count(id), 1u) << layout.file << " lacks element " << id << " of view " << q;
        }
    }
    // The markers' contexts name markers 0 to 4 in order.
    const std::string text = qetest::readFile(qetest::sourcePath("data/ui/hud/hud_package.xml"));
    static const std::regex gate(R"re(<node type="OWOG" name="scoring_gate_(\d)_(\d)">\s*<uint32 name="elementId" value="\d+"/>\s*<dict name="property">\s*<text name="name" value="[^"]*"/>\s*<text name="context" value="(\d)"/>)re");
    uint32_t gates = 0;
    // The second digit in a node's name is the marker's index and must equal the context digit;
    // the first digit is not compared.
    for (std::sregex_iterator it(text.begin(), text.end(), gate), last; it != last; ++it, ++gates)
        EXPECT_EQ((*it)[2].str(), (*it)[3].str()) << (*it)[0].str();
    // Nodes that do not fit the pattern are passed over silently, so the total proves that each
    // marker was compared.
    EXPECT_EQ(gates, 5u * OsdModule::kQuadrants);
}

// One progress bar for all views, in the first HUD: the "single" bar of the one-player layout and
// the "split" bar of the split-screen ones, each with its two end nodes and, per driver row, a big
// head, a small head and a dot, and the ghost's marker; every element in the layouts that use it.
TEST(hud_board_ShippedBar, TheFirstHudHoldsTheSingleAndSplitBarsAndTheirLayoutsDrawThem)
{
    const auto views = shippedViews();
    ASSERT_EQ(views.size(), OsdModule::kQuadrants);
    std::vector<std::vector<ShippedControl>> bars; // in package order: single, split
    // A bar starts at its group control, and the bar controls after it belong to it until the next
    // group. The group is itself stored in its bar, so its record name and element are checked
    // too.
    for (const ShippedControl& control : views[0]) {
        if (control.type == "OPBC")
            bars.emplace_back();
        if (control.type.rfind("OPB", 0) == 0 && !bars.empty())
            bars.back().push_back(control);
    }
    ASSERT_EQ(bars.size(), 2u);
    // Indexed like bars: entry 0 lists the layouts that draw the single bar, entry 1 those that
    // draw the split one.
    const struct {
        std::vector<const char*> files;
    } users[2] = {{{"single_player_osd_layout.xml"}}, {{"two_player_osd_layout.xml", "four_player_osd_layout.xml"}}};
    for (size_t b = 0; b < bars.size(); ++b) {
        std::map<std::string, uint32_t> counts;
        for (const ShippedControl& control : bars[b]) {
            ++counts[control.type];
            EXPECT_EQ(control.key, "hud_progress_bar") << control.type;
        }
        EXPECT_EQ(counts["OPBN"], 2u) << "bar " << b;
        EXPECT_EQ(counts["OPBX"], 12u) << "bar " << b;
        EXPECT_EQ(counts["OPBY"], 12u) << "bar " << b;
        EXPECT_EQ(counts["OPBZ"], 12u) << "bar " << b;
        EXPECT_EQ(counts["OPBO"], 1u) << "bar " << b;
        for (const char* file : users[b].files) {
            const std::set<uint32_t> ids = layoutElementIds(file);
            for (const ShippedControl& control : bars[b])
                EXPECT_EQ(ids.count(control.elementId), 1u) << file << " lacks element " << control.elementId;
        }
    }
    // The bar is shared by all views, so the later ones must hold no control of this family.
    for (uint32_t q = 1; q < views.size(); ++q) {
        for (const ShippedControl& control : views[q])
            EXPECT_NE(control.type.rfind("OPB", 0), 0u) << "view " << q << " has a bar control of its own";
    }
    // Each bar's track takes a tint the layouts using it define, so that it reads over the road.
    const std::string package = qetest::readFile(qetest::sourcePath("data/ui/hud/hud_package.xml"));
    // Captures the bar's name, the track's element id and the name of its tint, in that order.
    static const std::regex track(R"re(<node type="OSDC" name="progress_track_(\w+)">\s*<uint32 name="elementId" value="(\d+)"/>\s*<text name="override" value="([^"]+)"/>)re");
    uint32_t tracks = 0;
    for (std::sregex_iterator it(package.begin(), package.end(), track), last; it != last; ++it, ++tracks) {
        const std::string bar = (*it)[1].str(), tint = (*it)[3].str();
        const uint32_t id = uint32_t(std::stoul((*it)[2].str()));
        for (const char* file : users[bar == "single" ? 0 : 1].files) {
            const std::string layout = qetest::readFile(qetest::sourcePath((std::string("data/ui/hud/") + file).c_str()));
            // The layout has to define the tint under the very name that the package uses, with
            // its red part as the first attribute after the name.
            EXPECT_NE(layout.find("<override name=\"" + tint + "\" tintred="), std::string::npos) << file << " " << tint;
            EXPECT_EQ(layoutElementIds(file).count(id), 1u) << file << " lacks the " << bar << " track " << id;
        }
    }
    // Guards against a pattern that matches nothing, in which case the loop would check nothing
    // and still pass.
    EXPECT_EQ(tracks, 2u);
}

} // namespace hud_markers_test
