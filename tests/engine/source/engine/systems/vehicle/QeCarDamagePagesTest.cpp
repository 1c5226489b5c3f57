// The car's damage pages over an active exposure manager without a link: four instances per car
// that go with the car, the items in the tool's order with their kinds, looks and parameter
// strings, and items that write into the car's own values.
#include "engine/systems/vehicle/QeCarDamagePages.h"

#include "QeCarTestRig.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "dnet_exposure.pb-c.h"
#include "engine/systems/debug/exposure/QeExposedItem.h"
#include "engine/systems/debug/exposure/QeExposureManager.h"
#include "engine/systems/vehicle/QeCar.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include <memory>
#include <string>

using namespace qevo;

namespace {

// The rig's flat ground with the box car, the manager active over its own pool while it lives.
// The cars go before the manager shuts down: their pages are theirs to withdraw.
struct PagesFixture {
    // Declared first so that it is destroyed last: the manager allocates from it until shutdown,
    // and the stage is gone by then too.
    qetest::QeTestPool exposurePool;
    // Held by pointer so that the destructor can end the rig early. As a plain member it would
    // outlive the destructor's body, and so the manager's shutdown.
    std::unique_ptr<carrig::CarRig> stage =
        std::make_unique<carrig::CarRig>(qetest::projectMaterials(), carrig::Ground::Flat, 0);
    // Shorthand for the tests; it dangles once the destructor resets the stage.
    carrig::CarRig& rig = *stage;
    carrig::CarFiles files = qetest::boxCarFiles();
    QeExposureManager& exposure = QeExposureManager::instance();

    // The manager is one instance for the whole process, so each initialise here needs the
    // shutdown in the destructor before another fixture can start afresh. The cars are added
    // later, when it is already active.
    PagesFixture() { EXPECT_EQ(exposure.initialise(&exposurePool, nullptr, 8, 4096, 4096), QE_OK); }
    ~PagesFixture()
    {
        // Ends the rig and its cars, which withdraw their pages; the count of 0 below proves it
        // before the manager goes.
        stage.reset();
        EXPECT_EQ(exposure.getInstanceCount(), 0u);
        exposure.shutdown();
    }

    QeCar* addCar(float x)
    {
        QEerrno err = QE_OK;
        QeCar* car = rig.addCar(files, QeVector4{x, 0.5f, 0.0f, 1.0f}, &err);
        EXPECT_NE(car, nullptr) << err;
        return car;
    }
    QeExposedInstance* page(const QeCar& car, uint32_t page)
    {
        // The manager finds a page by its owner's address or handle as the car gives it, not by
        // name, since the pages of two cars share their names.
        return exposure.findInstanceOf(car.damagePages().pageOwner(page));
    }
    QeExposedItemBase* item(const QeCar& car, uint32_t pageIndex, uint32_t index)
    {
        // A missing page gives null instead of a crash, and a dynamic_cast of null is null again,
        // so callers need one check for a missing page, a missing item and a wrong type.
        QeExposedInstance* instance = page(car, pageIndex);
        return instance != nullptr ? instance->getItem(index) : nullptr;
    }
};

// Indexed by page. Adding or removing an item changes the total here and also shifts the item
// indices used in the case tables below.
const uint32_t kItemsPerPage[QE_CAR_PAGES] = {30, 30, 39, 91};

} // namespace

TEST(QeCarDamagePages, EachCarHasFourPagesThatGoWithIt)
{
    PagesFixture f;
    // Later counts are measured from this one, so the test relies on differences and not on an
    // empty manager.
    const uint32_t before = f.exposure.getInstanceCount();
    QeCar* first = f.addCar(0.0f);
    QeCar* second = f.addCar(5.0f);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    // Two cars with four pages each make 8.
    EXPECT_EQ(f.exposure.getInstanceCount(), before + 8);
    for (const QeCar* car : {first, second})
        for (uint32_t p = 0; p < QE_CAR_PAGES; ++p) {
            QeExposedInstance* instance = f.page(*car, p);
            ASSERT_NE(instance, nullptr) << p;
            EXPECT_STREQ(instance->getClassName(), qeCarDamagePageTitle(p));
            EXPECT_STREQ(instance->getInstanceName(), "Instance");
            EXPECT_EQ(instance->getItemCount(), kItemsPerPage[p]) << instance->getClassName();
        }
    // Both pages carry the same class name and the same instance name, so this shows that each car
    // still has one of its own.
    EXPECT_NE(f.page(*first, QE_CAR_PAGE_TWEAKS), f.page(*second, QE_CAR_PAGE_TWEAKS));

    // Takes away four of the eight pages; the loop below makes sure that they were not the second
    // car's.
    f.rig.removeCar(first);
    EXPECT_EQ(f.exposure.getInstanceCount(), before + 4);
    for (uint32_t p = 0; p < QE_CAR_PAGES; ++p)
        EXPECT_NE(f.page(*second, p), nullptr) << "the other car keeps page " << p;
    f.rig.removeCar(second);
    EXPECT_EQ(f.exposure.getInstanceCount(), before);
}

