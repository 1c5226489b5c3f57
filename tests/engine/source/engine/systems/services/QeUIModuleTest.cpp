// The UI module in the module system: its links, its pools and property registry, control types
// whose code is taken, and the viewports' cameras as the UI system receives them.
#include "engine/systems/services/QeUIModule.h"

#include "QeUIModuleTestRig.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/values/QeValueType.h"
#include "engine/source/architecture/low_level/locale/LngTestImage.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Checks how the UI module attaches to its surroundings: which linked modules and memory pools it
// needs, who owns registered control types, and how cameras and texts pass through it. link()
// builds the heaps, the application and the module system, after which a test calls
// resolveDependencies() and then initialise(). Tests that need another mix of pools or links build
// their own module beside the fixture's. Objects local to a test that the module or the locale
// refers to must be detached before the test returns, since the fixture outlives them.
class UIModuleLinks : public ::testing::Test {
protected:
    // Prepares the surroundings only; resolving and initialising are left to the test, so it can
    // check each result. The map is assigned before links.addTo(), because the assignment replaces
    // all of its entries.
    void link(const std::vector<std::string>& pools, bool withRegistry = true)
    {
        heaps.setUp(pools, "32M");
        application.setMemoryContexts(&heaps.table);
        system.modules = {{"Application", &application}, {"UIModule", &module}};
        links.addTo(system, withRegistry);
    }

    // The module is declared last and so destroyed first, while the heaps, pool and links it uses
    // still exist.
    gametest::GameSystemTestHeaps heaps;
    qetest::QeTestPool modulePool;
    qetest::QeFakeModuleSystem system{&modulePool};
    qetest::QeUIModuleLinks links;
    QeApplicationServices application;
    QeUIModule module;
};

TEST_F(UIModuleLinks, EachRequiredModuleIsNeeded)
{
    link({"IXO_UI", "IXO_UI_STRING"});
    // The full set has to resolve first. Otherwise the refusals below could come from something
    // other than the module taken out.
    ASSERT_EQ(module.resolveDependencies(system), QE_OK);
    for (const char* name : {"Application", "Properties", "WorldControl", "CoreRenderer", "LocaleModule", "ViewportManager"}) {
        // Takes one module out, tries a fresh UI module against the rest, and puts it back, so
        // that exactly one is absent on each pass.
        QeModule* kept = system.modules[name];
        system.modules.erase(name);
        QeUIModule other;
        EXPECT_EQ(other.resolveDependencies(system), QE_EINVAL) << name;
        system.modules[name] = kept;
    }
    // These three were absent when the resolve at the top succeeded, which is what shows that they
    // are optional.
    for (const char* name : {"SoundModule", "DebugOSD", "InputSystem"})
        EXPECT_EQ(system.modules.count(name), 0u) << name << " is optional";
}

// Each case builds its own heaps, links and module. Dependencies resolve in all of them, so a
// missing pool or registry shows up only at initialise().
TEST_F(UIModuleLinks, PoolsAndTheRegistryDecideInitialise)
{
    struct Case {
        std::vector<std::string> pools;
        bool registry;
        QEerrno expect;
        bool renderListsOwn; // "IXO_UI_RENDERLIST" serves the render lists
    };
    // The third and fourth rows each leave out one of the two required pools and expect QE_ENOMEM.
    // The last has both pools but no registry and expects QE_EFAULT, so the two kinds of failure
    // can be told apart.
    const Case cases[] = {
        {{"IXO_UI", "IXO_UI_STRING", "IXO_UI_DEBUG", "IXO_UI_RENDERLIST"}, true, QE_OK, true},
        {{"IXO_UI", "IXO_UI_STRING"}, true, QE_OK, false}, // "IXO_UI" serves for render lists
        {{"IXO_UI_STRING", "IXO_UI_RENDERLIST"}, true, QE_ENOMEM, false},
        {{"IXO_UI", "IXO_UI_RENDERLIST"}, true, QE_ENOMEM, false},
        {{"IXO_UI", "IXO_UI_STRING"}, false, QE_EFAULT, false},
    };
    for (const Case& c : cases) {
        gametest::GameSystemTestHeaps caseHeaps;
        caseHeaps.setUp(c.pools, "32M");
        QeApplicationServices app;
        app.setMemoryContexts(&caseHeaps.table);
        qetest::QeFakeModuleSystem caseSystem{&modulePool};
        qetest::QeUIModuleLinks caseLinks;
        caseSystem.modules = {{"Application", &app}};
        caseLinks.addTo(caseSystem, c.registry);
        QeUIModule ui;
        ASSERT_EQ(ui.resolveDependencies(caseSystem), QE_OK);
        EXPECT_EQ(ui.initialise(), c.expect) << c.pools.size() << " pools, registry " << c.registry;
        if (c.expect == QE_OK && ui.getUISystem() != nullptr) {
            EXPECT_TRUE(ui.getUISystem()->isInitialised());
            // Compares addresses: in the first case the render lists use their own pool, in the
            // second they must not.
            EXPECT_EQ(&ui.getRenderListPool() == caseHeaps.table.getPool("UPDATE", "IXO_UI_RENDERLIST"), c.renderListsOwn);
            EXPECT_EQ(&ui.getAllocator(), caseHeaps.table.getPool("UPDATE", "IXO_UI"));
            EXPECT_EQ(ui.getPropertyRegistry(), caseLinks.properties.getRegistry());
            EXPECT_EQ(ui.getSystem(), ui.getUISystem());
        }
        // Runs after failed initialisations too, so shutdown() has to accept a module that never
        // came up.
        EXPECT_EQ(ui.shutdown(), QE_OK);
    }
}

