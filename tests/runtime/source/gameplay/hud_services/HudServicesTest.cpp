// The small services kept with the HUD, each against its own figures: easing curves, the rich
// presence state, trophy names and the career's record selection.
#include "architecture/high_level/net_session/QeRichPresence.h"
#include "base/core/memory/QeMemoryContext.h"
#include "base/core/text/QeString.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "game_event_structure/CareerData.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/network/NetworkSystems.h"
#include "osd/easing/VectorEasing.h"
#include "osd/kart/KartAnimationSlots.h"
#include "support/QeTestPool.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace game;
using qevo::QeVector4;

namespace {

// The ends of the curves are not stored here. The test works them out from curve and kind, because
// the exponential rows are the ones that miss 0 and 1 there.
struct EaseCase {
    int32_t curve, kind;
    float atHalf; // f(0.5)
};

// f(0.5) of each curve and kind worked by hand from the equations.
const EaseCase kEaseCases[] = {
    {kEaseLinear, kEaseIn, 0.5f},          {kEaseLinear, kEaseOut, 0.5f},          {kEaseLinear, kEaseInOut, 0.5f},
    {kEaseQuadratic, kEaseIn, 0.25f},      {kEaseQuadratic, kEaseOut, 0.75f},      {kEaseQuadratic, kEaseInOut, 0.5f},
    {kEaseCubic, kEaseIn, 0.125f},         {kEaseCubic, kEaseOut, 0.875f},         {kEaseCubic, kEaseInOut, 0.5f},
    {kEaseQuartic, kEaseIn, 0.0625f},      {kEaseQuartic, kEaseOut, 0.9375f},      {kEaseQuartic, kEaseInOut, 0.5f},
    {kEaseQuintic, kEaseIn, 0.03125f},     {kEaseQuintic, kEaseOut, 0.96875f},     {kEaseQuintic, kEaseInOut, 0.5f},
    {kEaseSine, kEaseIn, 0.29289322f},     {kEaseSine, kEaseOut, 0.70710678f},     {kEaseSine, kEaseInOut, 0.5f},
    {kEaseExponential, kEaseIn, 0.03125f}, {kEaseExponential, kEaseOut, 0.96875f}, {kEaseExponential, kEaseInOut, 0.5f},
    {kEaseCircular, kEaseIn, 0.13397460f}, {kEaseCircular, kEaseOut, 0.86602540f}, {kEaseCircular, kEaseInOut, 0.5f},
};

} // namespace

// Every curve and kind at t 0, 0.5 and 1 on a vector: x, y, z eased alike, w always 0; the
// exponential forms do not quite reach their ends.
TEST(hud_services_easing, EveryCurveAndKindAtTheStartTheMiddleAndTheEnd)
{
    // x rises by 2, y rises by 4 and z falls by 10, so a swapped component or a lost sign shows. w
    // runs from 7 to -7: a linear blend would give 0 at the middle by itself, so the results at t
    // 0 and 1 are what prove that w is forced to 0.
    const QeVector4 start{1.0f, -2.0f, 10.0f, 7.0f};
    const QeVector4 end{3.0f, 2.0f, 0.0f, -7.0f};
    // 2^-10 is about 0.000977, far above the 1e-5 tolerance even after halving, so an exponential
    // curve that snapped to its exact ends would fail here.
    const float tiny = std::exp2(-10.0f);
    for (const EaseCase& c : kEaseCases) {
        SCOPED_TRACE(testing::Message() << "curve " << c.curve << " kind " << c.kind);
        const bool exponential = c.curve == kEaseExponential;
        // Ease-in starts at 2^-10, ease-in-out at half of that, and ease-out starts exactly at 0.
        // For exponential ease-in at t 0, x is therefore expected at 1 + 2/1024, about 1.00195.
        const float at0 = exponential && c.kind != kEaseOut ? (c.kind == kEaseIn ? tiny : tiny / 2.0f) : 0.0f;
        // The mirror of the start: ease-out stops 2^-10 short of 1 and ease-in-out half as much
        // short, while ease-in reaches 1 exactly.
        const float at1 = exponential && c.kind != kEaseIn ? 1.0f - (c.kind == kEaseOut ? tiny : tiny / 2.0f) : 1.0f;
        // Pairs of t and the fraction of the way from start to end expected at that t.
        const float fractions[3][2] = {{0.0f, at0}, {0.5f, c.atHalf}, {1.0f, at1}};
        for (const auto& f : fractions) {
            const QeVector4 v = ease(start, end, f[0], c.curve, c.kind);
            // Traced for quadratic ease-in at t 0.5, fraction 0.25: x = 1 + 2 * 0.25 = 1.5, y = -2
            // + 4 * 0.25 = -1, z = 10 - 10 * 0.25 = 7.5.
            EXPECT_NEAR(v.x, start.x + (end.x - start.x) * f[1], 1e-5f) << "t " << f[0];
            EXPECT_NEAR(v.y, start.y + (end.y - start.y) * f[1], 1e-5f) << "t " << f[0];
            EXPECT_NEAR(v.z, start.z + (end.z - start.z) * f[1], 1e-5f) << "t " << f[0];
            EXPECT_EQ(v.w, 0.0f);
        }
    }
}

