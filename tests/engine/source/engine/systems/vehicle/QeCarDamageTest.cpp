// The damage model against hand-worked figures: part-box weights, the impact threshold, which
// parts a landing reaches, the parameters' read with its chance normalisation, the effect
// factor, engine heat, gear-change wear, levels held at 1, which damage file a car reads, and a
// crash into a wall in the physics world; without a loader the files come through storage.
#include "engine/systems/vehicle/QeCarDamage.h"

#include "QeCarTestRig.h"
#include "architecture/low_level/storage/devices/QeStorageDeviceRamDisc.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/vehicle/QeCar.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// A 1000 kg car at the origin with a bound, parameterless model; collisions reach full
// severity at an amount of 1 (max collision acceleration 0.001), strengths scale 1 with no
// minor or major chances.
struct DamageFixture {
    QeCar car;
    // Declared after car on purpose: members are initialised in declaration order, and this
    // reference binds to the model inside that same car.
    QeCarDamage& model = car.damageModel();
    DamageFixture()
    {
        QeCarBody& b = car.body();
        // The two masses are set by hand and have to agree: 1 / 1000 = 0.001. The collision limits
        // are scaled by the mass, so 0.001 x 1000 gives the full-severity amount of 1.
        b.mass = 1000.0f;
        b.inverseMass = 0.001f;
        qeMatrixIdentity(&b.matrix);
        model.init();
        model.car = &car;
        float* v = model.params.values;
        v[QE_DP_MAX_COLLISION] = 0.001f;
        v[QE_DP_MAX_LANDING] = 0.001f;
        const uint32_t strengths[] = {QE_DP_SUSPENSION_STRENGTH, QE_DP_TURBO_STRENGTH, QE_DP_RADIATOR_STRENGTH,
                                      QE_DP_EXHAUST_STRENGTH, QE_DP_DRIVESHAFT_STRENGTH, QE_DP_GEARBOX_STRENGTH};
        // Each strength is the first of three neighbouring values, the scale and then its minor
        // and major chance. Only the scale is written here.
        for (uint32_t s : strengths)
            v[s] = 1.0f;
        model.reset();
    }
    // Puts a part box of the given half extent at the car's origin, so a hit at (0, 0, 0) is
    // inside it and takes weight 1.
    void box(uint32_t index, float halfSize)
    {
        model.boxes[index] = QeCarDamageBox{QeVector4{0, 0, 0, 1}, QeVector4{halfSize, halfSize, halfSize, 1}, 1};
    }
};

} // namespace

TEST(QeCarDamage, PartBoxWeights)
{
    struct Case { const char* name; float radius; float x; float level; };
    // With half size 0.5 the distance outside is x - 0.5, and the weight falls linearly over the
    // radius: x = 1.0 gives 1 - 0.5 / 1 = 0.5, while x = 1.6 is 1.1 m outside, past the radius of
    // 1. A radius of 0 must not lead to a division by it.
    const Case cases[] = {
        {"inside: weight 1 whatever the radius", 0.0f, 0.2f, 1.0f},
        {"0.5 m outside with radius 1: half", 1.0f, 1.0f, 0.5f},
        {"outside with radius 0: no hit", 0.0f, 1.0f, 0.0f},
        {"beyond the radius", 1.0f, 1.6f, 0.0f},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, since levels add up and damage from one case would show in
        // the next.
        DamageFixture f;
        f.box(0, 0.5f);
        f.model.params.values[QE_DP_IMPACT_RADIUS] = c.radius;
        // The result only says that the amount passed the threshold. It is true even for the two
        // cases where the hit reaches no box and the level stays 0. Box 0 feeds the first
        // suspension level.
        EXPECT_TRUE(f.model.impact(QeVector4{c.x, 0, 0, 1}, 1.0f, false)) << c.name;
        EXPECT_NEAR(f.model.levels[QE_DAMAGE_SUSPENSION_FIRST], c.level, 1e-6f) << c.name;
    }
}

