// The scroll bar over a list: its sizes as a package gives them, the list its first link reaches,
// the layout it plays into its parts' animations, and a drag of its bar through the UI camera
// scrolling the list a row for every unit the pointer is away; and the scene's pointer, whose
// moves and clicks activate the control under it, so a bar is dragged by the pointer alone.
#include "QeUIDocRig.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/animation/QeUIElementAnimation.h"
#include "architecture/high_level/ui/animation/QeUIKeyframes.h"
#include "architecture/high_level/ui/animation/QeUIXAnimPlayer.h"
#include "architecture/high_level/ui/elements/QeUICamera.h"
#include "architecture/high_level/ui/layout/QeUIPackageDocument.h"
#include "architecture/high_level/ui/player_input/QeUIInput.h"
#include "architecture/high_level/ui/player_input/QeUIInputContext.h"

#include <cmath>
#include <memory>
#include <string>

using namespace qevo;

namespace uicore {

namespace {

const QeMatrix4 kBarsIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
constexpr uint64_t kPartAsset = 0x61; // translation x from 0 to 4 over 4 s
const float kPartTimes[] = {0.0f, 4.0f};
const float kPartValues[] = {0, 0, 0, 0, 4, 0, 0, 0};
const QeUIKeyframeChannel kPartChannel{"position", 2, kPartTimes, kPartValues};
const QeUIKeyframeGroup kPartGroup{QeUIKeyframeGroupKind::translation, 1, &kPartChannel};
const QeUIKeyframeChannelSet kPartSet{1, &kPartGroup};

const QeUIKeyframeChannelSet* findPartAnimation(void*, uint64_t assetId)
{
    return assetId == kPartAsset ? &kPartSet : nullptr;
}

// The five parts, in the order of kPartNames, each with the 4 s animation, inside the bar's own
// element inside the screen's; the bar has a child. The grip (a square 0.2 wide about the
// origin) and the element beside it (as wide, 0.5 to the right) are what a pointer can hit.
const char* const kBarLayout = R"(<layout name="scroll_bar_test" type="Scene">
  <element name="screen" type="eNull" elementId="299">
    <element name="scroll" type="eNull" elementId="300">
      <element name="bar" type="eNull" elementId="301"><anim asset="0x61"/>
        <element name="grip" type="eNull" elementId="306">
          <geom asset="0x7101" transform="1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1" extentsmin="-0.1 -0.1 -0.1 1" extentsmax="0.1 0.1 0.1 1"/>
        </element>
      </element>
      <element name="bar1" type="eNull" elementId="302"><anim asset="0x61"/></element>
      <element name="bar2" type="eNull" elementId="303"><anim asset="0x61"/></element>
      <element name="bg1" type="eNull" elementId="304"><anim asset="0x61"/></element>
      <element name="bg2" type="eNull" elementId="305"><anim asset="0x61"/></element>
    </element>
    <element name="beside" type="eNull" elementId="307" transform="1 0 0 0 0 1 0 0 0 0 1 0 0.5 0 0 1">
      <geom asset="0x7102" transform="1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1" extentsmin="-0.1 -0.1 -0.1 1" extentsmax="0.1 0.1 0.1 1"/>
    </element>
  </element>
</layout>)";
const char* const kPartNames[] = {"bar_move", "bar_scale1", "bar_scale2", "bg_scale1", "bg_scale2"};

// The items a page of the list shows: the first and how many positions there are to scroll.
struct BarRange {
    uint32_t index = 0;
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t moves = 0;
};

class BarRangeMarshal final : public QeUIDataSource {
public:
    const char* typeName() const override { return "Range"; }
    bool increment(QeUIDataBinding& b) override { return move(b, 1); }
    bool decrement(QeUIDataBinding& b) override { return move(b, -1); }
    bool getIndex(QeUIDataBinding& b, uint32_t* index) override
    {
        *index = at(b).index;
        return true;
    }
    void getRange(QeUIDataBinding& b, uint32_t, uint32_t* first, uint32_t* count) override
    {
        *first = at(b).first;
        *count = at(b).count;
    }

private:
    static BarRange& at(QeUIDataBinding& b) { return *static_cast<BarRange*>(b.value(sizeof(BarRange))); }
    static bool move(QeUIDataBinding& b, int32_t by)
    {
        BarRange& r = at(b);
        ++r.moves;
        const int64_t next = int64_t(r.index) + by;
        if (next < 0 || next > int64_t(r.count))
            return false;
        r.index = uint32_t(next);
        return true;
    }
};

// The left cursor button, held or not, and the pointer while it is over the window.
class BarMouse final : public QeUIInputContext {
public:
    bool readPointer(float* x, float* y) const override
    {
        if (!over)
            return false;
        *x = pointerX;
        *y = pointerY;
        return true;
    }
    bool over = false;
    float pointerX = 0.0f, pointerY = 0.0f;
    bool hasPlayerMap(int32_t player) const override { return player == 0; }
    bool sampleAction(int32_t, uint32_t actionId, QeUIActionSample* out) const override
    {
        const bool button = actionId == qeUIHashName("Left Cursor Button");
        const bool down = button && held;
        *out = QeUIActionSample{down && !wasHeld, button && wasHeld && !held, down, down ? 1.0f : 0.0f};
        return true;
    }
    bool held = false;
    bool wasHeld = false;
};

std::string barNode(const char* type, const char* name, const std::string& inner = "")
{
    return std::string("<node type=\"") + type + "\" name=\"" + name + "\">" + inner + "</node>";
}

std::string barFloat(const char* name, float value)
{
    return std::string("<float name=\"") + name + "\" value=\"" + std::to_string(value) + "\"/>";
}

} // namespace