TEST(hud_services_easing, AnUnknownKindOrCurveGivesTheZeroVector)
{
    const QeVector4 start{1.0f, 2.0f, 3.0f, 4.0f};
    const QeVector4 end{5.0f, 6.0f, 7.0f, 8.0f};
    // Each pair breaks one value and keeps the other valid, so both checks are reached separately.
    // Every component of start and end is 1 or more, so a zero result cannot come from a blend
    // between them.
    for (const auto& bad : {std::pair<int32_t, int32_t>{kEaseCubic, 3}, {kEaseCubic, -1}, {8, kEaseIn}, {-1, kEaseOut}}) {
        const QeVector4 v = ease(start, end, 0.5f, bad.first, bad.second);
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.w, 0.0f);
    }
}

TEST(hud_services_rich_presence, TheStackHoldsTenStatesAndAnEmptyPopAnswersTwo)
{
    qevo::QeRichPresence presence;
    // A pop on an empty stack is an error and leaves the index at -1, the value that stands for no
    // entry. A pop that still decremented would give -2.
    EXPECT_EQ(presence.popState(), qevo::QE_ENOENT);
    EXPECT_EQ(presence.getCurrentIndex(), -1);
    for (int32_t i = 0; i < 10; ++i)
        ASSERT_EQ(presence.pushState(i), qevo::QE_OK);
    // The eleventh push is refused without touching the top, so the state read next is still 9 and
    // not 10.
    EXPECT_EQ(presence.pushState(10), qevo::QE_ENOMEM);
    EXPECT_EQ(presence.getState(), 9);
    for (int32_t i = 0; i < 10; ++i)
        ASSERT_EQ(presence.popState(), qevo::QE_OK);
    // Ten pops undo ten pushes exactly: the refused eleventh push must not have counted, or one
    // entry would remain.
    EXPECT_EQ(presence.getCurrentIndex(), -1);
    EXPECT_EQ(presence.getState(), qevo::QeRichPresence::kNoState);
}

