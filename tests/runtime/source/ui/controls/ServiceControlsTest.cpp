// The controls that join layouts to engine services. The full-screen fade: the fader's alpha
// over its 0.5 s fades, the control that shows it on the "FullScreen" element and hides once
// clear, and the console's commands and the UI module's fades reaching the program's fader only
// while a control holds it. The video player: its clips' names, the module's events as signals,
// and the skip. The rich-presence node's context reaching the game's presence.
#include "ui/controls/RichPresenceControl.h"
#include "ui/controls/ScreenFade.h"
#include "ui/controls/VideoPlayerControl.h"

#include "architecture/high_level/net_session/QeRichPresence.h"
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "base/core/memory/QeMemoryContext.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "gameplay/network/NetworkSystems.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"
#include "engine/systems/services/QeVideoModule.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

constexpr float kFadeFrame = 1.0f / 60.0f;

// Frames of 1/60 s until `seconds` have passed; the alpha byte of the last.
uint8_t runFade(ui::ScreenFader& fader, float seconds)
{
    uint8_t byte = fader.step(kFadeFrame);
    for (float t = kFadeFrame; t + 1e-4f < seconds; t += kFadeFrame)
        byte = fader.step(kFadeFrame);
    return byte;
}

TEST(ScreenFader, FadesOverHalfASecondFromWhereTheLastFadeStood)
{
    ui::ScreenFader fader;
    EXPECT_EQ(fader.step(kFadeFrame), 0) << "clear at creation";
    fader.cover();
    EXPECT_EQ(runFade(fader, 0.25f), 127) << "half way, truncated";
    EXPECT_EQ(runFade(fader, 0.25f), 255);
    EXPECT_EQ(fader.getColour(), 0xFFFFFFFFu) << "white, the alpha byte on top";
    // "hide" from full cover: clear after 0.5 s.
    fader.uncover();
    EXPECT_GT(runFade(fader, 0.4f), 0);
    EXPECT_EQ(runFade(fader, 0.1f), 0);
    EXPECT_EQ(fader.getColour(), 0x00FFFFFFu);
    // Reversed half way, the fade turns back from where it stood.
    fader.cover();
    runFade(fader, 0.25f);
    const float halfWay = fader.getAlpha();
    fader.uncover();
    EXPECT_LT(fader.step(kFadeFrame), uint8_t(halfWay * 255.0f) + 1);
    EXPECT_GT(fader.getAlpha(), 0.4f);
    // A set without a fade shows its value at once but leaves the alpha the fade reached, so
    // the next fade starts there and not from the value set.
    runFade(fader, 0.5f);
    ASSERT_EQ(fader.getAlpha(), 0.0f);
    fader.set(false);
    EXPECT_EQ(fader.step(kFadeFrame), 255);
    EXPECT_EQ(fader.getAlpha(), 0.0f);
    fader.cover();
    EXPECT_LT(fader.step(kFadeFrame), 20) << "from 0 again, not from the covered value set";
}

// The control made by the front end's table, as a layout would have it; the UI module is its owner.
class FullScreenControl : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        if (HasFatalFailure())
            return;
        factory = module.getUISystem()->getControlFactories()->find(ui::UIFullScreenControl::kTag);
        ASSERT_NE(factory, nullptr);
        if (!QeDebugConsole::isInitialised()) {
            ASSERT_EQ(QeDebugConsole::initialise(), QE_OK);
            consoleOurs = true;
        }
    }
    void TearDown() override
    {
        if (consoleOurs)
            QeDebugConsole::shutdown();
        FrontEndRig::TearDown();
    }
    ui::UIFullScreenControl* make() { return static_cast<ui::UIFullScreenControl*>(factory->create()); }
    void signal(ui::UIFullScreenControl& control, const QeStringId& id) { send(control, id.hash); }
    void frames(ui::UIFullScreenControl& control, float seconds)
    {
        for (float t = 0.0f; t + 1e-4f < seconds; t += kFadeFrame)
            control.update(kFadeFrame);
    }

    QeFactory* factory = nullptr;
    bool consoleOurs = false;
};