class ui_scroll_bar_node : public UIDocs {
protected:
    void SetUp() override
    {
        UIDocs::SetUp();
        system.getXAnimPlayers()->setAnimationLookup(&findPartAnimation, nullptr);
        ASSERT_EQ(qeUIBoundDataRegistry().add("range", &range, sizeof range), QE_OK);
        binding = qeUIBoundDataRegistry().getBinding("range", nullptr);
        ASSERT_NE(binding, nullptr);
        binding->setMarshal(&marshal, nullptr);
        input = std::make_unique<QeUIInput>(pool, &mouse);
        input->initialise();
        ASSERT_EQ(input->addSource(0), QE_OK);
    }
    void TearDown() override
    {
        if (layout != nullptr)
            destroy(layout);
        binding->setMarshal(nullptr, nullptr);
        qeUIBoundDataRegistry().remove("range");
        input.reset();
        UIDocs::TearDown();
    }

    // The layout of the parts and a list on the range.
    void buildScene()
    {
        std::vector<uint8_t> bytes = compileUI(kBarLayout);
        ASSERT_EQ(load(bytes, &layout), QE_OK);
        ASSERT_EQ(QeUIElementAnimation::bindTree(*layout), QE_OK);
        list = static_cast<QeUIList*>(make(QeUIList::kTag, "list"));
        ASSERT_EQ(list->setBoundData(binding, 0), QE_OK);
        list->initialise();
        other = probe("other");
    }
    // A scroll bar of the sizes given over the parts, whose first link reaches a probe before the
    // list.
    void addBar(float bgSizeMin, float bgSizeMax, float bgSize, float sbSizeMin, float sbSizeMax, float sbTransMax)
    {
        std::string inner = barFloat("bg_size_min", bgSizeMin) + barFloat("bg_size_max", bgSizeMax) +
                            barFloat("bg_size", bgSize) + barFloat("sb_size_min", sbSizeMin) +
                            barFloat("sb_size_max", sbSizeMax) + barFloat("sb_trans_max", sbTransMax);
        ASSERT_NO_FATAL_FAILURE(readBar(inner));
        for (uint32_t i = 0; i < 5; ++i) {
            QeUINodeBase* part = make(ProbeNode::kTag, kPartNames[i], bar);
            part->setNameId(qeUIHashName(kPartNames[i]));
            ASSERT_EQ(part->bindElementId(301 + i), QE_OK);
            ASSERT_NE(part->getElementBinding()->element, nullptr);
        }
        ASSERT_EQ(events().addEventLink(bar, qeUIHashName("moved"), other, qeUIHashName("moved")), QE_OK);
        ASSERT_EQ(events().addEventLink(bar, qeUIHashName("moved"), list, qeUIHashName("moved")), QE_OK);
    }
    // A screen of one scroll bar node read from a package.
    void readBar(const std::string& properties)
    {
        const std::string source = "<package name=\"bars\"><screens>" +
                                   barNode("UISC", "screen", barNode("UISB", "bar", properties)) +
                                   "</screens><stages></stages></package>";
        std::vector<uint8_t> bytes = compileUI(source);
        QeUIPackageDocument reader(owner, *system.getControlFactories());
        ASSERT_EQ(reader.open(bytes.data(), uint32_t(bytes.size())), QE_OK);
        QeUINodeBase* screen = nullptr;
        ASSERT_EQ(reader.buildScreen(0, &screen), QE_OK);
        roots.push_back(screen);
        ASSERT_EQ(screen->getChildCount(), 1u);
        bar = static_cast<QeUIXScrollBarNode*>(screen->getChild(0));
        ASSERT_EQ(bar->typeTag(), QeUIXScrollBarNode::kTag);
    }
    QeUIElementBase* element(uint32_t elementId)
    {
        const QeUIElementBinding* found = events().findBinding(elementId);
        return found != nullptr ? static_cast<QeUIElementBase*>(found->element) : nullptr;
    }
    // The UI camera the bar is seen through: world x and y are the projected ones.
    void flatCamera()
    {
        QeUICamera* camera = system.setCamera("camera0", 0.8f, 16.0f / 9.0f, 0.1f, 100.0f, QeVector4{0, 0, 10, 1},
                                              QeVector4{0, 0, 0, 1});
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(camera->setViewProjection(QeMatrix4{
            {QeVector4{1, 0, 0, 0}, QeVector4{0, 1, 0, 0}, QeVector4{0, 0, 1, 0}, QeVector4{0, 0, 0, 1}}}));
    }
    // One frame of the pointer at (x, y) with the button held or not, handed to the bar.
    bool pointerFrame(float x, float y, bool held)
    {
        mouse.wasHeld = mouse.held;
        mouse.held = held;
        input->pointer(0) = QeUIPointerRecord{1, x, y};
        input->update(1.0 / 60.0);
        return bar->handleInput(QeUIInputFrame{false, 0, 0, input.get()});
    }