TEST(QeCarDamage, ImpactThresholdAndWhatALandingReaches)
{
    DamageFixture f;
    f.model.params.values[QE_DP_MIN_COLLISION] = 1.0f; // 1000 for this car
    // Both limits are multiplied by the mass: damage starts above 1 x 1000 = 1000 and is full at 2
    // x 1000 = 2000.
    f.model.params.values[QE_DP_MAX_COLLISION] = 2.0f;
    f.box(QE_DAMAGE_BOX_RADIATOR, 1.0f);
    // The comparison is strict, so an amount equal to the threshold is refused and leaves the
    // level untouched.
    EXPECT_FALSE(f.model.impact(QeVector4{0, 0, 0, 1}, 1000.0f, false)) << "exactly at the threshold";
    EXPECT_FLOAT_EQ(f.model.levels[QE_DAMAGE_RADIATOR], 0.0f);
    EXPECT_TRUE(f.model.impact(QeVector4{0, 0, 0, 1}, 1500.0f, false));
    // Severity is the amount over the maximum and does not start from the threshold. Measured from
    // the threshold it would be (1500 - 1000) / 1000 = 0.5 instead.
    EXPECT_NEAR(f.model.levels[QE_DAMAGE_RADIATOR], 0.75f, 1e-6f) << "severity 1500 / 2000";

    // All three boxes hold the same point, so the position cannot explain any difference between
    // the levels; only the landing flag and the fitted parts can.
    DamageFixture landing;
    landing.box(QE_DAMAGE_BOX_TURBO, 1.0f);
    landing.box(QE_DAMAGE_BOX_RADIATOR, 1.0f);
    landing.box(QE_DAMAGE_BOX_EXHAUST, 1.0f);
    EXPECT_TRUE(landing.model.impact(QeVector4{0, 0, 0, 1}, 1.0f, true));
    EXPECT_FLOAT_EQ(landing.model.levels[QE_DAMAGE_TURBO], 0.0f);
    EXPECT_FLOAT_EQ(landing.model.levels[QE_DAMAGE_RADIATOR], 0.0f);
    EXPECT_FLOAT_EQ(landing.model.levels[QE_DAMAGE_EXHAUST], 1.0f) << "the exhaust is reached";
    // The same hit again as a collision. The radiator tells the two kinds apart, 0 after the
    // landing and 1 now; the turbo stays 0 both times because this car has none.
    EXPECT_TRUE(landing.model.impact(QeVector4{0, 0, 0, 1}, 1.0f, false));
    EXPECT_FLOAT_EQ(landing.model.levels[QE_DAMAGE_TURBO], 0.0f) << "no turbo fitted";
    EXPECT_FLOAT_EQ(landing.model.levels[QE_DAMAGE_RADIATOR], 1.0f);

    // No step has run, so no gear change has opened the vulnerable time, and even a full-severity
    // hit inside the gearbox box does nothing.
    DamageFixture gearbox;
    gearbox.box(QE_DAMAGE_BOX_GEARBOX, 1.0f);
    gearbox.model.impact(QeVector4{0, 0, 0, 1}, 1.0f, false);
    EXPECT_FLOAT_EQ(gearbox.model.levels[QE_DAMAGE_GEARBOX], 0.0f) << "only while vulnerable after a change";
}