namespace {

// The manager's pool "IXO_NETWORK_GAME" of the heap context "APPLICATION", and the console.
class hud_services_presence_manager : public ::testing::Test {
protected:
    // The order matters: the console has to be up before the manager registers its command, and
    // region 0 needs its root pool before the context is loaded, since the context's heap is made
    // from that region.
    void SetUp() override
    {
        ASSERT_EQ(qevo::QeDebugConsole::initialise(), qevo::QE_OK);
        ASSERT_EQ(table.setupRegions(1), qevo::QE_OK);
        ASSERT_EQ(table.setRegionRootPool(0, &root), qevo::QE_OK);
        qetest::XmlDoc map("<memorymap name=\"APPLICATION\" shared=\"1\"><HEAP name=\"IXO_NETWORK_GAME\" size=\"64K\"/></memorymap>");
        ASSERT_EQ(table.loadContext(map.reader, nullptr, 0), qevo::QE_OK);
        manager.setMemoryContexts(&table);
    }
    // The manager goes down first, while the console it registered a command with and the pool it
    // allocated from still exist.
    void TearDown() override
    {
        manager.shutdown();
        qevo::QeDebugConsole::shutdown();
    }
    // Members are destroyed in reverse order, so root outlives the table that points at it, and
    // the table outlives the manager.
    qetest::QeTestPool root;
    qevo::QeMemoryContextTable table;
    RichPresenceManager manager;
};

} // namespace

// After initialise the stack holds state 0 alone, and every set keeps it at one state; values
// outside 0..11 and a call before initialise change nothing; "rpset" follows the same rule.
TEST_F(hud_services_presence_manager, ASetReplacesTheTopStateAndOnlyTheTwelveStatesAreTaken)
{
    manager.setState(3); // before initialise: no presence yet
    EXPECT_EQ(manager.getPresence(), nullptr);
    ASSERT_EQ(manager.initialise(), qevo::QE_OK);
    // This pointer is read through to the end of the test, so a set must change the existing
    // presence object and not replace it with a new one.
    const qevo::QeRichPresence* presence = manager.getPresence();
    ASSERT_NE(presence, nullptr);
    EXPECT_EQ(presence->getDepth(), 1u);
    EXPECT_EQ(presence->getState(), 0);

    // The rows run in order on one manager. 12, 40 and -1 are ignored, so all three leave the 11
    // set by the second row; moving rows changes the expected values.
    const struct {
        int32_t asked, after;
    } cases[] = {{5, 5}, {11, 11}, {12, 11}, {40, 11}, {-1, 11}, {0, 0}, {7, 7}};
    for (const auto& c : cases) {
        manager.setState(c.asked);
        EXPECT_EQ(presence->getState(), c.after) << c.asked;
        EXPECT_EQ(presence->getDepth(), 1u) << c.asked;
    }
    // 25 sets are more than the ten entries the stack can hold, so a set that pushed without
    // popping would show up in the depth. The last value is 24 % 12 = 0, which makes the change to
    // 4 below visible.
    for (int i = 0; i < 25; ++i)
        manager.setState(i % 12);
    EXPECT_EQ(presence->getDepth(), 1u);

    EXPECT_EQ(qevo::QeDebugConsole::execute("rpset 4"), qevo::QE_OK);
    EXPECT_EQ(presence->getState(), 4);
    // An out-of-range number still answers QE_OK, because the command ran and the manager ignored
    // the value. A missing argument is the case that gives an error code.
    EXPECT_EQ(qevo::QeDebugConsole::execute("rpset 12"), qevo::QE_OK);
    EXPECT_EQ(presence->getState(), 4);
    EXPECT_EQ(qevo::QeDebugConsole::execute("rpset"), qevo::QE_EDOOFUS);
    EXPECT_EQ(presence->getDepth(), 1u);
}

TEST_F(hud_services_presence_manager, WithoutItsPoolInitialiseAnswers14AndMakesNothing)
{
    qevo::QeMemoryContextTable empty;
    // A table with no context loaded has no pool to offer, so initialise fails before the command
    // is registered. TearDown still calls shutdown afterwards, which therefore has to accept a
    // manager without a presence.
    manager.setMemoryContexts(&empty);
    EXPECT_EQ(manager.initialise(), qevo::QE_EFAULT);
    EXPECT_EQ(manager.getPresence(), nullptr);
    EXPECT_EQ(qevo::QeDebugConsole::execute("rpset 1"), 2) << "no command registered";
}

