// The full-screen fade: the fader's alpha over its 0.5 s fades, the control that shows it on the
// "FullScreen" element and hides once clear, and the console's commands and the UI module's
// fades reaching the program's fader only while a control holds it.
#include "ui/controls/ScreenFade.h"
#include "ui/controls/ControlTable.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "engine/source/engine/systems/services/QeUIModuleTestRig.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"

#include <gtest/gtest.h>

#include <memory>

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
class FullScreenControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        heaps.setUp({"IXO_UI", "IXO_UI_STRING"}, "32M");
        application.setMemoryContexts(&heaps.table);
        system.modules = {{"Application", &application}, {"UIModule", &module}};
        links.addTo(system);
        ASSERT_EQ(module.resolveDependencies(system), QE_OK);
        ASSERT_EQ(module.initialise(), QE_OK);
        uint32_t count = 0;
        table = std::make_unique<ui::ControlTable>(ui::frontEndControlRows(&count), count);
        EXPECT_EQ(table->registerAll(module), 0u);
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
        EXPECT_EQ(module.shutdown(), QE_OK);
    }
    ui::UIFullScreenControl* make() { return static_cast<ui::UIFullScreenControl*>(factory->create()); }
    void signal(ui::UIFullScreenControl& control, const QeStringId& id)
    {
        QeUIPin pin;
        pin.set(id.hash, control.getId());
        control.onLinkEvent(pin, nullptr, &control, 0);
    }
    void frames(ui::UIFullScreenControl& control, float seconds)
    {
        for (float t = 0.0f; t + 1e-4f < seconds; t += kFadeFrame)
            control.update(kFadeFrame);
    }

    gametest::GameSystemTestHeaps heaps;
    qetest::QeTestPool modulePool;
    qetest::QeFakeModuleSystem system{&modulePool};
    qetest::QeUIModuleLinks links;
    QeApplicationServices application;
    QeUIModule module;
    std::unique_ptr<ui::ControlTable> table;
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

} // namespace
