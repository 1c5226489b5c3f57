// The content-pack list as its screen drives it: the two tabs and their ends, a pack of no
// known category in neither, the rows the marshal gives, and the project's own catalogue.
#include "ui/controls/ContentPackControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace qevo;

namespace {

using Heard = std::vector<std::string>;

// Track packs "A" and "C", accessory pack "B", and "D" of no known category.
void catalogue(void*, ui::ContentPackCatalogue* out)
{
    const struct {
        int32_t category;
        const char* title;
    } packs[] = {{1, "A"}, {2, "B"}, {1, "C"}, {0, "D"}};
    out->count = 0;
    for (const auto& pack : packs) {
        // The count is both the next free place and the running total, so it has to be 0 before
        // the loop.
        ui::ContentPackEntry& entry = out->entries[out->count++];
        entry.category = pack.category;
        // snprintf cuts a text too long for the field and still ends it with a null.
        std::snprintf(entry.title, sizeof(entry.title), "%s", pack.title);
        std::snprintf(entry.description, sizeof(entry.description), "about %s", pack.title);
    }
}

class ContentPacks : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        list = make<ui::DLCControl>();
        ASSERT_NE(list, nullptr);
        // The catalogue function ignores its context, so null is enough.
        list->setCatalogue(&catalogue, nullptr);
    }
    void TearDown() override
    {
        destroy(list);
        FrontEndRig::TearDown();
    }
    Heard signals() { return heard({"catTracks", "catAccessoryPacks", "tab_left", "tab_right", "invalid_action"}); }
    // Titles come in row order, so comparing the result checks both which packs the tab holds and
    // how they are sorted.
    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < list->getItems().count(); ++i)
            out.push_back(list->getItems().entryAt(i)->title);
        return out;
    }
    ui::DLCControl* list = nullptr;
};

} // namespace

TEST_F(ContentPacks, TheTabsSwitchOnceEachWayAndListTheirCategory)
{
    // Opening the list tells the category but no tab signal, because no tab was switched. B
    // belongs to the other tab and D to neither, which leaves A and C in catalogue order.
    send(*list, "activate");
    EXPECT_EQ(signals(), Heard{"catTracks"});
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "C"}));
    // The list is already on its first tab. A refused step sends "invalid_action" in place of the
    // category and tab signals, and the same happens at the other end below.
    send(*list, "previousCategory");
    EXPECT_EQ(signals(), Heard{"invalid_action"});
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "C"})) << "the list stays";
    send(*list, "nextCategory");
    EXPECT_EQ(signals(), (Heard{"catAccessoryPacks", "tab_right"}));
    EXPECT_EQ(titles(), std::vector<std::string>{"B"});
    send(*list, "nextCategory");
    EXPECT_EQ(signals(), Heard{"invalid_action"});
    send(*list, "previousCategory");
    EXPECT_EQ(signals(), (Heard{"catTracks", "tab_left"}));
    EXPECT_EQ(list->getCategory(), 1);
}

TEST_F(ContentPacks, TheMarshalGivesEachRowsTextsAndPictures)
{
    send(*list, "activate");
    qetest::QeTestPool pool; // outlives the registry
    QeUIBoundDataRegistry registry;
    ASSERT_EQ(registry.init(pool), QE_OK);
    // The registry gets the address of the list's own items, so the marshal reads the rows that
    // "activate" filled just before.
    auto& items = const_cast<ui::ContentPackItems&>(list->getItems());
    ASSERT_EQ(registry.add("dlc_items", &items, sizeof(items)), QE_OK);
    QeUIDataBinding* binding = registry.getBinding("dlc_items", nullptr);
    ASSERT_NE(binding, nullptr);
    ui::DLCMarshal marshal;
    // Row 1 counts within the tab and not within the catalogue: the tab holds A and C, so this is
    // C although B is second in the catalogue.
    ASSERT_TRUE(marshal.setIndex(*binding, 1));
    QeUIString text;
    marshal.getText(text, *binding, qeUIHashName("description"));
    EXPECT_STREQ(text.c_str(), "about C");
    uint32_t picture = 0;
    marshal.getObject(&picture, *binding, qeUIHashName("icon"));
    EXPECT_EQ(picture, qeUIHashName("DLC.track"));
    // The catalogue function sets no ownership for its packs; a listed pack shows as owned all the
    // same.
    marshal.getObject(&picture, *binding, qeUIHashName("purchased"));
    EXPECT_EQ(picture, qeUIHashName("DLC.owned"));
    // visible starts as true so that the false below is the marshal's doing. The tab has rows 0
    // and 1, so row 2 is the first one past the end.
    bool visible = true;
    EXPECT_FALSE(marshal.setIndex(*binding, 2));
    marshal.adjustVisible(*binding, qeUIHashName("row"), &visible);
    EXPECT_FALSE(visible) << "no pack on the third row";
    registry.shutdown();
}