namespace {

// The asset name is appended to an empty text and returned. The function's own result, whether the
// championship has a trophy of its own, goes out through own when the caller asks for it.
std::string trophyName(int32_t championship, int32_t medalMode, const CareerProfileComponent* career = nullptr,
                       bool* own = nullptr)
{
    qevo::QeFixedString128 text;
    const bool ownTrophy = CareerData::championshipTrophyAssetName(championship, text, medalMode, career);
    if (own != nullptr)
        *own = ownTrophy;
    return text.c_str();
}

} // namespace

TEST(hud_services_trophies, EachChampionshipsTrophyAndMedalSuffix)
{
    // Eight championships have their own trophy, and the numbering does not follow the index: 24,
    // 21 and 18 give Trophy4, Trophy5 and Trophy6. Other indices, including -1 and 40, fall back
    // to Generic and answer false. Modes 3, 2 and 1 are gold, silver and bronze; 4, -1 and,
    // without a career, 0 give grey.
    const struct {
        int32_t championship, medalMode;
        const char* name;
        bool own;
    } cases[] = {
        {0, 3, "Championship_Trophies.Trophy1_Gold", true},     {5, 2, "Championship_Trophies.Trophy2_Silver", true},
        {7, 1, "Championship_Trophies.Trophy3_Bronze", true},   {24, 3, "Championship_Trophies.Trophy4_Gold", true},
        {21, 3, "Championship_Trophies.Trophy5_Gold", true},    {18, 3, "Championship_Trophies.Trophy6_Gold", true},
        {27, 4, "Championship_Trophies.Trophy7_Grey", true},    {29, -1, "Championship_Trophies.Trophy8_Grey", true},
        {3, 3, "Championship_Trophies.Generic_Gold", false},    {31, 1, "Championship_Trophies.Generic_Bronze", false},
        {-1, 3, "Championship_Trophies.Generic_Gold", false},   {40, 0, "Championship_Trophies.Generic_Grey", false},
    };
    for (const auto& c : cases) {
        bool own = false;
        EXPECT_EQ(trophyName(c.championship, c.medalMode, nullptr, &own), c.name) << c.championship;
        EXPECT_EQ(own, c.own) << c.championship;
    }
}

// Medal mode 0 reads the best standing of the championship's own record.
TEST(hud_services_trophies, TheHeldMedalFollowsTheRecordsBestStanding)
{
    CareerProfileComponent career;
    const struct {
        int32_t best;
        const char* name;
    } cases[] = {{1, "Championship_Trophies.Trophy4_Gold"},   {2, "Championship_Trophies.Trophy4_Silver"},
                 {3, "Championship_Trophies.Trophy4_Bronze"}, {4, "Championship_Trophies.Trophy4_Grey"},
                 {0, "Championship_Trophies.Trophy4_Grey"},   {12, "Championship_Trophies.Trophy4_Grey"}};
    // Standings count the opposite way to medal modes: best position 1 is gold, while medal mode 1
    // is bronze. Position 0 and places below third give grey.
    for (const auto& c : cases) {
        career.getRecord(24)->bestPosition = c.best;
        career.getRecord(0)->bestPosition = 1; // another record's medal is not read
        EXPECT_EQ(trophyName(24, 0, &career), c.name) << c.best;
    }
    // Mode 0 without a career has no record to read and falls back to grey.
    EXPECT_EQ(trophyName(24, 0, nullptr), "Championship_Trophies.Trophy4_Grey");
}

TEST(hud_services_trophies, TheNameIsAppendedAndCutToTheText)
{
    // The two characters already there stay in front: 2 + 34 = 36 characters, which fit in 40.
    qevo::QeFixedString<40> text("x:");
    CareerData::championshipTrophyAssetName(0, text, 3);
    EXPECT_STREQ(text.c_str(), "x:Championship_Trophies.Trophy1_Gold");
    // A size of 16 leaves room for 15 characters and the terminator, so the name is cut after
    // "Championship_Tr" and stays terminated.
    qevo::QeFixedString<16> small;
    CareerData::championshipTrophyAssetName(0, small, 3);
    EXPECT_STREQ(small.c_str(), "Championship_Tr");
}