TEST(QeCarDamagePages, ItemsInTheToolsOrderWithTheirKindsAndRanges)
{
    PagesFixture f;
    QeCar* car = f.addCar(0.0f);
    ASSERT_NE(car, nullptr);
    // The C++ type expected behind an item. Group and Call stand for no value, so all three casts
    // further down must fail for them.
    enum Value { Group, Real, Integer, Flag, Call };
    struct Case {
        uint32_t page;
        uint32_t index;
        Value value;
        uint32_t exposedType;
        uint32_t display, ui; // variables only
        const char* name;
        const char* description;
        const char* param;
    };
    // A sample from each page, with the last item of three pages to catch a shift in the order.
    // Ranges of real items are written with six decimals and an f, as in STEP=0.100000f, those of
    // integers plainly, as in STEP=1.
    const Case cases[] = {
        {QE_CAR_PAGE_TWEAKS, 0, Real, QE_EXPOSED_VARIANT, 1, 1, "Component detach speed", "Multiplier",
         "MIN=0.000000f,MAX=10.000000f,STEP=0.100000f"},
        {QE_CAR_PAGE_TWEAKS, 5, Integer, QE_EXPOSED_VARIANT, 1, 1, "Render FEMS mesh", "1=on 0 = off",
         "MIN=0,MAX=1,STEP=1"},
        {QE_CAR_PAGE_TWEAKS, 6, Group, QE_EXPOSED_GROUP_BEGIN, 0, 0, "Random AngularVelocity Change", "", ""},
        {QE_CAR_PAGE_TWEAKS, 11, Group, QE_EXPOSED_GROUP_END, 0, 0, "Random AngularVelocity Change", "", ""},
        {QE_CAR_PAGE_TWEAKS, 19, Real, QE_EXPOSED_VARIANT, 1, 1, "Impulse spread angle variance", "radians",
         "MIN=0.000000f,MAX=1.570000f,STEP=0.100000f"},
        {QE_CAR_PAGE_TWEAKS, 22, Integer, QE_EXPOSED_VARIANT, 1, 1, "Render impacted cells", "1=on 0 = off",
         "MIN=0,MAX=1,STEP=1"},
        {QE_CAR_PAGE_TWEAKS, 29, Group, QE_EXPOSED_GROUP_END, 0, 0, "Dynamic Ambient Occlusion Fade-out Overrides", "",
         ""},
        {QE_CAR_PAGE_INSTANCE, 0, Flag, QE_EXPOSED_VARIANT, 0, 4, "Box display",
         "Displays the boxes used for positional damage", ""},
        {QE_CAR_PAGE_INSTANCE, 2, Real, QE_EXPOSED_VARIANT, 1, 1, "Global damage scale", "Global damage scale",
         "MIN=0.010000f,MAX=5.000000f,STEP=0.100000f"},
        {QE_CAR_PAGE_INSTANCE, 6, Real, QE_EXPOSED_VARIANT, 1, 1, "Engine damage", "Percentage of damage on the engine",
         "MIN=0.000000f,MAX=1.000000f,STEP=0.010000f"},
        {QE_CAR_PAGE_INSTANCE, 25, Group, QE_EXPOSED_GROUP_BEGIN, 0, 0, "Front right wheel unit", "", ""},
        {QE_CAR_PAGE_INSTANCE, 28, Real, QE_EXPOSED_VARIANT, 1, 1, "Brake damage", "Percentage of damage on the brake",
         "MIN=0.000000f,MAX=1.000000f,STEP=0.010000f"},
        {QE_CAR_PAGE_EFFECT, 1, Real, QE_EXPOSED_VARIANT, 2, 2, "Percentage of maximum engine power", "", ""},
        {QE_CAR_PAGE_EFFECT, 9, Flag, QE_EXPOSED_VARIANT, 2, 2, "Stalled", "", ""},
        {QE_CAR_PAGE_EFFECT, 16, Real, QE_EXPOSED_VARIANT, 2, 2, "Brake scale", "", ""},
        {QE_CAR_PAGE_EFFECT, 38, Group, QE_EXPOSED_GROUP_END, 0, 0, "Front right wheel unit", "", ""},
        {QE_CAR_PAGE_TEMPLATE, 0, Call, QE_EXPOSED_FUNCTION, 0, 0, "Save to exposure.hdm", "", ""},
        {QE_CAR_PAGE_TEMPLATE, 2, Real, QE_EXPOSED_VARIANT, 1, 0, "Min collision",
         "Minimum collision acceleration necessary to cause damage", "MIN=0.000000f,MAX=100.000000f,STEP=0.010000f"},
        {QE_CAR_PAGE_TEMPLATE, 9, Real, QE_EXPOSED_VARIANT, 1, 1, "Terminal damage speed", "Terminal damage speed (mph)",
         "MIN=10.000000f,MAX=100.000000f,STEP=10.000000f"},
        {QE_CAR_PAGE_TEMPLATE, 16, Real, QE_EXPOSED_VARIANT, 1, 1, "Max wheel lock scale",
         "Maximum VX9 style wheel lock scale", "MIN=0.000000f,MAX=1.000000f,STEP=0.010000f"},
        {QE_CAR_PAGE_TEMPLATE, 24, Real, QE_EXPOSED_VARIANT, 1, 1,
         "Amount of displacement considered as 100% damage[meters]", "", "MIN=0.000000f,MAX=1.000000f,STEP=1.000000f"},
        {QE_CAR_PAGE_TEMPLATE, 28, Real, QE_EXPOSED_VARIANT, 1, 1, "Percentage of damage causing terminal damage", "",
         "MIN=100.000000f,MAX=300.000000f,STEP=1.000000f"},
        {QE_CAR_PAGE_TEMPLATE, 62, Real, QE_EXPOSED_VARIANT, 1, 0, "Engine temperature increase rate",
         "Rate for the engine to reach its goal temperature", "MIN=0.000000f,MAX=1.000000f,STEP=0.000100f"},
        {QE_CAR_PAGE_TEMPLATE, 76, Real, QE_EXPOSED_VARIANT, 1, 1, "Damage scale", "Scale to apply to the input damage",
         "MIN=0.000000f,MAX=1.000000f,STEP=0.010000f"},
        {QE_CAR_PAGE_TEMPLATE, 88, Real, QE_EXPOSED_VARIANT, 1, 0, "Max force necessary to cause damage",
         "Maximum force necessary to start damaging the brakes", "MIN=0.000000f,MAX=100000.000000f,STEP=1.000000f"},
        {QE_CAR_PAGE_TEMPLATE, 90, Group, QE_EXPOSED_GROUP_END, 0, 0, "Brakes general", "", ""},
    };
    for (const Case& c : cases) {
        QeExposedItemBase* item = f.item(*car, c.page, c.index);
        // Stops the test here, as the checks below use the item without asking again.
        ASSERT_NE(item, nullptr) << qeCarDamagePageTitle(c.page) << " " << c.index;
        SCOPED_TRACE(std::string(qeCarDamagePageTitle(c.page)) + ": " + c.name);
        EXPECT_EQ(item->getExposedType(), c.exposedType);
        EXPECT_STREQ(item->getName(), c.name);
        EXPECT_STREQ(item->getDescription(), c.description);
        EXPECT_STREQ(item->getParamString(), c.param);
        // Groups and functions have 0 in these two columns merely as a filler, so they are not
        // compared.
        if (c.exposedType == QE_EXPOSED_VARIANT) {
            EXPECT_EQ(item->getDisplayType(), c.display);
            EXPECT_EQ(item->getUIElement(), c.ui);
        }
        // Comparing each cast with the expected kind checks both ways: a real item must be a float
        // item and must not be an int or bool one.
        EXPECT_EQ(dynamic_cast<QeExposedItem<float>*>(item) != nullptr, c.value == Real);
        EXPECT_EQ(dynamic_cast<QeExposedItem<int>*>(item) != nullptr, c.value == Integer);
        EXPECT_EQ(dynamic_cast<QeExposedItem<bool>*>(item) != nullptr, c.value == Flag);
    }
    // Every group that opens closes under the same name, with nothing left open.
    for (uint32_t p = 0; p < QE_CAR_PAGES; ++p) {
        QeExposedInstance* instance = f.page(*car, p);
        // Holds the name of the open group, empty when there is none. One string is enough because
        // groups may not nest.
        std::string open;
        for (uint32_t i = 0; i < instance->getItemCount(); ++i) {
            const QeExposedItemBase* item = instance->getItem(i);
            if (item->getExposedType() == QE_EXPOSED_GROUP_BEGIN) {
                EXPECT_EQ(open, "") << "nested in " << qeCarDamagePageTitle(p);
                open = item->getName();
            } else if (item->getExposedType() == QE_EXPOSED_GROUP_END) {
                // An end without a begin fails here as well, because its name is compared with the
                // empty string.
                EXPECT_EQ(open, item->getName()) << qeCarDamagePageTitle(p);
                open.clear();
            }
        }
        EXPECT_EQ(open, "") << qeCarDamagePageTitle(p);
    }
}