TEST(QeCarDamage, ParametersReadWithDefaultsAndNormalisedChances)
{
    // The two chances add up to 1.4, more than a probability can hold, so reading divides each by
    // the sum: 0.6 / 1.4 = 0.429 and 0.8 / 1.4 = 0.571. The damage scale of 2 beside them is left
    // as written.
    const std::string text =
        "<DAMAGE><GENERAL impactSphereRadius=\"0.7\"/>"
        "<GEARBOX damagePerGearChange=\"0.05\"><GEARBOXSTRENGTH damageScale=\"2\" chanceOfMinorDamage=\"0.6\" "
        "chanceOfMajorDamage=\"0.8\"/></GEARBOX></DAMAGE>";
    // Objects are destroyed in reverse order of declaration, so the text, stream, pool and reader
    // all outlive the document built on them.
    QeMemoryReadStream in(text.data(), uint32_t(text.size()));
    qetest::QeTestPool pool;
    QeXmlReader reader(&in, &pool, 1024);
    QeXmlDocument doc(pool, reader, 4096);
    ASSERT_NE(doc.rootElement(), nullptr);
    QeCarDamageParams p;
    // Cleared first, so that a default found below, such as 0.95 or 80, can only have been written
    // by read().
    std::memset(&p, 0, sizeof p);
    p.read(*doc.rootElement());
    EXPECT_FLOAT_EQ(p.values[QE_DP_IMPACT_RADIUS], 0.7f);
    EXPECT_FLOAT_EQ(p.values[QE_DP_GEARBOX_PER_CHANGE], 0.05f);
    EXPECT_FLOAT_EQ(p.values[QE_DP_GEARBOX_STRENGTH], 2.0f);
    // The chances sit directly after their strength: + 1 is the minor one and + 2 the major one.
    // Reordering the parameter indexes would break this addressing.
    EXPECT_NEAR(p.values[QE_DP_GEARBOX_STRENGTH + 1], 0.6f / 1.4f, 1e-6f);
    EXPECT_NEAR(p.values[QE_DP_GEARBOX_STRENGTH + 2], 0.8f / 1.4f, 1e-6f);
    EXPECT_FLOAT_EQ(p.values[QE_DP_WHEEL_FULL], 0.95f) << "wheel defaults without a WHEEL element";
    EXPECT_FLOAT_EQ(p.values[QE_DP_WHEEL_VISUAL_ANGLE], 27.0f);
    EXPECT_FLOAT_EQ(p.values[QE_DP_TERMINAL_SPEED], 80.0f);
}

TEST(QeCarDamage, EffectFactorNormAndLevelKinds)
{
    DamageFixture f;
    f.model.params.values[QE_DP_WHEEL_START] = 0.3f;
    f.model.params.values[QE_DP_WHEEL_FULL] = 0.8f;
    f.model.params.values[QE_DP_WHEEL_MIN_EFFECT] = 0.1f;
    struct Case { float level, factor; };
    // Below the start the factor is 0. From the start on it runs from the minimum effect to 1:
    // level 0.55 is (0.55 - 0.3) / (0.8 - 0.3) = 0.5 of the way, so 0.1 + 0.9 x 0.5 = 0.55.
    // Reaching the start jumps straight from 0 to 0.1, and past the full level it stays at 1.
    const Case cases[] = {{0.2f, 0.0f}, {0.3f, 0.1f}, {0.55f, 0.55f}, {0.9f, 1.0f}};
    for (const Case& c : cases) {
        f.model.setLevel(6, c.level); // the wheel level of wheel 0
        EXPECT_NEAR(f.model.effectFactor(0), c.factor, 1e-6f) << c.level;
    }
    // Wheel 4 is one past the last wheel, and its factor is 0 rather than a value read from beyond
    // the wheel levels.
    EXPECT_FLOAT_EQ(f.model.effectFactor(4), 0.0f);
    // The kinds go wheel by wheel, three to a wheel: 6 + 3w is the wheel, 7 + 3w its brake and 8 +
    // 3w its suspension. The levels array is grouped by part instead, so kind 13 lands in the
    // third brake slot.
    f.model.setLevel(7 + 3 * 2, 0.4f);
    EXPECT_FLOAT_EQ(f.model.levels[QE_DAMAGE_BRAKE_FIRST + 2], 0.4f);
    f.model.setLevel(8 + 3 * 1, 0.6f);
    EXPECT_FLOAT_EQ(f.model.levels[QE_DAMAGE_SUSPENSION_FIRST + 1], 0.6f);
    float before[QE_DAMAGE_LEVELS];
    std::memcpy(before, f.model.levels, sizeof before);
    // With four wheels the last kind is 8 + 3 x 3 = 17, so 18 is the first one out of range.
    // Comparing the whole array shows a stray write to any level.
    f.model.setLevel(18, 1.0f);
    EXPECT_EQ(std::memcmp(before, f.model.levels, sizeof before), 0) << "kind 18 changes nothing";
    // The norm rescales what lies above the start to 0..1: (0.5 - 0.2) / (1 - 0.2) = 0.375. A
    // start of 1 or more would make that quotient 0 / 0 or negative, so the next two checks fix
    // the results there: 1 above the start and 0 exactly on it.
    EXPECT_FLOAT_EQ(qeCarDamageNorm(0.5f, 0.2f), 0.375f);
    EXPECT_FLOAT_EQ(qeCarDamageNorm(1.2f, 1.1f), 1.0f);
    EXPECT_FLOAT_EQ(qeCarDamageNorm(1.0f, 1.0f), 0.0f);
}