TEST_F(FullScreenControl, ShowCoversTheFullScreenElementAndHideClearsAndHidesIt)
{
    ui::UIFullScreenControl* control = make();
    ASSERT_NE(control, nullptr);
    control->setVisible(true);
    // Without the element nothing but the fade itself happens.
    signal(*control, qeUISignal::show);
    frames(*control, 0.5f);
    EXPECT_EQ(control->getFader().getAlpha(), 1.0f);
    QeUIOverrideTable* overrides = module.getUISystem()->getOverrides();
    ASSERT_NE(overrides, nullptr);
    overrides->set(ui::UIFullScreenControl::kElementName, QeUIOverride());
    const QeUIOverride* overlay = overrides->find(qeUIHashName(ui::UIFullScreenControl::kElementName));
    ASSERT_NE(overlay, nullptr);
    control->setVisible(false);
    control->update(kFadeFrame);
    EXPECT_NE(overlay->setBits & QeUIOverride::tintSet, 0u);
    EXPECT_EQ(overlay->tint, 0xFFFFFFFFu);
    EXPECT_TRUE((control->getFlags() & QeUINodeBase::visible) != 0) << "shown while covering";
    signal(*control, qeUISignal::hide);
    frames(*control, 0.5f);
    EXPECT_EQ(control->getFader().getAlpha(), 0.0f);
    EXPECT_FALSE((control->getFlags() & QeUINodeBase::visible) != 0) << "hidden once clear";
    factory->destroyNode(control);
}

TEST_F(FullScreenControl, TheConsoleReachesTheProgramsFaderOnlyWhileAControlHoldsIt)
{
    ui::UIFullScreenControl* first = make();
    ui::UIFullScreenControl* second = make();
    ASSERT_TRUE(first != nullptr && second != nullptr);
    first->becomeProgramFader();
    second->becomeProgramFader();
    EXPECT_EQ(ui::programScreenFader(), &first->getFader()) << "the first keeps the slot";
    ASSERT_TRUE(QeDebugConsole::hasCommand("uifadein"));
    ASSERT_TRUE(QeDebugConsole::hasCommand("uifadeout"));
    EXPECT_EQ(QeDebugConsole::execute("uifadeout"), QE_OK);
    frames(*first, 0.5f);
    EXPECT_EQ(first->getFader().getAlpha(), 1.0f);
    EXPECT_EQ(second->getFader().getAlpha(), 0.0f);
    EXPECT_EQ(QeDebugConsole::execute("uifadein"), QE_OK);
    frames(*first, 0.5f);
    EXPECT_EQ(first->getFader().getAlpha(), 0.0f);
    // The race start's fade through the UI module reaches the same fader.
    module.fadeOut(0);
    frames(*first, 0.5f);
    EXPECT_EQ(first->getFader().getAlpha(), 1.0f);
    EXPECT_TRUE(module.isScreenFadedOut());
    module.fadeIn();
    frames(*first, 0.5f);
    EXPECT_EQ(first->getFader().getAlpha(), 0.0f);
    // Gone, it leaves the slot: the commands reach nothing (under ASan a freed control would show).
    factory->destroyNode(first);
    EXPECT_EQ(ui::programScreenFader(), nullptr);
    EXPECT_EQ(module.getUISystem()->getScreenFade(), nullptr);
    EXPECT_EQ(QeDebugConsole::execute("uifadeout"), QE_OK);
    module.fadeOut(0);
    second->becomeProgramFader();
    EXPECT_EQ(ui::programScreenFader(), &second->getFader());
    factory->destroyNode(second);
    EXPECT_EQ(ui::programScreenFader(), nullptr);
}

// A numbered name goes round its clips; a plain one is the clip itself; every clip is under
// "videos/" with the video files' extension.
TEST(VideoPlayerNames, ANumberedNameGoesRoundItsClips)
{
    struct Case {
        const char* video;
        std::vector<std::string> paths; // successive plays
    };
    const Case cases[] = {
        {"intro%3", {"videos/intro0.bik", "videos/intro1.bik", "videos/intro2.bik", "videos/intro0.bik"}},
        {"attract%0x2", {"videos/attract0.bik", "videos/attract1.bik", "videos/attract0.bik"}},
        {"logo", {"videos/logo.bik", "videos/logo.bik"}},
        {"bad%x", {"videos/bad.bik", "videos/bad.bik"}},
        {"0123456789012345678901234567890123456789", {"videos/0123456789012345678901234567890.bik"}},
    };
    for (const Case& c : cases) {
        ui::QeUIVideoPlayer player(nullptr);
        player.configure(nullptr, nullptr, c.video, false, false, false);
        for (const std::string& want : c.paths) {
            char path[ui::QeUIVideoPlayer::kPathBytes];
            player.nextPath(path, sizeof(path));
            EXPECT_EQ(std::string(path), want) << c.video;
        }
    }
}

