// The leaderboard list over a loaded page as the screen drives it: its window after each kind
// of page, the rows it shows, hides and marks as the user's own, and the page requests at its
// ends, during which it takes no input.
#include "ui/controls/LeaderboardControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/player_input/QeUIInput.h"
#include "architecture/high_level/ui/player_input/QeUIInputContext.h"
#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/network/LeaderboardManager.h"
#include "gameplay/race/LeaderboardPages.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"
#include "ui/controls/ControlFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// A list row that keeps the signals the list sends it.
class RowProbe final : public QeUIListRow {
public:
    static const QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qeFourCC("LBRP"); // its factory's; as a row it is a list row
    explicit RowProbe(QeUIOwner* owner) : QeUIListRow(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return typeInfo.getClassName(); }
    void onLinkEvent(const QeUIPin& pin, QeUINodeBase* sender, QeUINodeBase* node, uint32_t source) override
    {
        for (const char* name : {"hide_row", "show_row", "show_selected", "player_1", "player_2"})
            if (qeUIHashName(name) == pin.toPin)
                heard.push_back(name);
        QeUIListRow::onLinkEvent(pin, sender, node, source);
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(heard);
        return out;
    }
    std::vector<std::string> heard;
};
const QeObjectTypeInfo RowProbe::typeInfo("RowProbe", "RowProbe", &QeUIListRow::typeInfo);

class Pad final : public QeUIInputContext {
public:
    bool hasPlayerMap(int32_t player) const override { return player == 0; }
    bool sampleAction(int32_t, uint32_t actionId, QeUIActionSample* out) const override
    {
        const bool down = actionId == held;
        *out = QeUIActionSample{down, false, down, down ? 1.0f : 0.0f};
        return true;
    }
    uint32_t held = 0;
};

using Heard = std::vector<std::string>;

// Ten rows over a full global page of 30 from rank 12; the user (id 42, local index 1) holds
// the page's row 13.
class LeaderboardList : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        ASSERT_EQ(ui::registerControlClass<RowProbe>(module, 0), QE_OK);
        ASSERT_EQ(registry.init(pool), QE_OK);
        for (uint32_t i = 0; i < 30; ++i) {
            rowData[i].rank = 12 + i;
            rowData[i].userId = i == 13 ? 42 : 1000 + i;
            view.rows[i] = &rowData[i];
        }
        view.rowCount = 30;
        view.firstRank = 12;
        ASSERT_EQ(registry.add("lb_results", &rows, sizeof(rows)), QE_OK);
        binding = registry.getBinding("lb_results", nullptr);
        ASSERT_NE(binding, nullptr);
        binding->setMarshal(&marshal, nullptr);
        list = make<ui::LeaderboardListControl>();
        ASSERT_NE(list, nullptr);
        for (RowProbe*& probe : probes) {
            probe = make<RowProbe>();
            ASSERT_NE(probe, nullptr);
            ASSERT_EQ(list->attachChild(probe), QE_OK);
        }
        ASSERT_EQ(list->setBoundData(binding, 0), QE_OK);
        list->initialise();
        ASSERT_EQ(list->getRowCount(), 10u);
        ui::LeaderboardRowSources own;
        own.primaryUserId = 42;
        own.primaryLocalIndex = 1;
        list->setRowSources(own);
        input = std::make_unique<QeUIInput>(pool, &pad);
        input->initialise();
        ASSERT_EQ(input->addSource(0), QE_OK);
    }
    void TearDown() override
    {
        if (list != nullptr) {
            list->release();
            destroy(list);
        }
        input.reset();
        binding->setMarshal(nullptr, nullptr);
        registry.shutdown();
        FrontEndRig::TearDown();
    }
    bool press(const char* action)
    {
        pad.held = qeUIHashName(action);
        input->update(1.0 / 60.0);
        const bool taken = list->handleInput(QeUIInputFrame{false, 0, 0, input.get()});
        pad.held = 0;
        input->update(1.0 / 60.0);
        return taken;
    }
    uint32_t first() const { return marshal.getFirstVisible(); }
    // Each row's signals since the last look, row by row.
    std::vector<Heard> rowSignals()
    {
        std::vector<Heard> out;
        for (RowProbe* probe : probes)
            out.push_back(probe->take());
        return out;
    }
    Heard signals() { return heard({"scroll_forward", "scroll_backward", "show_gamercard"}); }

    qetest::QeTestPool pool;
    QeUIBoundDataRegistry registry;
    QeUIDataBinding* binding = nullptr;
    network::LeaderboardRow rowData[30] = {};
    game::LeaderboardPageView view;
    ui::LeaderboardRowSelection rows{view};
    ui::UIMarshalLeaderboardResults marshal;
    ui::LeaderboardListControl* list = nullptr;
    RowProbe* probes[10] = {};
    Pad pad;
    std::unique_ptr<QeUIInput> input;
};

} // namespace