TEST(QeCarDamage, StepHeatsTheEngineAndWearsTheGearbox)
{
    DamageFixture f;
    // At 0.7 a change, two changes add up to 1.4, enough to show the cap at 1.
    f.model.params.values[QE_DP_GEARBOX_PER_CHANGE] = 0.7f;
    f.model.params.values[QE_DP_GEARBOX_VULNERABLE_TIME] = 0.5f;
    f.model.setLevel(3, 0.7f); // the engine above its target of 0
    f.model.step(0.01f);
    // The radiator is undamaged, so the target is 0, and one step of 0.01 s takes the engine all
    // the way down from 0.7.
    EXPECT_FLOAT_EQ(f.model.levels[QE_DAMAGE_ENGINE], 0.0f) << "back to the target at once";
    EXPECT_FLOAT_EQ(f.model.levels[QE_DAMAGE_GEARBOX], 0.7f) << "the first step counts as a gear change";
    // The step that sees a change sets the full time and does not take its own 0.01 s off it.
    EXPECT_FLOAT_EQ(f.model.vulnerableTime, 0.5f);
    f.model.step(0.01f);
    EXPECT_FLOAT_EQ(f.model.levels[QE_DAMAGE_GEARBOX], 0.7f) << "same gear: no wear";
    // The gear is written directly, without a shift call: step() finds the change by comparing the
    // gear with the one it saw last.
    f.car.transmission().gear = 2;
    f.model.step(0.01f);
    EXPECT_FLOAT_EQ(f.model.levels[QE_DAMAGE_GEARBOX], 1.0f) << "held at 1";
    // A gearbox worn to 1 does not by itself make the car undriveable.
    EXPECT_EQ(f.model.state, QE_CAR_DRIVEABLE);
}

