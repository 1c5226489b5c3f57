// The full UI system: packages built over frames within the time budget, entry points, flow
// callback codes, the factory registry's codes, and package unloading.
#include "QeUICoreRig.h"

#include "architecture/high_level/ui/QeUINodeRegistry.h"
#include "architecture/high_level/ui/QeUISignals.h"

#include <string>

using namespace qevo;

namespace {

class ui_core_System : public uicore::UICore {};

// A clock the test moves; each built screen costs one millisecond of it.
struct FakeClock {
    double ms = 0;
    static double read(void* self) { return static_cast<FakeClock*>(self)->ms; }
};

// A package of empty screens and stages that keeps count of its own completion. It stores the
// pointers it is given, so the system, the clock and the name must outlive it. Only buildScreen
// moves the clock; stages cost no time against the budget.
class FakePackage final : public QeUIPackageReader {
public:
    FakePackage(QeUISystem& ui, FakeClock& time, const char* packageName, uint32_t screenTotal, uint32_t stageTotal)
        : system(&ui), clock(&time), name(packageName), screens(screenTotal), stages(stageTotal)
    {
    }
    const char* packageName() const override { return name; }
    uint32_t screenCount() const override { return screens; }
    uint32_t stageCount() const override { return stages; }
    QEerrno buildScreen(uint32_t index, QeUINodeBase** out) override
    {
        clock->ms += 1.0;
        return build(QeUIScreen::kTag, "screen", index, out);
    }
    QEerrno buildStage(uint32_t index, QeUINodeBase** out) override
    {
        return build(QeUIStage::kTag, "stage", index, out);
    }
    // The system calls this with the pointer passed to onUIAssetLoad, which must therefore be the
    // package itself.
    static void done(void* self, uint32_t package, QEerrno result)
    {
        FakePackage* p = static_cast<FakePackage*>(self);
        ++p->completions;
        p->finishedPackage = package;
        p->result = result;
    }
    int completions = 0;
    uint32_t finishedPackage = 0;
    QEerrno result = QE_OK;

private:
    // Expects the tag to be registered, since the result of find is used unchecked. The id is the
    // hash of name, kind and index joined, so screen 39 of "frontend" is found as
    // "frontendscreen39".
    QEerrno build(uint32_t tag, const char* kind, uint32_t index, QeUINodeBase** out)
    {
        QeUINodeBase* node = system->getControlFactories()->find(tag)->create();
        if (node == nullptr)
            return QE_ENOMEM;
        node->setId(qeUIHashName((std::string(name) + kind + std::to_string(index)).c_str()));
        *out = node;
        return QE_OK;
    }
    QeUISystem* system;
    FakeClock* clock;
    const char* name;
    uint32_t screens;
    uint32_t stages;
};

} // namespace

TEST_F(ui_core_System, APackageIsBuiltOverFramesWithinTheBudget)
{
    FakeClock time;
    system.setClock(&FakeClock::read, &time);
    system.setAssetBudget(15.0f);
    FakePackage package(system, time, "frontend", 40, 2);
    uint32_t number = 0;
    // QE_EAGAIN means the package was accepted and queued; the updates that follow do the
    // building.
    EXPECT_EQ(system.onUIAssetLoad(package, &number, &FakePackage::done, &package), QE_EAGAIN);
    EXPECT_EQ(number, 1u) << "the first package is number 1";
    // At 1 ms a screen, a budget of 15 ms allows 15 in each of the first two frames. The third
    // builds the last 10 and, with time to spare, both stages too, so the package completes in
    // that frame.
    const uint32_t builtAfter[] = {15, 30, 40};
    for (uint32_t frame = 0; frame < 3; ++frame) {
        system.update(0.016);
        EXPECT_EQ(system.getScreens()->size(), builtAfter[frame]) << "frame " << frame;
        EXPECT_EQ(package.completions, frame == 2 ? 1 : 0) << "frame " << frame;
    }
    EXPECT_EQ(system.getStages()->size(), 2u);
    EXPECT_EQ(package.result, QE_OK);
    EXPECT_EQ(package.finishedPackage, 1u);
    system.update(0.016);
    EXPECT_EQ(package.completions, 1) << "once";
    EXPECT_NE(system.findScreen("frontendscreen39"), nullptr);

    // A package with nothing to build finishes inside the load call, so the callback has already
    // run when it returns QE_OK. Its number comes from the name, which is why a second reader
    // called "frontend" gets 1 again.
    FakePackage again(system, time, "frontend", 0, 0);
    EXPECT_EQ(system.onUIAssetLoad(again, &number, &FakePackage::done, &again), QE_OK);
    EXPECT_EQ(number, 1u) << "one name, one number";
    EXPECT_EQ(again.completions, 1) << "no screens: done at once";

    // Unloading by number removes all 40 screens and both stages. A number that was never given
    // out is not an error.
    EXPECT_EQ(system.unloadPackage(1), QE_OK);
    EXPECT_EQ(system.getScreens()->size(), 0u);
    EXPECT_EQ(system.getStages()->size(), 0u);
    EXPECT_EQ(system.unloadPackage(7), QE_OK) << "an unknown number";
}