    BarRange range;
    BarRangeMarshal marshal;
    QeUIDataBinding* binding = nullptr;
    BarMouse mouse;
    std::unique_ptr<QeUIInput> input;
    QeUIElementBase* layout = nullptr;
    QeUIList* list = nullptr;
    QeUINodeBase* other = nullptr;
    QeUIXScrollBarNode* bar = nullptr;
};

// The background size is kept between its minimum and maximum.
TEST_F(ui_scroll_bar_node, ReadsItsSizesWithTheBackgroundKeptInItsRange)
{
    struct Row {
        float min, max, size, kept;
    } rows[] = {{100, 300, 200, 200}, {100, 300, 500, 300}, {100, 300, 20, 100}, {50, 50, 70, 50}};
    for (const Row& row : rows) {
        ASSERT_NO_FATAL_FAILURE(readBar(barFloat("bg_size_min", row.min) + barFloat("bg_size_max", row.max) +
                                        barFloat("bg_size", row.size)));
        EXPECT_FLOAT_EQ(bar->getBackgroundSize(), row.kept) << row.size;
        EXPECT_EQ(bar->getStep(), QeUIXScrollBarNode::kUnlaidStep) << "not laid out yet";
    }
}

// The list is the first of the first link's targets that is a list; each update plays every part
// to its place: the bar's scales to its size, the background's to its size, the bar's move to
// the first item shown.
TEST_F(ui_scroll_bar_node, LaysItsPartsOutForTheListsRange)
{
    struct Row {
        const char* label;
        float bgMin, bgMax, bg, sbMin, sbMax, travel;
        uint32_t first, count;
        float barScale, bgScale, step, barMove; // fractions of each part's 4 s
    } rows[] = {
        // bar = 20 * 0.9 + 60 * 0.1 = 24; step = (200 - 24 - 10) / 9
        {"nine positions", 100, 300, 200, 20, 60, 150, 3, 9, 0.1f, 0.5f, 166.0f / 9.0f, 3.0f * 166.0f / 9.0f / 150.0f},
        // equal sizes and no travel: every part at its start, nothing divided by zero
        {"equal sizes", 200, 200, 200, 40, 40, 0, 3, 9, 0.0f, 0.0f, 150.0f / 9.0f, 0.0f},
        // nothing to scroll: the bar is the whole limit (min(60, 190)) and does not travel
        {"no positions", 100, 300, 200, 20, 60, 150, 0, 0, 1.0f, 0.5f, 0.0f, 0.0f},
    };
    ASSERT_NO_FATAL_FAILURE(buildScene());
    for (const Row& row : rows) {
        ASSERT_NO_FATAL_FAILURE(addBar(row.bgMin, row.bgMax, row.bg, row.sbMin, row.sbMax, row.travel));
        range = BarRange{0, row.first, row.count, 0};
        EXPECT_EQ(bar->getTarget(), nullptr) << "found on the first update";
        bar->update(1.0f / 60);
        EXPECT_EQ(bar->getTarget(), list) << row.label;
        EXPECT_FLOAT_EQ(bar->getStep(), row.step) << row.label;
        const float expected[] = {row.barMove, row.barScale, row.barScale, row.bgScale, row.bgScale};
        for (uint32_t i = 0; i < 5; ++i) {
            const float time = element(301 + i)->getAnimationTime();
            EXPECT_TRUE(std::isfinite(time)) << row.label << " " << kPartNames[i];
            EXPECT_NEAR(time, 4.0f * expected[i], 1e-4f) << row.label << " " << kPartNames[i];
        }
    }
}