TEST(QeCarDamagePages, ItemsWriteTheCarsOwnValues)
{
    PagesFixture f;
    QeCar* car = f.addCar(0.0f);
    ASSERT_NE(car, nullptr);
    // Both are references to the car's live data, so writes through the items show up in them
    // without fetching them again.
    QeCarDamage& d = car->damageModel();
    const QeCarDamageTweaks& t = car->damageTweaks();
    // The defaults have to be checked before the loop below, which overwrites some of them, such
    // as backFadeoutLength.
    EXPECT_FLOAT_EQ(t.triggerVelocityThreshold, 6.4f);
    EXPECT_FLOAT_EQ(t.angularVelocityChange, 1.98f);
    EXPECT_FLOAT_EQ(t.spreadAngleVariance, 0.5708f);
    EXPECT_FLOAT_EQ(t.backFadeoutLength, 0.1f);
    EXPECT_EQ(t.renderFemsMesh, 0);

    struct Case {
        uint32_t page;
        uint32_t index;
        // Points at the value inside the car, or at the shared zones, that the item must write to.
        const float* value;
    };
    // The wheel offsets pin which group belongs to which wheel: item 28 of the instance page lies
    // in the front right group, which opens at 25, and must reach brake level 3.
    const Case cases[] = {
        {QE_CAR_PAGE_TWEAKS, 0, &t.componentDetachSpeed},
        {QE_CAR_PAGE_TWEAKS, 28, &t.backFadeoutLength},
        {QE_CAR_PAGE_INSTANCE, 3, &d.levels[QE_DAMAGE_DRIVE_SHAFT]},
        {QE_CAR_PAGE_INSTANCE, 12, &d.levels[QE_DAMAGE_SUSPENSION_FIRST + 0]},
        {QE_CAR_PAGE_INSTANCE, 28, &d.levels[QE_DAMAGE_BRAKE_FIRST + 3]},
        {QE_CAR_PAGE_EFFECT, 5, &d.effects.lockScale[1]},
        {QE_CAR_PAGE_EFFECT, 16, &d.effects.brakeScale[0]},
        {QE_CAR_PAGE_TEMPLATE, 2, &d.params.values[QE_DP_MIN_COLLISION]},
        {QE_CAR_PAGE_TEMPLATE, 16, &d.params.values[QE_DP_SUSPENSION_LOCK_SCALE]},
        {QE_CAR_PAGE_TEMPLATE, 20, &qeCarDamageZones().yellow},
        {QE_CAR_PAGE_TEMPLATE, 23, &d.params.values[QE_DP_WHEEL_VISUAL_ANGLE]},
        {QE_CAR_PAGE_TEMPLATE, 35, &d.params.values[QE_DP_REAR_SPOILER_DOWNFORCE_LOSS]},
        {QE_CAR_PAGE_TEMPLATE, 57, &d.params.values[QE_DP_RADIATOR_STRENGTH + 2]},
        {QE_CAR_PAGE_TEMPLATE, 79, &d.params.values[QE_DP_GEARBOX_VULNERABLE_TIME]},
        {QE_CAR_PAGE_TEMPLATE, 87, &d.params.values[QE_DP_BRAKE_MIN_FORCE]},
    };
    // The zones are reached without a car and outlive the fixture, so the value is kept here and
    // put back after the loop. Otherwise 0.375 would leak into later tests in the same process.
    const float zoneBefore = qeCarDamageZones().yellow;
    for (const Case& c : cases) {
        auto* item = dynamic_cast<QeExposedItem<float>*>(f.item(*car, c.page, c.index));
        ASSERT_NE(item, nullptr) << qeCarDamagePageTitle(c.page) << " " << c.index;
        // 0.375 is 3/8, which a float holds exactly, so the comparison below can ask for equality.
        item->setValue(0.375f);
        EXPECT_EQ(*c.value, 0.375f) << qeCarDamagePageTitle(c.page) << ": " << item->getName();
    }
    qeCarDamageZones().yellow = zoneBefore;

    auto* flag = dynamic_cast<QeExposedItem<bool>*>(f.item(*car, QE_CAR_PAGE_INSTANCE, 0));
    ASSERT_NE(flag, nullptr);
    flag->setValue(true);
    EXPECT_TRUE(d.boxDisplay);
    // An on/off setting held as an int, so it needs the int item; a cast to the bool item would
    // give null.
    auto* mesh = dynamic_cast<QeExposedItem<int>*>(f.item(*car, QE_CAR_PAGE_TWEAKS, 5));
    ASSERT_NE(mesh, nullptr);
    mesh->setValue(1);
    EXPECT_EQ(t.renderFemsMesh, 1);
}