TEST_F(ui_core_System, ABudgetOfZeroBuildsNothing)
{
    FakeClock time;
    system.setClock(&FakeClock::read, &time);
    system.setAssetBudget(0.0f);
    FakePackage package(system, time, "hud", 3, 0);
    uint32_t number = 0;
    EXPECT_EQ(system.onUIAssetLoad(package, &number, &FakePackage::done, &package), QE_EAGAIN);
    system.update(0.016);
    EXPECT_EQ(system.getScreens()->size(), 0u);
    EXPECT_EQ(system.getQueuedPackages(), 1u) << "the job is kept";
    // Raising the budget is enough to resume the waiting job: 3 screens cost 3 ms and fit in a
    // single update.
    system.setAssetBudget(15.0f);
    system.update(0.016);
    EXPECT_EQ(system.getScreens()->size(), 3u);
    EXPECT_EQ(package.completions, 1);
}

TEST_F(ui_core_System, EntryPointsFireTheEntryCreatedFirst)
{
    QeUIEntry* first = static_cast<QeUIEntry*>(make(QeUIEntry::kTag, "first"));
    QeUIEntry* second = static_cast<QeUIEntry*>(make(QeUIEntry::kTag, "second"));
    // Both entries answer to the same name, so creation order decides and only one of them fires.
    first->setTriggerName("go");
    second->setTriggerName("go");
    EXPECT_EQ(system.activateEntryPoint("go"), QE_OK);
    EXPECT_EQ(system.activateEntryPoint("nowhere"), QE_EDOOFUS);
    events().drain();
    EXPECT_EQ(count("first", qeUISignal::triggered), 1);
    EXPECT_EQ(count("second", qeUISignal::triggered), 0);
}

TEST_F(ui_core_System, RegistryAndCallbackCodes)
{
    // Static because the member functions of a local struct cannot reach the test's ordinary local
    // variables.
    static int calls = 0;
    struct Calls {
        static void hit(void*) { ++calls; }
        static void other(void*) {}
    };
    ASSERT_EQ(system.addFlowCallback("RaceQuit", &Calls::hit, nullptr), QE_OK);
    // What matters is whether the name is known: a known name with an unregistered function is
    // accepted, and an unknown name is refused. The callback that was added stays, so firing still
    // reports 1.
    EXPECT_EQ(system.removeFlowCallback("RaceQuit", &Calls::other, nullptr), QE_OK) << "never added";
    EXPECT_EQ(system.removeFlowCallback("Unknown", &Calls::hit, nullptr), QE_EDOOFUS);
    EXPECT_EQ(system.fireFlowCallback("RaceQuit"), 1u);

    QeUIFactoryRegistry& registry = *system.getControlFactories();
    // A second factory for a tag that is already registered. The registry refuses it and does not
    // take it over, so the test frees it at the end.
    QeFactory* twin = qeUICreateNodeFactory(&owner, QeUINodeClass{QeUIButton::kTag, 2, sizeof(QeUIButton),
                                                                  qeUINodeClasses[1].construct});
    EXPECT_EQ(registry.add(twin), QE_EALREADY);
    EXPECT_NE(registry.find(QeUIButton::kTag), twin) << "the first stays";
    // Removal compares the factory itself and not only its tag; otherwise this would throw out the
    // registered button factory.
    EXPECT_EQ(registry.remove(twin), QE_ESRCH) << "its tag is held by another";
    EXPECT_EQ(registry.remove(nullptr), QE_EFAULT);
    EXPECT_EQ(registry.add(nullptr), QE_EINVAL);
    EXPECT_EQ(registry.find(qeFourCC("NONE")), nullptr);
    qeDeleteFromPool(&pool, twin);
}

TEST_F(ui_core_System, InitialiseFailsWholeWithoutMemory)
{
    // Runs out of memory at the first allocation, after a few and after more, so that the clean-up
    // is tried from different stages of a partial initialise.
    for (int budget : {0, 3, 20}) {
        qetest::QeTestPool starved;
        uicore::TestOwner poor(starved);
        QeUISystem ui(starved);
        poor.system = &ui;
        starved.failAfter(budget);
        EXPECT_EQ(ui.initialise(poor, 0, nullptr), QE_ENOMEM) << budget;
        EXPECT_FALSE(ui.isInitialised());
        // Counted while ui is still alive, so initialise itself has to give everything back and
        // cannot leave it to the destructor.
        EXPECT_EQ(starved.getLiveCount(), 0) << "nothing half-made stays";
        starved.failAfter(-1);
    }
    EXPECT_EQ(system.initialise(owner, 0, nullptr), QE_EALREADY);
}

TEST_F(ui_core_System, ASecondSystemOfItsOwnLeavesTheFirstWorking)
{
    QeUISystem second(pool);
    ASSERT_EQ(second.initialise(pool, 0, nullptr), QE_OK) << "its own owner over the pool";
    EXPECT_EQ(qeUIContext().systems, 2u);
    // This string outlives the shutdown of the second system, so shutting that one down must not
    // take away the storage its text lives in.
    QeUIString text("made while two systems live");
    EXPECT_EQ(second.shutdown(), QE_OK);
    // The node belongs to the first system. Its signal arrives only if the shutdown of the second
    // has put the first one's dispatcher back in place.
    QeUINodeBase* node = probe("still");
    node->emitSignal(qeUISignal::complete.hash);
    events().drain();
    EXPECT_EQ(count("still", qeUISignal::complete), 1) << "the first system's dispatcher is back";
    EXPECT_NE(qeUIContext().pools.pins, nullptr) << "the pools outlive all but the last system";
}