// Selecting a record starts the one selected over; the one left keeps its events, and an index
// outside 0..31 changes and resets nothing.
TEST(hud_services_trophies, SelectingARecordResetsOnlyTheNewOne)
{
    CareerProfileComponent career;
    // Selection comes before the writes below, because selecting a record resets it and would wipe
    // them.
    career.setCurrentChampionship(2);
    career.getRecord(2)->events[0].positions[0] = 1;
    career.getRecord(2)->currentEvent = 1;
    career.getRecord(6)->events[3].positions[0] = 4;

    for (uint32_t outside : {32u, 40u, uint32_t(-1)}) {
        career.setCurrentChampionship(outside);
        EXPECT_EQ(career.getCurrentChampionship(), 2u) << outside;
        EXPECT_EQ(career.getRecord(2)->events[0].positions[0], 1) << outside;
    }
    // Record 6 was given a position in event 3 beforehand, so this shows that the reset reaches
    // later events and not just the first.
    career.setCurrentChampionship(6);
    EXPECT_EQ(career.getCurrentChampionship(), 6u);
    EXPECT_EQ(career.getRecord(6)->events[3].positions[0], ChampionshipRecord::kNoPosition);
    EXPECT_EQ(career.getRecord(2)->events[0].positions[0], 1) << "the record left keeps its standing";
    EXPECT_EQ(career.getRecord(2)->currentEvent, 1);

    career.getRecord(6)->events[0].positions[0] = 2;
    career.setCurrentChampionship(6); // the current one again: it starts over once more
    EXPECT_EQ(career.getRecord(6)->events[0].positions[0], ChampionshipRecord::kNoPosition);
}

namespace {

// A network whose nodes are active when their bit is set (node 0 is the root).
struct ActiveNodes {
    // One bit for each node. The check on 64 comes before the shift, since shifting a 64-bit value
    // by 64 or more is undefined.
    uint64_t bits = 0;
    static bool isActive(const void* network, uint16_t node)
    {
        return node < 64 && (static_cast<const ActiveNodes*>(network)->bits >> node & 1u) != 0;
    }
};

} // namespace

TEST(hud_services_slots, TheLowestSlotWithAnActiveNodeWinsOnceTheRootIsActive)
{
    ActiveNodes network;
    KartAnimationSlotTable table;
    table.network = &network;
    table.isActive = &ActiveNodes::isActive;
    // 16 is the answer for no slot found.
    EXPECT_EQ(findActiveAnimationSlot(table), 16u) << "every slot empty";
    table.nodes[3] = 9;
    table.nodes[7] = 4;
    // Slot 3 names node 9 and slot 7 names node 4, so the first row picks by slot order and not by
    // node number. The row with the root alone also shows that an empty slot does not hold 0, or
    // slot 0 would match the active root.
    const struct {
        uint64_t active;
        uint32_t slot;
    } cases[] = {
        {1u | 1u << 9 | 1u << 4, 3}, // both active: the lower slot
        {1u | 1u << 4, 7},
        {1u, 16},                    // the root alone
        {1u << 9 | 1u << 4, 16},     // the root not active: nothing ran this update
        {0, 16},
    };
    for (const auto& c : cases) {
        network.bits = c.active;
        EXPECT_EQ(findActiveAnimationSlot(table), c.slot) << std::hex << c.active;
    }
    table.nodes[0] = 0; // a slot may name the root itself
    network.bits = 1u | 1u << 9;
    EXPECT_EQ(findActiveAnimationSlot(table), 0u);
    // The slots still name nodes, but without a network the search answers 16 instead of calling
    // isActive.
    table.network = nullptr;
    EXPECT_EQ(findActiveAnimationSlot(table), 16u);
}