// A car held past its rev limit in a manual gear wears its gearbox by the governor's share, and
// the wear stops at 1 however long it lasts.
TEST(QeCarDamage, OverRevvingWearsTheGearboxUpToOne)
{
    DamageFixture f;
    // The first step counts as a gear change, so a wear of 0 per change leaves over-revving as the
    // only source of wear in this test.
    f.model.params.values[QE_DP_GEARBOX_PER_CHANGE] = 0.0f;
    f.model.params.values[QE_DP_GEARBOX_OVERREV] = 0.5f;
    QeCarTransmission& gearbox = f.car.transmission();
    // With automatic shifting on, the box could leave first gear and move the speed limit computed
    // below.
    gearbox.autoShift = 0;
    gearbox.gear = QE_CAR_GEAR_FIRST;
    gearbox.ratios[QE_CAR_GEAR_FIRST] = 0.1f;
    f.car.engine().maximumSpeed = 500.0f;
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        f.car.wheel(i).radius = 0.3f;
        f.car.wheel(i).onGround = 1;
        f.car.wheel(i).driven = i >= 2;
    }
    // 500 x 0.1 x 0.3 = 15 m/s at the rev limit, and the margin of 1.2 makes it 18 m/s. The car is
    // therefore held at 36 m/s.
    const float limit = 500.0f * 0.1f * 0.3f * 1.2f; // the governor's margin over the rev limit
    float last = 0.0f;
    // 400 steps of 0.01 s are 4 seconds, twice what the wear needs, so the second half runs with
    // the gearbox already at 1 and tests that it stays there.
    for (int step = 0; step < 400; ++step) {
        f.car.body().linearVelocity = QeVector4{0, 0, 2.0f * limit, 0}; // held at twice the limit
        // The governor has to run before the model's step, which takes its wear from the value the
        // governor has just left in the car.
        f.car.speedGovernor(0.01f);
        ASSERT_GT(f.car.governorValue(), 1.0f) << step;
        f.model.step(0.01f);
        const float gearboxLevel = f.model.levels[QE_DAMAGE_GEARBOX];
        EXPECT_GE(gearboxLevel, last) << step;
        EXPECT_LE(gearboxLevel, 1.0f) << step;
        last = gearboxLevel;
    }
    EXPECT_FLOAT_EQ(last, 1.0f) << "two seconds at twice the limit wear it out";

    // Below the limit nothing more is worn.
    f.model.setLevel(QE_DAMAGE_GEARBOX, 0.25f);
    // This step still uses the governor value from the last pass above the limit, so the level to
    // compare with is taken only after the governor has run at the lower speed.
    f.model.step(0.01f);
    // Half the limit is 9 m/s, where the governor value is exactly 0 and a step adds no wear.
    f.car.body().linearVelocity = QeVector4{0, 0, 0.5f * limit, 0};
    f.car.speedGovernor(0.01f);
    EXPECT_EQ(f.car.governorValue(), 0.0f);
    const float before = f.model.levels[QE_DAMAGE_GEARBOX];
    f.model.step(0.01f);
    EXPECT_FLOAT_EQ(f.model.levels[QE_DAMAGE_GEARBOX], before);
}

TEST(QeCarDamage, ACarReadsTheDamageFileItsDescriptionNamesElseTheStandardOne)
{
    const std::string ownFile = qetest::readText("data/cars/boxcar/boxcar.hdm.xml");
    const std::string standard = qetest::readText("data/cars/standard.hdm.xml");
    struct Case {
        const char* what;
        const char* named; // m_damage_file_name; null: none
        bool documents;
        float impactRadius, perGearChange;
    };
    // The two files differ in both values, so 0.8 and 0.004 prove the car's own file was read, and
    // 0.5 and 0.002 the standard one. Zeros mean that neither was.
    const Case cases[] = {
        {"its own file", "boxcar", true, 0.8f, 0.004f},
        {"a file that cannot be read: the standard one", "nosuchcar", true, 0.5f, 0.002f},
        {"no file named: the standard one", nullptr, true, 0.5f, 0.002f},
        {"nothing to read: parameters stay 0", "boxcar", false, 0.0f, 0.0f},
    };
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    // The cars of earlier cases stay in the rig, so each new one is placed 5 m further along x,
    // clear of the others.
    float x = 0.0f;
    for (const Case& c : cases) {
        carrig::CarFiles files = qetest::boxCarFiles();
        // The box car names its own file: the case's name in its place, or none.
        std::string text(files.description.begin(), files.description.end());
        const std::string own = "<MISC m_damage_file_name=\"boxcar\"/>";
        const size_t at = text.find(own);
        // Checked before replacing: if the description's text changed, the case would have no name
        // to swap, and replace() throws on a position of npos.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, own.size(),
                     c.named != nullptr ? std::string("<MISC m_damage_file_name=\"") + c.named + "\"/>" : "");
        files.description.assign(text.begin(), text.end());
        if (c.documents) {
            // The document's key is the name from the description between "cars/" and ".hdm".
            // "nosuchcar" has no entry, which sends that car to the standard file.
            files.damageDocuments["cars/boxcar.hdm"].assign(ownFile.begin(), ownFile.end());
            files.damageDocuments["cars/standard.hdm"].assign(standard.begin(), standard.end());
        }
        QEerrno err = QE_OK;
        QeCar* car = rig.addCar(files, QeVector4{x, 0.5f, 0.0f, 1.0f}, &err);
        x += 5.0f;
        // A car without any damage file is still created; the lack of one is not an error.
        ASSERT_NE(car, nullptr) << c.what << ": " << err;
        EXPECT_FLOAT_EQ(car->damageModel().params.values[QE_DP_IMPACT_RADIUS], c.impactRadius) << c.what;
        EXPECT_FLOAT_EQ(car->damageModel().params.values[QE_DP_GEARBOX_PER_CHANGE], c.perGearChange) << c.what;
    }
}