TEST(QeCarDamagePages, EngineDamageSetAboveItsTargetIsUndoneAtTheNextStep)
{
    PagesFixture f;
    QeCar* car = f.addCar(0.0f);
    ASSERT_NE(car, nullptr);
    auto* engine = dynamic_cast<QeExposedItem<float>*>(f.item(*car, QE_CAR_PAGE_INSTANCE, 6));
    ASSERT_NE(engine, nullptr);
    // The first step lets the damage model settle its temperature target before it is read.
    f.rig.step(1.0f / 60.0f);
    const float target = car->damageModel().effects.engineTemperatureTarget;
    // With a target of 0.9 or more the write below would not lie above it, and the test would
    // prove nothing.
    ASSERT_LT(target, 0.9f);
    engine->setValue(0.9f);
    // The write reaches the level at once, unclamped; it is the step that pulls it back.
    EXPECT_EQ(car->damageModel().levels[QE_DAMAGE_ENGINE], 0.9f);
    f.rig.step(1.0f / 60.0f);
    // Compared with the target read before the second step, so the target must not have moved
    // either.
    EXPECT_FLOAT_EQ(car->damageModel().levels[QE_DAMAGE_ENGINE], target);
}

TEST(QeCarDamagePages, TheLargestLockScaleAndMisalignmentDrawTheWheelsAgainAtTheNextStep)
{
    PagesFixture f;
    QeCar* car = f.addCar(0.0f);
    ASSERT_NE(car, nullptr);
    QeCarDamage& d = car->damageModel();
    QeExposedItem<float>* lock = nullptr;
    QeExposedItem<float>* misalignment = nullptr;
    // Looks the items up by name, so this test does not depend on their indices. There is no
    // break: if a name occurred twice, the later item would win.
    for (uint32_t i = 0; i < kItemsPerPage[QE_CAR_PAGE_TEMPLATE]; ++i) {
        auto* item = dynamic_cast<QeExposedItem<float>*>(f.item(*car, QE_CAR_PAGE_TEMPLATE, i));
        // Groups and the save function fail the cast, so the null check has to come before the
        // name is read.
        if (item != nullptr && std::strcmp(item->getName(), "Max wheel lock scale") == 0)
            lock = item;
        if (item != nullptr && std::strcmp(item->getName(), "Maximum misalignment angle") == 0)
            misalignment = item;
    }
    ASSERT_NE(lock, nullptr);
    ASSERT_NE(misalignment, nullptr);
    lock->setValue(1.0f);
    misalignment->setValue(0.2f);
    EXPECT_EQ(d.params.values[QE_DP_SUSPENSION_LOCK_SCALE], 1.0f) << "parameter 14";
    EXPECT_EQ(d.params.values[QE_DP_WHEEL_MISALIGN], 0.2f) << "parameter 21";
    // The setters change the parameters; the wheels' own values are read only after a step, when
    // they are drawn from them.
    f.rig.step(1.0f / 60.0f);
    // Drawn again: a lock scale of draw x (1 - 1) + 1, misalignments within +-0.2, not all 0.
    EXPECT_EQ(d.lockScale[0], 1.0f);
    // With a largest scale of 1 the random part is multiplied by 0, so the result is exactly 1
    // whatever was drawn.
    EXPECT_EQ(d.lockScale[1], 1.0f);
    float largest = 0.0f;
    // Single draws may be 0 or negative, so the bound is put on the magnitude, and just the
    // largest has to differ from 0.
    for (float m : d.misalign) {
        EXPECT_LE(std::fabs(m), 0.2f);
        largest = std::fmax(largest, std::fabs(m));
    }
    EXPECT_GT(largest, 0.0f);
}