// Dragging the bar: pressed on the bar (or inside it), the pointer's distance from where the bar
// was grabbed, in units of 0.006 of one position's projected travel, scrolls the list as many rows
// (at most its positions); released, it stops. A press beside the bar starts nothing.
TEST_F(ui_scroll_bar_node, ADraggedBarScrollsItsListByWholeUnits)
{
    // bar 40, step (200 - 40 - 10) / 15 = 10: a unit is 0.06 of the screen's height
    ASSERT_NO_FATAL_FAILURE(buildScene());
    ASSERT_NO_FATAL_FAILURE(addBar(100, 300, 200, 40, 40, 150));
    ASSERT_NO_FATAL_FAILURE(flatCamera());
    range = BarRange{0, 0, 15, 0};
    bar->update(1.0f / 60);
    ASSERT_FLOAT_EQ(bar->getStep(), 10.0f);
    // The bar sits at world height 0: half way down the screen.
    bar->activateFrom(element(307));
    EXPECT_FALSE(pointerFrame(0.5f, 0.5f, true)) << "pressed beside the bar";
    EXPECT_FALSE(bar->isDragging());
    pointerFrame(0.5f, 0.5f, false);

    bar->activateFrom(element(306)); // the bar's child
    EXPECT_TRUE(pointerFrame(0.5f, 0.52f, true));
    ASSERT_TRUE(bar->isDragging());
    bar->update(1.0f / 60);
    EXPECT_EQ(range.moves, 0u) << "where it was grabbed";

    struct Step {
        float pointerY;
        uint32_t index;
        uint32_t moves; // the marshal's steps asked for so far
    } steps[] = {
        {0.52f + 0.2f, 3, 3},   // 3.3 units down
        {0.52f + 0.2f, 6, 6},   // the bar has not moved in this test: again
        {0.52f - 0.13f, 4, 8},  // 2.2 units up
        {0.52f + 5.0f, 15, 23}, // 83 units: the list's 15 positions at most, the last 4 refused
    };
    for (const Step& step : steps) {
        EXPECT_FALSE(pointerFrame(0.5f, step.pointerY, true)) << "moving while held is not taken";
        bar->update(1.0f / 60);
        EXPECT_EQ(range.index, step.index) << step.pointerY;
        EXPECT_EQ(range.moves, step.moves) << step.pointerY;
    }
    EXPECT_TRUE(pointerFrame(0.5f, 0.52f + 5.0f, false)) << "the release ends the drag";
    EXPECT_FALSE(bar->isDragging());
    const uint32_t moves = range.moves;
    bar->update(1.0f / 60);
    EXPECT_EQ(range.moves, moves);
}

// Without the camera there is nothing to drag against; without a bar nothing is taken.
TEST_F(ui_scroll_bar_node, ADragNeedsTheCameraAndABar)
{
    ASSERT_NO_FATAL_FAILURE(buildScene());
    ASSERT_NO_FATAL_FAILURE(addBar(100, 300, 200, 40, 40, 150));
    range = BarRange{0, 0, 15, 0};
    bar->update(1.0f / 60);
    bar->activateFrom(element(301));
    EXPECT_FALSE(pointerFrame(0.5f, 0.5f, true));
    EXPECT_FALSE(bar->isDragging());

    ASSERT_NO_FATAL_FAILURE(readBar(""));
    bar->activateFrom(element(301));
    EXPECT_FALSE(pointerFrame(0.5f, 0.5f, true)) << "a bar without parts";
}