TEST(ContentPackCatalogue, TheProjectsTestPackIsATrackPack)
{
    dbtest::ContentValues values;
    values.loadProject();
    // This local hides the catalogue function above. Its entries come from the project's values,
    // so loadProject has to run first.
    ui::ContentPackCatalogue catalogue;
    ui::readContentPackCatalogue(&catalogue);
    ASSERT_EQ(catalogue.count, 1u);
    EXPECT_STREQ(catalogue.entries[0].title, "Test Pack");
    EXPECT_EQ(catalogue.entries[0].category, ui::ContentPackEntry::kTracks);
}

#include "ui/ManagerData.h"
#include "ui/controls/LeaderboardMarshals.h"

// Without a pack system the wait still ends, with "dlc_bad", and every track becomes playable.
TEST_F(ContentPacks, TheEnumerationWaitEndsAndFillsThePlayableTracks)
{
    auto* wait = make<ui::DLCEnumerationWait>();
    ASSERT_NE(wait, nullptr);
    ui::ManagerData data;
    // No pack system is put into the services, which is the case the test is about; the track
    // count alone decides what becomes playable.
    ui::ContentPackServices services;
    services.data = &data;
    services.trackCount = 3;
    wait->configure(services);
    wait->update(0.016f);
    EXPECT_EQ(heard({"dlc_active", "dlc_bad"}), Heard{}) << "not activated";
    send(*wait, "activate");
    wait->update(0.016f);
    EXPECT_EQ(heard({"dlc_active", "dlc_bad"}), Heard{"dlc_bad"});
    // Three tracks give three entries, and the entry at place 2 holds track 2, so no track is
    // skipped.
    ASSERT_EQ(data.trackEntries.count, 3u);
    EXPECT_EQ(data.trackEntries.indices[2], 2);
    // The wait is over after its answer, and a further update stays silent until another
    // "activate".
    wait->update(0.016f);
    EXPECT_EQ(heard({"dlc_active", "dlc_bad"}), Heard{}) << "once an activation";

    // The leaderboard's track toggle steps over those tracks and names them.
    qetest::QeTestPool pool; // outlives the registry
    QeUIBoundDataRegistry registry;
    ASSERT_EQ(registry.init(pool), QE_OK);
    // Place 2 is the last of the three tracks, so one step forward wraps to 0. The binding refers
    // to this variable, and the marshal's step is seen by reading it directly.
    int32_t place = 2;
    ASSERT_EQ(registry.add("leaderboard_track", &place, sizeof(place)), QE_OK);
    QeUIDataBinding* binding = registry.getBinding("leaderboard_track", nullptr);
    ASSERT_NE(binding, nullptr);
    ui::UIMarshalLeaderboardTrack tracks;
    // The second source is null, so there is no name to show and the text reports the index it was
    // asked for.
    tracks.setSources(&data, nullptr);
    EXPECT_EQ(tracks.getItemCount(*binding), 3u);
    QeUIString text;
    tracks.getText(text, *binding, 0);
    EXPECT_STREQ(text.c_str(), "Error - No track at this index[2]") << "no track collection";
    ASSERT_TRUE(tracks.increment(*binding));
    EXPECT_EQ(place, 0) << "the toggle wraps";
    registry.shutdown();
    destroy(wait);
}

#include "gameplay/packs/DLCSystem.h"
#include "ui/PopupManager.h"

namespace {

// A catalogue read the test ends; `entries` is what it found.
struct MarketplaceRead {
    // The flag stays set until the test clears it, so the test decides on which update the read
    // ends.
    bool running = false;
    uint32_t starts = 0;
    uint32_t entries = 0;
    // The services keep a pointer to read as their context, so that object has to outlive the
    // control configured with them.
    static ui::MarketplaceServices services(MarketplaceRead& read, game::DLCSystem* packs, ui::PopupManager* popups)
    {
        ui::MarketplaceServices out;
        out.packs = packs;
        out.popups = popups;
        out.context = &read;
        // Every start empties the entries as a new read would. An activation after which the test
        // sets no entry therefore ends with an empty catalogue.
        out.startRead = [](void* self) {
            auto* test = static_cast<MarketplaceRead*>(self);
            ++test->starts;
            test->running = true;
            test->entries = 0;
            return true;
        };
        out.readRunning = [](void* self) { return static_cast<MarketplaceRead*>(self)->running; };
        out.entryCount = [](void* self) { return static_cast<MarketplaceRead*>(self)->entries; };
        return out;
    }
};

} // namespace