// A factory that carries a tag and makes no nodes. Registration is all that is tested, so the
// other methods only satisfy the interface.
class CountingFactory final : public QeFactory {
public:
    CountingFactory(uint32_t tag) : QeFactory(nullptr, tag) {}
    QeUINodeBase* create() override { return nullptr; }
    void destroyNode(QeUINodeBase*) override {}
    uint32_t count() const override { return 0; }
    uint32_t objectSize() const override { return 0; }
};

TEST_F(UIModuleLinks, AControlTypeWithATakenCodeIsRefused)
{
    link({"IXO_UI", "IXO_UI_STRING"});
    ASSERT_EQ(module.resolveDependencies(system), QE_OK);
    ASSERT_EQ(module.initialise(), QE_OK);
    // The registry destroys what it holds through the UI allocator.
    CountingFactory* first = qeNewFromPool<CountingFactory>(&module.getAllocator(), qeFourCC("QTST"));
    // These two live on the stack, which works because both are refused. Only the accepted factory
    // passes to the registry, and that one has to come from the UI allocator.
    CountingFactory second(qeFourCC("QTST"));
    CountingFactory none(0);
    EXPECT_EQ(module.registerControlType(first), QE_OK); // the registry owns it now
    EXPECT_EQ(module.registerControlType(&second), QE_EALREADY);
    // The refused duplicate must not have replaced the first factory under the shared code.
    EXPECT_EQ(module.getUISystem()->getControlFactories()->find(qeFourCC("QTST")), first);
    EXPECT_EQ(module.registerControlType(&none), QE_EINVAL);
    EXPECT_EQ(module.registerControlType(nullptr), QE_EINVAL);
}

// Serves cameras from a plain vector. An index past the end returns false and leaves the output
// untouched.
class Viewports : public QeUIViewportSource {
public:
    uint32_t getUIViewportCount() const override { return uint32_t(cameras.size()); }
    bool getUIViewport(uint32_t index, QeUIViewportCamera* out) const override
    {
        if (index >= cameras.size())
            return false;
        *out = cameras[index];
        return true;
    }
    std::vector<QeUIViewportCamera> cameras;
};