TEST_F(LeaderboardList, EachPageKindPlacesTheWindowAndMarksTheUsersRow)
{
    view.ownRow = 13;
    send(*list, "show_me");
    EXPECT_EQ(rows.getIndex(), 13u);
    EXPECT_EQ(first(), 9u) << "the user's row near the middle";
    const std::vector<Heard> shown = rowSignals();
    EXPECT_EQ(shown[4], (Heard{"show_row", "player_2"})) << "row 4 shows item 13";
    EXPECT_EQ(shown[5], Heard{"show_row"});

    rows.setIndex(26);
    marshal.setScrollOffset(*binding, 10, 17);
    send(*list, "show_forward");
    EXPECT_EQ(rows.getIndex(), 15u);
    EXPECT_EQ(first(), 6u);

    send(*list, "show_top");
    EXPECT_EQ(rows.getIndex(), 0u);
    EXPECT_EQ(first(), 0u);
    rowSignals();
    view.rowCount = 7;
    send(*list, "hide_all");
    for (const Heard& row : rowSignals())
        EXPECT_EQ(row, Heard{"hide_row"});
    send(*list, "show_top");
    const std::vector<Heard> short_ = rowSignals();
    EXPECT_EQ(short_[6], Heard{"show_row"});
    EXPECT_EQ(short_[7], Heard{"hide_row"}) << "rows past the items are hidden";
}

// At the last row of a full page the list asks for the next page and waits; the last item keeps
// the selection, and the answer lets input in again.
TEST_F(LeaderboardList, TheEndsOfThePageAskForTheNextOne)
{
    rows.setIndex(29);
    marshal.setScrollOffset(*binding, 10, 20);
    list->followSelection();
    list->setFocused(true);
    press("Menu Down");
    EXPECT_EQ(signals(), Heard{"scroll_forward"});
    EXPECT_TRUE(list->isWaiting());
    EXPECT_EQ(rows.getIndex(), 29u) << "the last item keeps the selection";
    EXPECT_FALSE(press("Menu Up")) << "no input while waiting";
    send(*list, "show_forward");
    EXPECT_FALSE(list->isWaiting());
    EXPECT_EQ(rows.getIndex(), 18u);

    // The first rows of a page that does not start at rank 1 ask for the previous page.
    rows.setIndex(1);
    marshal.setScrollOffset(*binding, 10, 0);
    list->followSelection();
    press("Menu Up");
    EXPECT_EQ(rows.getIndex(), 0u);
    EXPECT_EQ(signals(), Heard{"scroll_backward"});
    view.firstRank = 1;
    send(*list, "show_backward");
    EXPECT_EQ(rows.getIndex(), 11u) << "the rows moved down by the ranks read before";
    view.friendView = true;
    rows.setIndex(0);
    marshal.setScrollOffset(*binding, 10, 0);
    list->followSelection();
    view.firstRank = 12;
    press("Menu Up");
    EXPECT_EQ(signals(), Heard{}) << "the friends' view has one page";
}
