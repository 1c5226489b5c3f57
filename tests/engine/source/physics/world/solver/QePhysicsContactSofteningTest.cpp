// A geometry's softening callback: called before the solve for each of its generated contacts,
// with the contact's bodies and normal; the stiffness it leaves lets a resting box sink by its
// weight over the stiffness of its four corner contacts, while a callback that leaves the
// contact rigid changes nothing.
#include "engine/source/physics/world/solver/QePhysicsStepScene.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsReports.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using namespace qevo;
using qetest::StepScene;

namespace {

struct Softener {
    float softness = FLT_MAX; // what the callback leaves
    int calls = 0;
    bool sawOwnBody = true, sawUpwardNormal = true;
    QePhysicsBody* own = nullptr;

    static void soften(QePhysicsContactSoftening* contact, void* self)
    {
        Softener& s = *static_cast<Softener*>(self);
        ++s.calls;
        s.sawOwnBody = s.sawOwnBody && contact->bodyA == s.own && contact->bodyB == nullptr;
        s.sawUpwardNormal = s.sawUpwardNormal && contact->normal.y > 0.99f;
        contact->softness = std::fmin(contact->softness, s.softness);
        contact->flag = 7;
    }
};

// The rest height of a 1 kg box (half size 0.5) dropped onto a fixed floor whose top is y = 0,
// its geometry softened by `softener` (none: no callback).
float restHeight(Softener* softener)
{
    StepScene scene(0);
    QePhysicsBoxDesc floorShape;
    floorShape.halfExtents = QeVector4{10.0f, 0.5f, 10.0f, 0.0f};
    QePhysicsFixedObjectDesc floor;
    floor.geometries[0] = scene.world->createBox(floorShape);
    floor.geometries[0]->geometry->material = &scene.material;
    floor.geometryCount = 1;
    floor.worldMatrix = qetest::translation(0, -0.5f, 0);
    EXPECT_NE(scene.world->createFixedObject(floor), nullptr);
    QePhysicsBody* box = scene.box(0.0f, 0.55f, 0.0f);
    scene.useMaterial(box);
    if (softener != nullptr) {
        softener->own = box;
        box->firstGeometry()->setSoftenCallback(&Softener::soften, softener);
    }
    for (int step = 0; step < 240; ++step)
        scene.step();
    return StepScene::position(box).y;
}

} // namespace

TEST(QePhysicsContactSoftening, ASoftenedBoxSinksByItsWeightOverItsContactsStiffness)
{
    const float rigid = restHeight(nullptr);
    EXPECT_NEAR(rigid, 0.5f, 0.03f);

    Softener keepsRigid;
    EXPECT_FLOAT_EQ(restHeight(&keepsRigid), rigid) << "a callback that leaves FLT_MAX changes nothing";
    EXPECT_GT(keepsRigid.calls, 0);

    // 9.81 N over four corner contacts of 196.2 N/m each: 1.25 cm deeper than the rigid box.
    Softener soft;
    soft.softness = 9.81f / 0.05f;
    const float sunk = restHeight(&soft);
    EXPECT_NEAR(rigid - sunk, 0.0125f, 0.004f);
    EXPECT_GT(soft.calls, 0);
    EXPECT_TRUE(soft.sawOwnBody) << "body A is the softened geometry's, B none against the floor";
    EXPECT_TRUE(soft.sawUpwardNormal) << "the normal points from the floor towards the box";
}