TEST_F(UIModuleLinks, TheViewportsCamerasReachTheUISystem)
{
    link({"IXO_UI", "IXO_UI_STRING"});
    ASSERT_EQ(module.resolveDependencies(system), QE_OK);
    ASSERT_EQ(module.initialise(), QE_OK);
    Viewports ports;
    // Width 2 at a projection distance of 3 - 1 = 2: a field of view of 2 atan(0.5), aspect 2 / 1.25.
    ports.cameras.push_back({"camera0", {0, 0, 0, 0}, {0, 0, 0, 1}, 0.5f, 100.0f, 2.0f, 1.25f, 3.0f, 1.0f});
    // Width 1 at distance 1 - 0 = 1 gives the same field of view as camera0, 2 atan(0.5), but with
    // aspect 1. The two cameras therefore differ only in their horizontal scale.
    ports.cameras.push_back({"camera1", {0, 0, 0, 0}, {0, 0, 0, 1}, 0.5f, 100.0f, 1.0f, 1.0f, 1.0f, 0.0f});
    module.setViewportSource(&ports);
    QeFrameTiming timing = {false, false, 1.0 / 60.0, 1.0 / 60.0, 0.0, 0.0};
    // The cameras are read from the source during the update, so they can be looked up only after
    // it.
    ASSERT_EQ(module.update(timing), QE_OK);
    struct Expect {
        const char* name;
        float fieldOfView, aspect;
    };
    const Expect expects[] = {{"camera0", 2.0f * std::atan(0.5f * 2.0f / (3.0f - 1.0f)), 2.0f / 1.25f},
                              {"camera1", 2.0f * std::atan(0.5f), 1.0f}};
    for (const Expect& e : expects) {
        const QeUICamera* camera = module.getUISystem()->findCamera(e.name);
        ASSERT_NE(camera, nullptr) << e.name;
        // Half the field of view has a tangent of 0.5, so yScale is 2 for both. The horizontal
        // scale is 2 / 1.6 = 1.25 for camera0 and 2 for camera1.
        const float yScale = 1.0f / std::tan(e.fieldOfView * 0.5f);
        EXPECT_NEAR(camera->getViewProjection().row[1].y, yScale, 1e-5f) << e.name;
        EXPECT_NEAR(camera->getViewProjection().row[0].x, yScale / e.aspect, 1e-5f) << e.name;
    }
    EXPECT_NEAR(qeUIViewportFieldOfView(ports.cameras[0]), 2.0f * std::atan(0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(qeUIViewportAspect(ports.cameras[0]), 1.6f);
    // The source is a local object and the module outlives it, so the pointer must be cleared
    // before the test returns.
    module.setViewportSource(nullptr);
}

// The pointer picks through the view the layouts are drawn in: 45 degrees of a 16:9 screen from
// 10 units before the UI's plane, which the screen spans 7.364 x 4.142 units either side of its
// centre, so a screen point's ray meets the plane where the layouts put what is drawn there.
TEST_F(UIModuleLinks, ThePointerPicksThroughTheViewTheLayoutsAreDrawnIn)
{
    link({"IXO_UI", "IXO_UI_STRING"});
    ASSERT_EQ(module.resolveDependencies(system), QE_OK);
    ASSERT_EQ(module.initialise(), QE_OK);
    const QeUICamera* camera = module.getUISystem()->getPointerCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_NE(camera, module.getUISystem()->findCamera("camera0")) << "not the viewports' camera";
    // Half the height is 10 * tan(22.5 degrees) = 4.142, and 16/9 of that is 7.364. The point
    // (0.25, 0.75) lies halfway from the centre to the left and bottom edges, which gives -3.682
    // and -2.071. World y is negative there because it points up while screen y points down.
    struct Point {
        float x, y;           // normalised, y down
        float worldX, worldY; // on the plane z = 0
    } points[] = {{0.5f, 0.5f, 0, 0}, {1.0f, 0.0f, 7.364f, 4.142f}, {0.25f, 0.75f, -3.682f, -2.071f}};
    for (const Point& p : points) {
        QeVector4 origin, direction;
        camera->rayThrough(p.x, p.y, &origin, &direction);
        // This also keeps the division below from meeting a zero.
        ASSERT_LT(direction.z, 0.0f) << "towards the plane";
        // Solves origin.z + t * direction.z = 0 for the distance along the ray at which it meets
        // the plane.
        const float t = -origin.z / direction.z;
        EXPECT_NEAR(origin.x + t * direction.x, p.worldX, 2e-3f) << p.x;
        EXPECT_NEAR(origin.y + t * direction.y, p.worldY, 2e-3f) << p.y;
    }
    EXPECT_EQ(module.shutdown(), QE_OK);
}

} // namespace

namespace {

// The language file the locale asks for, from memory; every other file is absent.
QEerrno readEnglishTable(const char* path, QeIAllocPool& pool, void** data, uint32_t* size, void* context)
{
    const std::vector<uint8_t>& table = *static_cast<const std::vector<uint8_t>*>(context);
    if (std::strcmp(path, "localisation/language_eng.lng") != 0)
        return QE_ENOENT;
    // Asks for one byte more than the table holds; that byte is neither written here nor counted
    // in the reported size. The block comes from the caller's pool, and the outputs are set only
    // on success.
    void* block = pool.allocate(uint32_t(table.size() + 1), 4);
    if (block == nullptr)
        return QE_ENOMEM;
    std::memcpy(block, table.data(), table.size());
    *data = block;
    *size = uint32_t(table.size());
    return QE_OK;
}

} // namespace

// The UI looks its texts up through the module (the HUD's position suffixes, labels): the
// locale's language table answers, a key it lacks gives null.
TEST_F(UIModuleLinks, TextsAreLookedUpInTheLocalesLanguage)
{
    link({"IXO_UI", "IXO_UI_STRING"});
    const std::vector<uint8_t> table =
        qetest::TableImage::of({{"lng_hud_pos1_suffix", "st"}, {"lng_hud_pos2_suffix", "nd"}}).bytes();
    // The locale is configured and initialised before the UI module resolves its links, so the
    // language table is in place for the lookups below.
    QeLocaleModuleSetup setup = qeDefaultLocaleModuleSetup();
    setup.pool = &links.pool;
    setup.overrideLanguage = "eng";
    setup.readFile = &readEnglishTable;
    // The context is a plain void pointer, hence the cast; the reader above turns it back into a
    // const table and does not change it.
    setup.readContext = const_cast<std::vector<uint8_t>*>(&table);
    links.locale.configure(setup);
    ASSERT_EQ(links.locale.initialise(), QE_OK);
    ASSERT_EQ(module.resolveDependencies(system), QE_OK);
    ASSERT_EQ(module.initialise(), QE_OK);
    // The lookups go through the QeUIOwner interface rather than the module's own type.
    QeUIOwner& owner = module;
    EXPECT_STREQ(owner.localise("lng_hud_pos1_suffix"), "st");
    EXPECT_STREQ(owner.localise("lng_hud_pos2_suffix"), "nd");
    // Only the suffixes for pos1 and pos2 are in the table, so a third key of the same form must
    // give null, as must a null key.
    EXPECT_EQ(owner.localise("lng_hud_pos3_suffix"), nullptr);
    EXPECT_EQ(owner.localise(nullptr), nullptr);
    links.locale.shutdown();
}