class VideoPlayerControl : public FullScreenControl {
protected:
    void SetUp() override
    {
        FullScreenControl::SetUp();
        if (HasFatalFailure())
            return;
        videoFactory = module.getUISystem()->getControlFactories()->find(ui::QeUIVideoPlayer::kTag);
        ASSERT_NE(videoFactory, nullptr);
    }

    QeVideoModule video; // its events only: no queue, so nothing plays
    QeFactory* videoFactory = nullptr;
};

TEST_F(VideoPlayerControl, SkipsOnlyWhenSkippableAndFinishesOnTheModulesStop)
{
    auto* player = static_cast<ui::QeUIVideoPlayer*>(videoFactory->create());
    ASSERT_NE(player, nullptr);
    player->configure(&video, nullptr, "intro", false, false, false);
    player->skip(1);
    EXPECT_EQ(count("skipped"), 0) << "not playing";
    send(*player, "activate");
    EXPECT_TRUE(player->isPlaying());
    player->skip(1);
    EXPECT_EQ(count("skipped"), 0) << "not skippable";
    send(*player, "skippable");
    player->skip(2);
    EXPECT_EQ(count("skipped"), 2) << "one a pressing device";
    EXPECT_TRUE(player->isPlaying()) << "a skip only asks the module to stop";
    // The module's events are read once each.
    ASSERT_EQ(video.getStartedEvent().set(), QE_OK);
    player->update(kFadeFrame);
    EXPECT_EQ(count("started"), 1);
    player->update(kFadeFrame);
    EXPECT_EQ(count("started"), 0);
    ASSERT_EQ(video.getStoppedEvent().set(), QE_OK);
    player->update(kFadeFrame);
    EXPECT_EQ(count("finished"), 1);
    EXPECT_FALSE(player->isPlaying());
    player->update(kFadeFrame);
    EXPECT_EQ(count("finished"), 0);
    player->skip(1);
    EXPECT_EQ(count("skipped"), 0) << "finished";
    videoFactory->destroyNode(player);
}

// A "rich_presence" signal's "context" becomes the presence state; a signal without it, or
// another signal, changes nothing.
TEST_F(FullScreenControl, ARichPresenceSignalsContextBecomesThePresenceState)
{
    qetest::QeTestPool root;
    QeMemoryContextTable table;
    ASSERT_EQ(table.setupRegions(1), QE_OK);
    ASSERT_EQ(table.setRegionRootPool(0, &root), QE_OK);
    qetest::XmlDoc map("<memorymap name=\"APPLICATION\" shared=\"1\"><HEAP name=\"IXO_NETWORK_GAME\" size=\"64K\"/></memorymap>");
    ASSERT_EQ(table.loadContext(map.reader, nullptr, 0), QE_OK);
    game::RichPresenceManager manager;
    manager.setMemoryContexts(&table);
    ASSERT_EQ(manager.initialise(), QE_OK);
    QeFactory* nodes = module.getUISystem()->getControlFactories()->find(ui::RichPresenceControl::kTag);
    ASSERT_NE(nodes, nullptr);
    auto* node = static_cast<ui::RichPresenceControl*>(nodes->create());
    ASSERT_NE(node, nullptr);
    node->setManager(&manager);
    qetest::QeTestPool blocks;
    const uint32_t ids[] = {qeUIHashName("context")};
    const QeUIAttributeType types[] = {QeUIAttributeType::ui32};
    uint8_t* attributes = nullptr;
    ASSERT_EQ(qeUIBuildAttributes(blocks, ids, types, 1, &attributes), QE_OK);
    const uint32_t context = 7;
    ASSERT_EQ(qeUISetAttribute(attributes, ids[0], QeUIAttributeType::ui32, &context), QE_OK);
    const auto send = [&](const char* signal, const uint8_t* block) {
        QeUIPin pin;
        pin.set(qeUIHashName(signal), node->getId());
        pin.attributes = block;
        node->onLinkEvent(pin, nullptr, node, 0);
        pin.attributes = nullptr; // the pin does not own the test's block
    };
    send("rich_presence", nullptr);
    EXPECT_EQ(manager.getPresence()->getState(), 0);
    send("activate", attributes);
    EXPECT_EQ(manager.getPresence()->getState(), 0);
    send("rich_presence", attributes);
    EXPECT_EQ(manager.getPresence()->getState(), 7);
    nodes->destroyNode(node);
    blocks.deallocate(attributes);
    manager.shutdown();
}

} // namespace
