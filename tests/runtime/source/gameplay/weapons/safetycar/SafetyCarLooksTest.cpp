// The safety car's looks: the driver and helmet objects come once from the model spawner, with
// their templates and models; every placement moves the car's object, the driver and the helmet
// to the car's transform; the parts the teleport animations hide are hidden, each on its own,
// and shown again; the release despawns what was spawned.
#include "gameplay/weapons/safetycar/SafetyCarLooks.h"

#include "base/core/hashing/QeMd5.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/weapons/safetycar/SafetyCarSupport.h"
#include "renderer/scene/interfaces/QeRenderInterface.h"
#include "runtime/source/gameplay/weapons/WeaponModelObjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace game;

namespace {

// Builds an unrotated transform for the car at (x, z) with the height fixed at 0.5, so the
// placement checks have three distinct values to look for.
qevo::QeMatrix4 carAt(float x, float z)
{
    qevo::QeMatrix4 m;
    qevo::qeMatrixIdentity(&m);
    // Translation sits in the fourth row with w = 1; seen as a flat float array, these are
    // elements 12, 13 and 14.
    m.row[3] = qevo::QeVector4{x, 0.5f, z, 1.0f};
    return m;
}

} // namespace

TEST(SafetyCarLooks, TheRidersComeOnceAndFollowTheCar)
{
    qevo::QeWorldObjectComponent car{nullptr};
    qevo::QeModelComponent carModel;
    weapontest::ModelObjects spawner{true};
    // Declared after the objects it is bound to, so it is destroyed before them.
    SafetyCarLooks looks;
    looks.bind(&car, &carModel, &spawner);
    looks.bind(&car, &carModel, &spawner); // a second launch keeps the first riders
    // Comparing the whole list also proves the second bind spawned nothing, since a repeat would
    // leave four entries. The order fixes index 0 as the driver and 1 as the helmet.
    ASSERT_EQ(spawner.templates, (std::vector<std::string>{"SafetyCarDriver", "SafetyCarHelmet"}));
    EXPECT_EQ(spawner.uris[0], qevo::hashStringMd5(SafetyCarLooks::kDriverModel));
    EXPECT_EQ(spawner.uris[1], qevo::hashStringMd5(SafetyCarLooks::kHelmetModel));
    looks.place(carAt(12.0f, -30.0f), 0);
    for (const float* matrix : {car.worldMatrix, spawner.made[0]->root.worldMatrix, spawner.made[1]->root.worldMatrix}) {
        EXPECT_EQ(matrix[12], 12.0f);
        EXPECT_EQ(matrix[13], 0.5f);
        EXPECT_EQ(matrix[14], -30.0f);
    }
    looks.release();
    EXPECT_EQ(spawner.despawned.size(), 2u);
    EXPECT_FALSE(looks.hasDriver());
    EXPECT_FALSE(looks.hasHelmet());
}

TEST(SafetyCarLooks, EachHiddenPartIsHiddenOnItsOwn)
{
    qevo::QeWorldObjectComponent car{nullptr};
    qevo::QeModelComponent carModel;
    // The tyres and wheels are separate parts per corner, while the checks below also ask for them
    // by the shared prefix. "boot" is the control that no mask may touch.
    for (const char* part : {"main_body", "tyres_fl", "tyres_fr", "tyres_br", "tyres_bl", "wheels_fl", "wheels_fr",
                             "wheels_br", "wheels_bl", "steering_wheel", "boot"})
        carModel.addPart(part);
    weapontest::ModelObjects spawner{true};
    SafetyCarLooks looks;
    looks.bind(&car, &carModel, &spawner);
    // One row per placement: the mask passed in, then what must still be visible. The tyres column
    // stands for the wheels too.
    struct Case {
        uint32_t hidden;
        bool tyres, body, steeringWheel, driver, helmet;
    } cases[] = {
        {kSafetyCarTyres, false, true, true, true, true},
        {kSafetyCarTyres | kSafetyCarBody, false, false, true, true, true},
        {kSafetyCarTyres | kSafetyCarBody | kSafetyCarSteeringWheel, false, false, false, true, true},
        {kSafetyCarTyres | kSafetyCarBody | kSafetyCarSteeringWheel | kSafetyCarDriver, false, false, false, false, true},
        {kSafetyCarDriver | kSafetyCarHelmet, true, true, true, false, false},
        {0, true, true, true, true, true},
    };
    // The same looks object runs through all rows, so order matters: the fifth row must bring back
    // the tyres, body and steering wheel that the fourth hid, and the final 0 must restore the
    // riders.
    for (const Case& c : cases) {
        looks.place(carAt(0.0f, 0.0f), c.hidden);
        EXPECT_EQ(looks.isPartShown("tyres"), c.tyres) << c.hidden;
        EXPECT_EQ(looks.isPartShown("wheels"), c.tyres) << c.hidden;
        EXPECT_EQ(looks.isPartShown("main_body"), c.body) << c.hidden;
        EXPECT_EQ(looks.isPartShown("steering_wheel"), c.steeringWheel) << c.hidden;
        EXPECT_TRUE(carModel.isPartVisible(carModel.findPart("boot"))) << "no part the animations name";
        for (const char* wheel : {"tyres_fl", "tyres_fr", "tyres_br", "tyres_bl", "wheels_fl", "wheels_bl"})
            EXPECT_EQ(carModel.isPartVisible(carModel.findPart(wheel)), c.tyres) << wheel << " " << c.hidden;
        // The riders are separate objects, so they are hidden through their own model's render
        // mask, not through part visibility on the car.
        EXPECT_EQ(spawner.made[0]->model.getRenderMask() != qevo::QE_RN_HIDDEN_MASK, c.driver) << c.hidden;
        EXPECT_EQ(spawner.made[1]->model.getRenderMask() != qevo::QE_RN_HIDDEN_MASK, c.helmet) << c.hidden;
    }
}
