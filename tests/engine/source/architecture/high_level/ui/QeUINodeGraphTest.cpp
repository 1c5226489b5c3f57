// A node graph built in code and run by the UI system as the game runs it: a package brings a
// boot screen and the stage it opens in; the game flow attaches it, listens to player 0 and
// activates its entry point; the entry's signal focuses a button and reaches a probe; a label
// reads a game value through its marshal every frame; "Menu Select" presses the button, whose
// signal carries the players mask to a notification that calls the game flow's callback. Also
// the codes of the scene calls (attach, detach, listeners).
#include "QeUICoreRig.h"

#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIMarshals.h"
#include "architecture/high_level/ui/QeUINodeRegistry.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "architecture/high_level/ui/player_input/QeUIInputContext.h"

#include <map>
#include <string>
#include <vector>

using namespace qevo;

namespace graphtest {

using uicore::MapSettings;

constexpr QeStringId kStarted{"started"};
constexpr QeStringId kContinued{"continued"};
constexpr QeStringId kData{"data"};

// "Menu Select" of player 0 as the test holds it.
class SelectKey final : public QeUIInputContext {
public:
    bool hasPlayerMap(int32_t player) const override { return player == 0; }
    bool sampleAction(int32_t player, uint32_t actionId, QeUIActionSample* out) const override
    {
        if (player != 0 || actionId != qeUIHashName("Menu Select"))
            return false;
        *out = QeUIActionSample{down && !wasDown, !down && wasDown, down, down ? 1.0f : 0.0f};
        return true;
    }
    void hold(bool on)
    {
        wasDown = down;
        down = on;
    }
    bool down = false;
    bool wasDown = false;
};

// What the game flow's callback saw when it ran.
struct FlowCall {
    uint32_t data;
    std::string label;
};

class ui_core_Graph : public uicore::UICore {
protected:
    void SetUp() override
    {
        owner.input = &keys;
        UICore::SetUp();
    }
    void TearDown() override
    {
        qeUIBoundDataRegistry().remove("boot_progress");
        UICore::TearDown();
    }
    QeUINodeBase* create(uint32_t tag, const char* name, QeUINodeBase* parent)
    {
        QeUINodeBase* node = system.getControlFactories()->find(tag)->create();
        EXPECT_NE(node, nullptr);
        node->setId(qeUIHashName(name));
        if (parent != nullptr) {
            EXPECT_EQ(parent->attachChild(node), QE_OK);
        }
        return node;
    }
    // A pin whose attribute block has room for the players mask the button writes.
    void linkWithData(QeUINodeBase* from, const QeStringId& signal, QeUINodeBase* to, const QeStringId& pin)
    {
        const uint32_t id = kData.hash;
        const QeUIAttributeType type = QeUIAttributeType::ui32;
        uint8_t* payload = nullptr;
        ASSERT_EQ(qeUIBuildAttributes(pool, &id, &type, 1, &payload), QE_OK);
        ASSERT_EQ(events().addPin(from->getEventLinks(), QeUILink::Kind::event, signal.hash, pin.hash, to->getId(),
                                  payload),
                  QE_OK);
    }

    // The boot screen: entry "booter", the progress label, the continue button, the notification
    // and a probe that sees what the entry and the button fire.
    QeUINodeBase* buildBootScreen()
    {
        QeUINodeBase* screen = create(QeUIScreen::kTag, "boot", nullptr);
        auto* entry = static_cast<QeUIEntry*>(create(QeUIEntry::kTag, "boot_entry", screen));
        entry->setTriggerName("booter");
        label = static_cast<QeUIDynamicLabel*>(create(QeUIDynamicLabel::kTag, "progress", screen));
        button = static_cast<QeUIButton*>(create(QeUIButton::kTag, "continue", screen));
        auto* note = static_cast<QeUINotification*>(create(QeUINotification::kTag, "boot_done", screen));
        note->setNotifyName("BootComplete");
        watcher = static_cast<uicore::ProbeNode*>(create(uicore::ProbeNode::kTag, "watcher", screen));

        MapSettings settings;
        settings.values = {{"name", "boot_progress"}, {"type", "MarshalUInt"}, {"max", "100"}, {"format", "Loading %u%%"}};
        QeUIDataBinding* binding = qeUIReadDataBinding(qeUIBoundDataRegistry(), *system.getMarshals(), settings);
        EXPECT_NE(binding, nullptr);
        EXPECT_EQ(label->setBoundData(binding, 0), QE_OK);

        EXPECT_EQ(events().addEventLink(entry, qeUISignal::triggered.hash, button, qeUISignal::focus.hash), QE_OK);
        EXPECT_EQ(events().addEventLink(entry, qeUISignal::triggered.hash, watcher, kStarted.hash), QE_OK);
        linkWithData(button, qeUISignal::pressed, note, qeUISignal::notify);
        EXPECT_EQ(events().addEventLink(button, qeUISignal::pressed.hash, watcher, kContinued.hash), QE_OK);
        screen->initialise();
        return screen;
    }
    QeUINodeBase* buildStage()
    {
        auto* stage = static_cast<QeUIStage*>(create(QeUIStage::kTag, "main_stage", nullptr));
        stage->setName("main_stage");
        auto* scene = static_cast<QeUIScene*>(create(QeUIScene::kTag, "main_scene", stage));
        scene->setName("main_scene");
        return stage;
    }
    void frame() { system.update(1.0 / 60.0); }