// The waiting popup stays while the read runs; a second "activate" does not restart it; the end
// closes the popup and reports whether the catalogue holds a pack.
TEST_F(ContentPacks, TheMarketplaceReadWaitsBehindItsPopupAndReportsOnce)
{
    auto* read = make<ui::DLCMarketplaceRead>();
    ASSERT_NE(read, nullptr);
    qetest::QeTestPool popupPool;
    ui::PopupManager popups(popupPool);
    game::DLCSystem packs;
    MarketplaceRead platform;
    read->configure(MarketplaceRead::services(platform, &packs, &popups));
    const auto answers = [&] { return heard({"marketplace_read", "marketplace_error"}); };

    read->update(0.016f);
    EXPECT_EQ(answers(), Heard{}) << "not activated";
    send(*read, "activate");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups.at(0)->id, ui::kPopupReadingMarketplace);
    // The start count and the popup count are both checked, since a repeated "activate" could
    // restart the read or stack a second popup.
    send(*read, "activate");
    EXPECT_EQ(platform.starts, 1u) << "a running read is not restarted";
    EXPECT_EQ(popups.size(), 1u);
    read->update(0.016f);
    EXPECT_EQ(answers(), Heard{}) << "still reading";
    // The entry is set before the read is marked as ended, and nothing is noticed until the next
    // update, which closes the popup and sends the answer together.
    platform.entries = 1;
    platform.running = false;
    read->update(0.016f);
    EXPECT_EQ(answers(), Heard{"marketplace_read"});
    EXPECT_EQ(popups.size(), 0u);
    read->update(0.016f);
    EXPECT_EQ(answers(), Heard{}) << "once an activation";

    // This start set the entries back to 0, so the pack found by the first read does not count for
    // the second.
    send(*read, "activate");
    platform.running = false;
    read->update(0.016f);
    EXPECT_EQ(answers(), Heard{"marketplace_error"}) << "an empty catalogue";

    // Without a pack system no popup opens, but the activation still gets its one answer on the
    // next update, so a screen waiting for it is not left hanging.
    read->configure(MarketplaceRead::services(platform, nullptr, &popups));
    send(*read, "activate");
    EXPECT_EQ(popups.size(), 0u) << "no pack system: nothing to wait for";
    read->update(0.016f);
    EXPECT_EQ(answers(), Heard{"marketplace_error"});
    destroy(read);
}

#include "architecture/high_level/ui/player_input/QeUIInput.h"
#include "architecture/high_level/ui/player_input/QeUIInputContext.h"

#include <memory>

namespace {

// Player 0's pad with one action held.
class OnePad final : public QeUIInputContext {
public:
    bool hasPlayerMap(int32_t player) const override { return player == 0; }
    // Every action is answered, and those not held are reported as up with a value of 0. The
    // player is not looked at here; hasPlayerMap limits the pad to player 0.
    bool sampleAction(int32_t, uint32_t actionId, QeUIActionSample* out) const override
    {
        const bool down = actionId == held;
        *out = QeUIActionSample{down, false, down, down ? 1.0f : 0.0f};
        return true;
    }
    uint32_t held = 0;
};

} // namespace

// Every listed pack is owned: selecting one is "pressed", then "invalid_action"; an empty tab
// takes the select without refusing anything.
TEST_F(ContentPacks, SelectingAListedPackIsPressedThenRefused)
{
    qetest::QeTestPool pool; // outlives the registry and the input
    QeUIBoundDataRegistry registry;
    ASSERT_EQ(registry.init(pool), QE_OK);
    auto& items = const_cast<ui::ContentPackItems&>(list->getItems());
    ASSERT_EQ(registry.add("dlc_items", &items, sizeof(items)), QE_OK);
    QeUIDataBinding* binding = registry.getBinding("dlc_items", nullptr);
    ASSERT_NE(binding, nullptr);
    ui::DLCMarshal marshal;
    // The marshal is a local that the binding points at, so it is taken off again at the end,
    // before the registry shuts down.
    binding->setMarshal(&marshal, nullptr);
    auto* row = create(QeUIListRow::kTag);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(list->attachChild(row), QE_OK);
    ASSERT_EQ(list->setBoundData(binding, 0), QE_OK);
    list->initialise();
    send(*list, "activate");
    list->setFocused(true);
    OnePad pad;
    auto input = std::make_unique<QeUIInput>(pool, &pad);
    input->initialise();
    ASSERT_EQ(input->addSource(0), QE_OK);
    // One select takes two updates: the action is held for the first and let go for the second,
    // and the list sees both. Without the release the next select would look like a button still
    // held. The result is the list's answer to the press, not to the release.
    const auto select = [&] {
        pad.held = qeUIHashName("Menu Select");
        input->update(1.0 / 60.0);
        const bool taken = list->handleInput(QeUIInputFrame{false, 0, 0, input.get()});
        pad.held = 0;
        input->update(1.0 / 60.0);
        list->handleInput(QeUIInputFrame{false, 0, 0, input.get()});
        return taken;
    };
    // This drops the signals sent while the list was set up, so that the read after the select
    // starts from nothing.
    heard({});
    EXPECT_TRUE(select());
    EXPECT_EQ(heard({"pressed", "invalid_action"}), (Heard{"pressed", "invalid_action"}));

    // items is the list's own set of rows, so filling it from an empty catalogue empties the bound
    // list at once, with no new "activate".
    items.fill(ui::ContentPackCatalogue(), ui::ContentPackEntry::kTracks);
    EXPECT_TRUE(select()) << "the select is still taken";
    EXPECT_EQ(heard({"pressed", "invalid_action"}), Heard{"pressed"}) << "no pack, nothing to refuse";

    // The binding, marshal and registry are locals and are gone before TearDown runs, so the list
    // lets go of them here. Input, marshal and registry follow while the pool still exists.
    list->release(); // the row goes with the list
    input.reset();
    binding->setMarshal(nullptr, nullptr);
    registry.shutdown();
}