TEST(QeCarDamage, WithoutALoaderTheDamageFilesAreReadThroughStorage)
{
    // The component's cars have no loader: their files come from the application's storage, the
    // description's own one first, else the standard one; a document that does not parse counts
    // as missing.
    const std::string ownFile = qetest::readText("data/cars/boxcar/boxcar.hdm.xml");
    const std::string standard = qetest::readText("data/cars/standard.hdm.xml");
    struct Case {
        const char* what;
        const char* own;      // cars/boxcar.hdm's content; null: none
        const char* standard; // cars/standard.hdm's content; null: none
        float impactRadius, perGearChange;
    };
    // The third own file breaks off inside a tag. It exists in storage but cannot be parsed, so
    // the search goes on to the standard file as if it were absent.
    const Case cases[] = {
        {"its own file", ownFile.c_str(), standard.c_str(), 0.8f, 0.004f},
        {"no own file: the standard one", nullptr, standard.c_str(), 0.5f, 0.002f},
        {"an own file that does not parse: the standard one", "<DAMAGE><GENERAL", standard.c_str(), 0.5f, 0.002f},
        {"neither: parameters stay 0", nullptr, nullptr, 0.0f, 0.0f},
    };
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    float x = 0.0f;
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        // Storage and disc are made anew for each case, so a file written for one case cannot be
        // found by the next.
        QeStorageManager storage(&pool, false);
        QeRamDiscMountDesc ramDisc(&pool);
        QeStorageMount* mount = nullptr;
        ASSERT_EQ(storage.mount("/", ramDisc, true, false, &mount), QE_OK);
        // Building the pairs this way turns the literals into plain pointers, so both pairs have
        // one type although the paths differ in length. A null text means the file is not written
        // at all.
        for (auto [path, text] : {std::pair{"cars/boxcar.hdm", c.own}, std::pair{"cars/standard.hdm", c.standard}}) {
            if (text == nullptr)
                continue;
            // The length leaves out the terminating zero, so the stored file holds only the
            // document's text.
            const uint32_t size = uint32_t(std::strlen(text));
            QeStorageRequestRef write = storage.requestWrite(path, {const_cast<char*>(text), size}, size, 2, true);
            // Waits for each write to finish, because addCar() below reads these files and must
            // find them complete.
            ASSERT_EQ(write->wait(QE_WAIT_INFINITE), QE_OK) << path;
        }
        QEerrno err = QE_OK;
        carrig::CarFiles files = qetest::boxCarFiles();
        files.storage = &storage;
        QeCar* car = rig.addCar(files, QeVector4{x, 0.5f, 0.0f, 1.0f}, &err);
        x += 5.0f;
        ASSERT_NE(car, nullptr) << c.what << ": " << err;
        EXPECT_FLOAT_EQ(car->damageModel().params.values[QE_DP_IMPACT_RADIUS], c.impactRadius) << c.what;
        EXPECT_FLOAT_EQ(car->damageModel().params.values[QE_DP_GEARBOX_PER_CHANGE], c.perGearChange) << c.what;
        // The rig outlives this pass of the loop but the storage does not, so the car goes first,
        // then the mount, and only then the storage.
        rig.removeCar(car);
        ASSERT_EQ(storage.unmount(mount), QE_OK);
    }
}