    static void onBootComplete(void* self)
    {
        ui_core_Graph* rig = static_cast<ui_core_Graph*>(self);
        rig->calls.push_back(FlowCall{rig->system.getFlowCallData(), rig->label->getText().c_str()});
    }

    // Hands the system the graph built in code, as a package document would.
    class CodePackage final : public QeUIPackageReader {
    public:
        explicit CodePackage(ui_core_Graph& rig) : rig(&rig) {}
        const char* packageName() const override { return "ui_functional"; }
        uint32_t screenCount() const override { return 1; }
        uint32_t stageCount() const override { return 1; }
        QEerrno buildScreen(uint32_t, QeUINodeBase** out) override
        {
            *out = rig->buildBootScreen();
            return *out != nullptr ? QE_OK : QE_ENOMEM;
        }
        QEerrno buildStage(uint32_t, QeUINodeBase** out) override
        {
            *out = rig->buildStage();
            return *out != nullptr ? QE_OK : QE_ENOMEM;
        }
        static void done(void* self, uint32_t, QEerrno result) { static_cast<CodePackage*>(self)->result = result; }
        QEerrno result = QE_EAGAIN;

    private:
        ui_core_Graph* rig;
    };

    SelectKey keys;
    QeUIDynamicLabel* label = nullptr;
    QeUIButton* button = nullptr;
    uicore::ProbeNode* watcher = nullptr;
    std::vector<FlowCall> calls;
};

TEST_F(ui_core_Graph, TheBootScreenRunsFromItsEntryPointToTheGameFlow)
{
    CodePackage package(*this);
    uint32_t number = 0;
    ASSERT_EQ(system.onUIAssetLoad(package, &number, &CodePackage::done, &package), QE_EAGAIN);
    frame();
    ASSERT_EQ(package.result, QE_OK);
    ASSERT_NE(system.findScreen("boot"), nullptr);

    // The game value the label reads, published after the binding was made.
    uint32_t progress = 70;
    ASSERT_EQ(qeUIBoundDataRegistry().add("boot_progress", &progress, sizeof progress), QE_OK);
    ASSERT_EQ(system.addFlowCallback("BootComplete", &ui_core_Graph::onBootComplete, this), QE_OK);

    // The game flow's calls once its interface is loaded.
    ASSERT_EQ(system.attachToControl("main_stage", "main_scene", "boot"), QE_OK);
    ASSERT_EQ(system.addControlListener("main_stage", "main_scene", 0), QE_OK);
    ASSERT_EQ(system.activateEntryPoint("booter"), QE_OK);
    EXPECT_TRUE(watcher->received.empty()) << "queued until the frame's drain";
    EXPECT_FALSE(button->isFocused());

    frame();
    EXPECT_EQ(watcher->received, (std::vector<uint32_t>{kStarted.hash}));
    EXPECT_TRUE(button->isFocused());
    EXPECT_STREQ(label->getText().c_str(), "Loading 70%");

    progress = 100;
    frame();
    EXPECT_STREQ(label->getText().c_str(), "Loading 100%") << "the label reads the game's value each frame";
    EXPECT_TRUE(calls.empty());

    keys.hold(true);
    frame();
    ASSERT_EQ(calls.size(), 1u) << "the press reaches the flow in its own frame";
    EXPECT_EQ(calls[0].data, 1u) << "player 0's bit";
    EXPECT_EQ(calls[0].label, "Loading 100%");
    EXPECT_EQ(watcher->received, (std::vector<uint32_t>{kStarted.hash, kContinued.hash}));
    EXPECT_EQ(system.getFlowCallData(), 0u);

    keys.hold(true);
    frame();
    EXPECT_EQ(calls.size(), 1u) << "held, not pressed again";

    // The flow leaves the boot: its callback goes, a later press reaches nobody.
    ASSERT_EQ(system.removeFlowCallback("BootComplete", &ui_core_Graph::onBootComplete, this), QE_OK);
    keys.hold(false);
    frame();
    keys.hold(true);
    frame();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(watcher->received.size(), 3u) << "the button itself still fires";

    ASSERT_EQ(system.unloadPackage(number), QE_OK);
    EXPECT_EQ(system.findScreen("boot"), nullptr);
    frame(); // nothing of the package is left to reach
}

TEST_F(ui_core_Graph, SceneCallCodes)
{
    QeUINodeBase* stage = buildStage();
    ASSERT_EQ(system.getStages()->add(stage, 1), QE_OK);
    QeUINodeBase* screen = create(QeUIScreen::kTag, "menu", nullptr);
    ASSERT_EQ(system.getScreens()->add(screen, 1), QE_OK);
    QeUIScene* scene = static_cast<QeUIStage*>(stage)->findChildByName("main_scene");
    ASSERT_NE(scene, nullptr);

    struct Row {
        const char* call;
        QEerrno expected;
        uint32_t openAfter;
        uint32_t sourcesAfter;
    };
    auto run = [&](const std::string& call) -> QEerrno {
        if (call == "attach")
            return system.attachToControl("main_stage", "main_scene", "menu");
        if (call == "attach unknown screen")
            return system.attachToControl("main_stage", "main_scene", "absent");
        if (call == "attach unknown scene")
            return system.attachToControl("main_stage", "side_scene", "menu");
        if (call == "attach empty")
            return system.attachToControl("main_stage", "", "menu");
        if (call == "detach")
            return system.detachFromControl("main_stage", "main_scene", "menu");
        if (call == "detach unknown")
            return system.detachFromControl("main_stage", "main_scene", "absent");
        if (call == "listen")
            return system.addControlListener("main_stage", "main_scene", 0);
        if (call == "listen 1")
            return system.addControlListener("main_stage", "main_scene", 1);
        if (call == "listen unknown")
            return system.addControlListener("other_stage", "main_scene", 0);
        if (call == "clear")
            return system.clearControlListeners("main_stage", "main_scene");
        if (call == "clear unknown")
            return system.clearControlListeners("main_stage", "side_scene");
        return QE_EINVAL;
    };
    const Row rows[] = {
        {"attach unknown screen", QE_OK, 0, 0}, // the headless screens stand in
        {"attach unknown scene", QE_OK, 0, 0},
        {"attach empty", QE_EDOOFUS, 0, 0},
        {"attach", QE_OK, 1, 0},
        {"attach", QE_EDOOFUS, 1, 0}, // open already: the list is unchanged
        {"detach", QE_OK, 0, 0},
        {"detach", QE_ENOENT, 0, 0},
        {"detach unknown", QE_EDOOFUS, 0, 0},
        {"attach", QE_OK, 1, 0},
        {"listen", QE_OK, 1, 1},
        {"listen", QE_EINVAL, 1, 1},
        {"listen 1", QE_OK, 1, 2},
        {"listen unknown", QE_OK, 1, 2},
        {"clear unknown", QE_EDOOFUS, 1, 2},
        {"clear", QE_OK, 1, 0},
        {"listen", QE_OK, 1, 1},
    };
    int line = 0;
    for (const Row& row : rows) {
        EXPECT_EQ(run(row.call), row.expected) << "row " << line << ": " << row.call;
        EXPECT_EQ(scene->getOpenCount(), row.openAfter) << "row " << line;
        EXPECT_EQ(scene->getInput().getSourceCount(), row.sourcesAfter) << "row " << line;
        ++line;
    }
}

} // namespace graphtest