TEST(QeCarDamagePages, SaveWritesADamageDocumentThatLoadsBackToTheSameParameters)
{
    // The process id keeps test processes that run side by side out of each other's folder; the
    // removal below clears what an earlier run with the same id may have left.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qe_car_save_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    const char* before = std::getenv("XDG_DATA_HOME");
    // Copied, because setenv may invalidate the pointer from getenv. Afterwards the pointer is
    // only compared with null.
    const std::string kept = before != nullptr ? before : "";
    // Set before the fixture exists, so the save finds this folder as the user data folder and
    // leaves the real one alone.
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    {
        PagesFixture f;
        QeCar* car = f.addCar(0.0f);
        ASSERT_NE(car, nullptr);
        QeCarDamageParams& p = car->damageModel().params;
        // Every parameter gets a value other than 0, for example 0.0343333 for i = 1, so that a 0
        // after loading can mean "not in the document".
        for (uint32_t i = 0; i < QE_DAMAGE_PARAMS; ++i)
            p.values[i] = 0.001f * float(i) + 0.1f / 3.0f; // not short decimals
        // Done before the save, because the loaded values are compared with p as it stands now.
        p.normaliseChances();
        QeExposedItemBase* save = f.item(*car, QE_CAR_PAGE_TEMPLATE, 0);
        ASSERT_NE(save, nullptr);
        EXPECT_STREQ(save->getName(), "Save to exposure.hdm");
        // There is no link to send a call, so the test hands the item an empty change message
        // itself; for a function item, deserialising it runs the function.
        Qevo__Proto__Exposure__ClassItemChanged call = QEVO__PROTO__EXPOSURE__CLASS_ITEM_CHANGED__INIT;
        ASSERT_EQ(save->deserialise(call), QE_OK);

        const std::vector<uint8_t> bytes = carrig::readFile((folder / "tumblewheel" / "exposure.hdm").string());
        ASSERT_FALSE(bytes.empty()) << "written to the user data folder";
        // The stream reads from bytes, which must stay alive during parsing. The document comes
        // after the stream, pool and reader it is built on, so it is destroyed before them.
        QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
        qetest::QeTestPool pool;
        QeXmlReader reader(&in, &pool, 1024);
        QeXmlDocument doc(pool, reader, 65536);
        ASSERT_NE(doc.rootElement(), nullptr);
        QeCarDamageParams back;
        // Whatever read does not find stays 0, which the loop below relies on.
        std::memset(&back, 0, sizeof back);
        back.read(*doc.rootElement());
        uint32_t keyed = 0;
        for (uint32_t i = 0; i < QE_DAMAGE_PARAMS; ++i) {
            if (back.values[i] == 0.0f)
                continue; // a value no section carries
            ++keyed;
            // Equality without tolerance: the text must carry enough digits to give back the same
            // float, which six decimals would not do for 0.0343333.
            EXPECT_EQ(back.values[i], p.values[i]) << "parameter " << i;
        }
        // Without this, a document that loaded nothing would skip every parameter above and still
        // pass.
        EXPECT_GT(keyed, 60u);
        char small[8];
        uint32_t written = 0;
        // Eight bytes cannot hold the document, so write has to report the lack of space instead
        // of passing off a cut text as complete.
        EXPECT_EQ(p.write(small, sizeof small, &written), QE_ENOSPC);
    }
    // An unset variable and an empty one are not the same, so the case where there was none before
    // ends in unsetenv.
    if (before != nullptr)
        setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(folder);
}

TEST(QeCarDamagePages, InactiveManagerKeepsNoPages)
{
    // Builds the rig directly, because PagesFixture would activate the manager.
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    QEerrno err = QE_OK;
    QeCar* car = rig.addCar(qetest::boxCarFiles(), QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, &err);
    ASSERT_NE(car, nullptr);
    // Holds only if fixtures that ran earlier in this process have shut the shared manager down.
    ASSERT_FALSE(QeExposureManager::instance().isInitialised());
    // The car still has its page object and can name an owner; it is the manager that knows no
    // instance for it.
    EXPECT_EQ(QeExposureManager::instance().findInstanceOf(car->damagePages().pageOwner(QE_CAR_PAGE_TWEAKS)), nullptr);
    EXPECT_FLOAT_EQ(car->damageTweaks().scaleThreshold, 7.0f) << "the defaults are set all the same";
}