// The scene's pointer picks through the pointer camera in its open screen's element tree: a move
// with the button up activates the focusable node of the element under it (or of its nearest
// ancestor a focusable node drives), a press or a release picks where the pointer is, and a move
// with the button held picks nothing, so the bar pressed keeps the drag while the pointer passes
// other controls. A pointer first seen resting over the window takes nothing.
TEST_F(ui_scroll_bar_node, ThePointerActivatesTheControlUnderItAndDragsTheBar)
{
    owner.input = &mouse;
    QeUINodeBase* stage = make(QeUIStage::kTag, "stage");
    QeUIScene* scene = static_cast<QeUIScene*>(make(QeUIScene::kTag, "scene", stage));
    ASSERT_EQ(scene->getInput().addSource(0), QE_OK);
    ASSERT_NO_FATAL_FAILURE(buildScene());
    ASSERT_NO_FATAL_FAILURE(addBar(100, 300, 200, 40, 40, 150));
    ASSERT_NO_FATAL_FAILURE(flatCamera());
    QeUIScreen* screen = static_cast<QeUIScreen*>(bar->getParent());
    ASSERT_EQ(screen->bindElementId(299), QE_OK);
    ASSERT_EQ(bar->bindElementId(300), QE_OK);
    for (uint32_t i = 0; i < bar->getChildCount(); ++i)
        bar->getChild(i)->setFlag(QeUINodeBase::focusable, false); // the parts take no focus
    ProbeNode* button = probe("button", screen);
    ASSERT_EQ(button->bindElementId(307), QE_OK);
    QeUIBox scratch = qeUIEmptyBox();
    layout->computeHierarchyBounds(kBarsIdentity, scratch, true);
    range = BarRange{0, 0, 15, 0};
    ASSERT_EQ(scene->openScreen(screen), QE_OK);
    stage->update(1.0f / 60);
    ASSERT_FLOAT_EQ(bar->getStep(), 10.0f);

    enum Focus { none, onButton, onBar };
    struct Frame {
        const char* what;
        float x, y;
        bool held;
        Focus focus;
        uint32_t activatedFrom; // the element the last activation came through; 0 for none yet
        bool dragging;
        uint32_t index; // the list's position after the frame
    } frames[] = {
        {"first seen resting on the button", 0.75f, 0.5f, false, none, 0, false, 0},
        {"a click where it rests", 0.75f, 0.5f, true, onButton, 307, false, 0},
        {"released there", 0.75f, 0.5f, false, onButton, 307, false, 0},
        {"moved off every element", 0.5f, 0.9f, false, onButton, 307, false, 0},
        {"moved onto the grip", 0.5f, 0.5f, false, onBar, 306, false, 0},
        {"pressed on the grip", 0.5f, 0.52f, true, onBar, 306, true, 0},
        {"held across the button", 0.76f, 0.52f, true, onBar, 306, true, 0},
        {"held 3.3 units down", 0.5f, 0.72f, true, onBar, 306, true, 0},
        {"held there", 0.5f, 0.72f, true, onBar, 306, true, 3},
        {"released", 0.5f, 0.72f, false, onBar, 306, false, 6},
        {"moved on the button", 0.74f, 0.5f, false, onButton, 307, false, 6},
    };
    for (const Frame& frame : frames) {
        mouse.over = true;
        mouse.pointerX = frame.x;
        mouse.pointerY = frame.y;
        mouse.wasHeld = mouse.held;
        mouse.held = frame.held;
        stage->update(1.0f / 60);
        EXPECT_EQ(button->isFocused(), frame.focus == onButton) << frame.what;
        EXPECT_EQ(bar->isFocused(), frame.focus == onBar) << frame.what;
        const void* activated = qeUIContext().pointerActivation;
        EXPECT_EQ(activated, frame.activatedFrom != 0 ? element(frame.activatedFrom) : nullptr) << frame.what;
        EXPECT_EQ(bar->isDragging(), frame.dragging) << frame.what;
        EXPECT_EQ(range.index, frame.index) << frame.what;
    }
    EXPECT_EQ(scene->closeScreen(screen), QE_OK);
}

// The pointer camera is "camera0" until the layouts name one of their own; picking without it
// finds nothing.
TEST_F(ui_scroll_bar_node, ThePointerPicksThroughThePointerCamera)
{
    EXPECT_EQ(system.getPointerCamera(), nullptr) << "no camera0 yet";
    ASSERT_NO_FATAL_FAILURE(flatCamera());
    EXPECT_EQ(system.getPointerCamera(), system.findCamera(QeUISystem::kDefaultPointerCamera));
    QeUICamera* screenCamera = system.setCamera("layouts", 0.8f, 16.0f / 9.0f, 0.1f, 100.0f, QeVector4{0, 0, 10, 1},
                                                QeVector4{0, 0, 0, 1});
    ASSERT_NE(screenCamera, nullptr);
    system.setPointerCamera("layouts");
    EXPECT_EQ(system.getPointerCamera(), screenCamera);
    system.setPointerCamera(nullptr);
    EXPECT_EQ(system.getPointerCamera(), system.findCamera("camera0")) << "null names the default";
}

} // namespace uicore