TEST(QeCarDamage, ACrashTheSweepStopsAtAWallDamagesTheFrontAndHeatsTheEngine)
{
    // At 60 km/h the car goes 0.28 m a step, more than its sweep reach: the physics step puts it
    // back at the wall and takes its speed without a solved contact. The hull hears that stop
    // with the impulse that stopped it (its mass times 16.7 m/s, over the 5 m/s threshold), and
    // the radiator's damage raises the engine's temperature target, which the engine level
    // follows.
    const std::string ownFile = qetest::readText("data/cars/boxcar/boxcar.hdm.xml");
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Wall, 0};
    carrig::CarFiles files = qetest::boxCarFiles();
    files.damageDocuments["cars/boxcar.hdm"].assign(ownFile.begin(), ownFile.end());
    QEerrno err = QE_OK;
    // Placed 30 m from the wall so that it can settle on its wheels without touching it.
    QeCar* car = rig.addCar(files, QeVector4{0.0f, 0.5f, carrig::kWallFaceZ - 30.0f, 1.0f}, &err);
    ASSERT_NE(car, nullptr) << err;
    for (int frame = 0; frame < 60; ++frame) // settles on its wheels
        rig.step(1.0f / 60.0f);
    const QeCarDamage& damage = car->damageModel();
    // Taken after settling, so that damage from dropping onto the wheels is not credited to the
    // crash.
    const float radiatorBefore = damage.levels[QE_DAMAGE_RADIATOR];
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    // Keeps the settled height and changes only the place: a different height would add a landing,
    // or a start inside the ground, to the crash.
    m.row[3] = QeVector4{0.0f, car->body().matrix.row[3].y, carrig::kWallFaceZ - 10.0f, 1.0f};
    car->setWorldMatrix(m);
    ASSERT_NE(car->chassis(), nullptr);
    car->chassis()->setLinearVelocity(QeVector4{0.0f, 0.0f, 60.0f / 3.6f, 0.0f});
    bool hit = false;
    // 10 m at 16.7 m/s take about 0.6 s or 36 frames, so 120 frames leave over a second for the
    // car to stop and the engine to heat up.
    for (int frame = 0; frame < 120; ++frame) {
        rig.step(1.0f / 60.0f);
        // The flag belongs to a single step and may be clear again in the next, so it is gathered
        // over the whole run.
        hit = hit || car->hitThisStepFlag();
    }
    EXPECT_TRUE(hit) << "the damage model took the crash as an impact";
    EXPECT_LT(std::fabs(car->body().linearVelocity.z), 1.0f) << "the wall stopped the car";
    EXPECT_LT(car->body().matrix.row[3].z, carrig::kWallFaceZ) << "in front of the wall";
    EXPECT_GT(damage.levels[QE_DAMAGE_RADIATOR], radiatorBefore) << "the front's radiator";
    EXPECT_GT(damage.levels[QE_DAMAGE_ENGINE], 0.0f) << "the engine heats up behind the damaged radiator";
    for (float level : damage.levels)
        EXPECT_LE(level, 1.0f);
}

TEST(QeCarDamage, TwoCarsCrashingOnFourWorkersTakeTheDamageTheyTakeOnOne)
{
    // Each car draws its chances from its own generator, so which worker steps which car, and
    // in what order, changes nothing.
    const std::string ownFile = qetest::readText("data/cars/boxcar/boxcar.hdm.xml");
    // Runs the same crash with the given number of workers and returns the levels of both cars in
    // one array, the first car's before the second's.
    auto crash = [&](uint32_t workers) {
        carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Wall, workers};
        carrig::CarFiles files = qetest::boxCarFiles();
        files.damageDocuments["cars/boxcar.hdm"].assign(ownFile.begin(), ownFile.end());
        std::vector<float> levels;
        QEerrno err = QE_OK;
        // Elements of a braced list are evaluated from left to right, so the cars join the rig in
        // the same order in each run.
        QeCar* cars[2] = {rig.addCar(files, QeVector4{-3.0f, 0.5f, carrig::kWallFaceZ - 30.0f, 1.0f}, &err),
                          rig.addCar(files, QeVector4{3.0f, 0.5f, carrig::kWallFaceZ - 30.0f, 1.0f}, &err)};
        EXPECT_TRUE(cars[0] != nullptr && cars[1] != nullptr) << err;
        // A fatal gtest assertion returns without a value and cannot be used in a lambda that
        // returns one. The early return hands back an empty vector instead, which the size check
        // below turns into a failure.
        if (cars[0] == nullptr || cars[1] == nullptr)
            return levels;
        for (int frame = 0; frame < 60; ++frame)
            rig.step(1.0f / 60.0f);
        for (uint32_t c = 0; c < 2; ++c) {
            EXPECT_NE(cars[c]->chassis(), nullptr);
            if (cars[c]->chassis() == nullptr)
                return std::vector<float>();
            QeMatrix4 m;
            qeMatrixIdentity(&m);
            // The cars start 10 m and 12 m away at 16.7 and 19.4 m/s, so they reach the wall at
            // nearly the same time, about 0.60 s and 0.62 s, yet with different impacts. Levels
            // swapped between the cars would therefore show.
            m.row[3] = QeVector4{c == 0 ? -3.0f : 3.0f, cars[c]->body().matrix.row[3].y,
                                 carrig::kWallFaceZ - (c == 0 ? 10.0f : 12.0f), 1.0f};
            cars[c]->setWorldMatrix(m);
            cars[c]->chassis()->setLinearVelocity(QeVector4{0.0f, 0.0f, (c == 0 ? 60.0f : 70.0f) / 3.6f, 0.0f});
        }
        for (int frame = 0; frame < 120; ++frame)
            rig.step(1.0f / 60.0f);
        for (QeCar* car : cars)
            levels.insert(levels.end(), car->damageModel().levels, car->damageModel().levels + QE_DAMAGE_LEVELS);
        return levels;
    };
    const std::vector<float> one = crash(1), four = crash(4);
    // The sizes are checked first because the comparison below reads that many floats from both
    // arrays.
    ASSERT_EQ(one.size(), 2u * QE_DAMAGE_LEVELS);
    ASSERT_EQ(four.size(), one.size());
    // Compared byte for byte, without a tolerance: the number of workers may not change even the
    // last bit.
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(float)), 0);
    EXPECT_GT(one[QE_DAMAGE_RADIATOR], 0.0f) << "the first car's front took the wall";
    EXPECT_GT(one[QE_DAMAGE_LEVELS + QE_DAMAGE_RADIATOR], 0.0f) << "and the second's";

    DamageFixture seeded;
    // Seed 1 must lead back to this starting state, so a race with the default seed draws the same
    // chances as a model that was never seeded.
    seeded.model.randomState = 200679; // where a model's generator starts
    const float atDefault = seeded.model.draw();
    seeded.model.seedDraws(1);
    EXPECT_FLOAT_EQ(seeded.model.draw(), atDefault) << "the default race seed keeps the start";
    float drawn[2][4];
    // Seeds 2 and 3 fill rows 0 and 1. Four draws are compared at once, so a single equal draw
    // would not fail the test.
    for (uint64_t seed = 2; seed <= 3; ++seed) {
        seeded.model.seedDraws(seed);
        for (float& d : drawn[seed - 2])
            d = seeded.model.draw();
    }
    EXPECT_NE(std::memcmp(drawn[0], drawn[1], sizeof drawn[0]), 0) << "another race draws other chances";
}
