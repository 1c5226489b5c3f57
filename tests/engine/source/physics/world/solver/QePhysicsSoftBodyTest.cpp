// Soft-body contact callbacks through whole steps: recent callback groups, impulse caps, depth
// deltas shared by two callback bodies, the 80-contact bound, and repeatable results with the
// passes on worker threads.
#include "physics/world/solver/QePhysicsSoftBody.h"

#include "engine/source/physics/world/shapes/QePhysicsTestMath.h"
#include "engine/source/physics/world/solver/QePhysicsStepScene.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/solver/QePhysicsJoint.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <vector>

using namespace qevo;
using qetest::StepScene;

namespace {

const QeVector4 UP = {0.0f, 1.0f, 0.0f, 0.0f};

// What one callback body does: the cap it asks for and the depth change of each contact.
struct Softness {
    // The defaults change nothing: no effective cap and no depth change.
    float cap = FLT_MAX;
    float delta = 0.0f;
    std::vector<bool> oneBody; // what the depth callback was given, in order
};

// The user word is the Softness that makeSoft stored with the body, so one function serves all
// soft bodies with different settings.
float capOf(QePhysicsBody*, QePhysicsContact*, float, void* word)
{
    return static_cast<Softness*>(word)->cap;
}

bool depthOf(QePhysicsBody*, QePhysicsContact* const* contacts, uint32_t count, float, int, float* deltas, void* word)
{
    Softness* s = static_cast<Softness*>(word);
    // Cleared on each call, so after several steps the list describes only the latest one.
    s->oneBody.clear();
    for (uint32_t i = 0; i < count; ++i) {
        // deltas runs parallel to contacts: entry i changes the depth of contact i.
        deltas[i] = s->delta;
        s->oneBody.push_back(contacts[i]->isOneBody());
    }
    return true;
}

// Both callbacks share the one user word. The record keeps the bare pointer, so the Softness has
// to stay alive for as long as the scene is stepped.
void makeSoft(QePhysicsBody* body, Softness* softness)
{
    QePhysicsRigidBody* r = body->record();
    r->contactCapCallback = capOf;
    r->contactDepthCallback = depthOf;
    r->contactCallbackWord = softness;
}

QePhysicsBodyDesc weightless(const QeVector4& v = QeVector4{0, 0, 0, 0})
{
    QePhysicsBodyDesc desc;
    desc.gravityFactor = 0.0f;
    desc.linearVelocity = v;
    return desc;
}

// Depth and impulse hold the last report only, while count adds up, so a test checks for a count
// of 1 before trusting the values.
struct ContactSeen {
    float depth = 0.0f;
    float impulse = 0.0f;
    int count = 0;
};

void seeContact(const QePhysicsContactReport* report, float, int, void* word)
{
    ContactSeen* seen = static_cast<ContactSeen*>(word);
    seen->depth = report->depth;
    seen->impulse = report->impulse;
    ++seen->count;
}

// A contact of a with b (null: the floor) half way between them.
void touch(StepScene& scene, QePhysicsBody* a, QePhysicsBody* b, float depth)
{
    QeVector4 p = StepScene::position(a);
    if (b == nullptr) {
        // The floor contact lies 0.5 m below the centre, with the normal pointing up at the body.
        scene.contact(a, nullptr, QeVector4{p.x, p.y - 0.5f, p.z, 1}, UP, depth);
        return;
    }
    QeVector4 q = StepScene::position(b);
    // The normal points from b to a. For a at x = 0 and b at x = 3 it is (-1, 0, 0) and the
    // contact lies at x = 1.5. The two centres must differ, or the scaling divides by zero.
    QeVector4 n = qeVec4Subtract(p, q);
    n = qeVec4Scale(n, 1.0f / qeVec3Length(n));
    scene.contact(a, b, qeVec4Scale(qeVec4Add(p, q), 0.5f).toPoint(), n, depth);
}

} // namespace

TEST(QePhysicsSoftBody, CallbackGroupsLiveTenSteps)
{
    struct Case {
        const char* what;
        bool secondSoft;
        bool metAgain;
        int steps;  // after the first
        int groupBodies;
    };
    // The group is renewed by a meeting and otherwise ages with each step: after the first step it
    // has 10 to go, nine more leave it in place and the tenth removes it.
    const Case cases[] = {
        {"one callback body makes no group", false, true, 0, 0},
        {"two make a group of 2", true, false, 0, 2},
        {"still there nine steps later", true, false, 9, 2},
        {"gone ten steps later", true, false, 10, 0},
        {"kept while they meet", true, true, 10, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepScene scene;
        Softness softA, softB;
        QePhysicsBody* a = scene.box(0, 2, 0, weightless());
        QePhysicsBody* b = scene.box(3, 2, 0, weightless());
        makeSoft(a, &softA);
        if (c.secondSoft)
            makeSoft(b, &softB);
        for (int i = 0; i <= c.steps; ++i) {
            // Unless the case says they meet again, the contact exists in the first step only, and
            // the later steps just let the group age.
            if (i == 0 || c.metAgain)
                touch(scene, a, b, 0.0f);
            scene.step();
        }
        const QePhysicsCallbackGroup& group = scene.core()->callbackGroups[0];
        EXPECT_EQ(group.bodyCount, c.groupBodies);
        // Lifetime and order are checked only right after the first step, before the lifetime has
        // begun to run down.
        if (c.groupBodies != 0 && c.steps == 0) {
            EXPECT_EQ(group.lifetime, 10);
            EXPECT_EQ(group.bodies[0], a->record());
            EXPECT_EQ(group.bodies[1], b->record());
        }
    }
}

TEST(QePhysicsSoftBody, CapCallbacks)
{
    struct Case {
        float cap;
        bool carries;
    };
    const Case cases[] = {{FLT_MAX, true}, {0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        StepScene scene;
        Softness soft;
        soft.cap = c.cap;
        // The box moves down at 2 m/s with its bottom at the floor, so an uncapped contact has to
        // take away all of that speed and a cap of 0 none of it.
        QePhysicsBody* a = scene.box(0, 0.5f, 0, weightless(QeVector4{0, -2, 0, 0}));
        scene.useMaterial(a);
        makeSoft(a, &soft);
        ContactSeen seen;
        a->firstGeometry()->setContactCallback(seeContact, &seen);
        touch(scene, a, nullptr, 0.0f);
        scene.step();
        ASSERT_EQ(seen.count, 1);
        if (c.carries) {
            EXPECT_GT(seen.impulse, 1.0f);
            EXPECT_NEAR(StepScene::velocity(a).y, 0.0f, 0.05f);
        } else {
            EXPECT_EQ(seen.impulse, 0.0f);
            EXPECT_NEAR(StepScene::velocity(a).y, -2.0f, 1e-4f) << "a contact capped at 0 stops nothing";
        }
    }
}

TEST(QePhysicsSoftBody, DepthDeltas)
{
    enum Other { SOFT_BODY, PLAIN_BODY, WORLD };
    struct Case {
        const char* what;
        Other other;
        float deltaA, deltaB;
        float depth, expected;
    };
    // Between two callback bodies both deltas count once and the result stops at 0: 0.1 - 0.03 -
    // 0.05 = 0.02, but 0.1 - 0.2 becomes 0. With a plain body or the world there is no such floor,
    // so 0.1 - 0.15 stays at -0.05.
    const Case cases[] = {
        {"two callback bodies: the sum once", SOFT_BODY, -0.03f, -0.05f, 0.1f, 0.02f},
        {"two callback bodies: never below 0", SOFT_BODY, -0.1f, -0.1f, 0.1f, 0.0f},
        {"a plain body: added as it is", PLAIN_BODY, -0.15f, 0.0f, 0.1f, -0.05f},
        {"the world: added as it is", WORLD, -0.15f, 0.0f, 0.1f, -0.05f},
        {"a growing depth", SOFT_BODY, 0.01f, 0.02f, 0.1f, 0.13f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepScene scene;
        Softness softA, softB;
        softA.delta = c.deltaA;
        softB.delta = c.deltaB;
        QePhysicsBody* a = scene.box(0, 3, 0, weightless());
        QePhysicsBody* b = c.other == WORLD ? nullptr : scene.box(3, 3, 0, weightless());
        makeSoft(a, &softA);
        // Only a second callback body uses deltaB; in the other cases softB is not attached to
        // anything.
        if (c.other == SOFT_BODY)
            makeSoft(b, &softB);
        ContactSeen seen;
        a->firstGeometry()->setContactCallback(seeContact, &seen);
        touch(scene, a, b, c.depth);
        scene.step();
        ASSERT_EQ(seen.count, 1);
        EXPECT_NEAR(seen.depth, c.expected, 1e-6f);
    }
}

TEST(QePhysicsSoftBody, TheDepthCallbackSeesTheFirstEightyContacts)
{
    StepScene scene;
    Softness soft;
    QePhysicsBody* a = scene.box(0, 0.5f, 0, weightless());
    QePhysicsBody* b = scene.box(3, 0.5f, 0, weightless());
    makeSoft(a, &soft);
    // 50 floor contacts and 40 with b make 90, ten more than the callback is given.
    for (int i = 0; i < 50; ++i)
        touch(scene, a, nullptr, 0.0f);
    for (int i = 0; i < 40; ++i)
        touch(scene, a, b, 0.0f);
    scene.step();
    // The 80 consist of the 50 one-body contacts followed by the first 30 with b, which is why the
    // flag must flip exactly at index 50.
    ASSERT_EQ(soft.oneBody.size(), 80u);
    for (size_t i = 0; i < soft.oneBody.size(); ++i)
        EXPECT_EQ(soft.oneBody[i], i < 50) << i;
}

namespace {

// The scene's setup hook receives only the world description, so the worker set reaches it through
// this variable. It has to be set before a scene with threads is built.
QeWorkerSet* softBodyWorkers = nullptr;

void useSoftBodyWorkers(QePhysicsWorldDesc& desc)
{
    desc.solver.softBodyWorkerSet = softBodyWorkers;
}

// Final centre-of-mass frames of a scene with joints and soft contacts.
std::vector<QeMatrix4> runSoftScene(uint32_t threads)
{
    StepScene scene(threads, threads > 0 ? useSoftBodyWorkers : nullptr);
    Softness soft[3];
    std::vector<QePhysicsBody*> bodies;
    for (int i = 0; i < 3; ++i) {
        // Each body gets its own values, caps 2, 3, 4 and deltas -0.002, -0.004, -0.006, so mixing
        // up bodies would show in the final frames.
        soft[i].cap = 2.0f + float(i);
        soft[i].delta = -0.002f * float(i + 1);
        QePhysicsBody* box = scene.box(float(i) * 1.2f, 0.45f, 0);
        makeSoft(box, &soft[i]);
        bodies.push_back(box);
    }
    QePhysicsBody* previous = nullptr;
    for (int i = 0; i < 4; ++i) {
        QePhysicsBody* link = scene.box(10, 9.5f - float(i), 0);
        QePhysicsJointDesc desc;
        desc.bodyA = link;
        desc.other = previous;
        desc.linearFrame.row[3] = qetest::P(10, 10.0f - float(i), 0);
        // The first link hangs from the world by a cone joint and the rest by plain ball joints,
        // so the scene mixes two kinds of joint rows with the soft contacts.
        desc.rotationType = i == 0 ? 2 : 0;
        desc.rotationLimitAngle = 0.3f;
        scene.world->createJoint(desc);
        bodies.push_back(link);
        previous = link;
    }
    bodies.back()->setLinearVelocity(qetest::D(2, 0, 1));
    for (int step = 0; step < 90; ++step) {
        // The contacts are supplied again for each step and in the same order, so two runs get
        // identical input and any difference comes from the solver.
        for (int i = 0; i < 3; ++i)
            scene.floorContact(bodies[size_t(i)]);
        touch(scene, bodies[0], bodies[1], 0.01f);
        touch(scene, bodies[1], bodies[2], 0.01f);
        scene.step();
    }
    std::vector<QeMatrix4> frames;
    for (QePhysicsBody* body : bodies)
        frames.push_back(body->record()->centreOfMassFrame);
    return frames;
}

} // namespace

TEST(QePhysicsSoftBody, RepeatsExactlyForAWorkerCount)
{
    qetest::QeTestHeap heap("soft body workers", 4u << 20);
    qetest::RunningWorkers workers(heap, 2);
    softBodyWorkers = &workers.set;
    // Runs are compared only with runs of the same thread count; 0 and 3 threads are not required
    // to agree with each other.
    for (uint32_t threads : {0u, 3u}) {
        SCOPED_TRACE(threads);
        std::vector<QeMatrix4> first = runSoftScene(threads);
        std::vector<QeMatrix4> second = runSoftScene(threads);
        ASSERT_EQ(first.size(), second.size());
        // The comparison is bit for bit, so a difference in the last digit fails. Two equal NaN
        // patterns would pass it, hence the check for finite positions that follows.
        EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(QeMatrix4)), 0);
        for (const QeMatrix4& m : first)
            EXPECT_TRUE(std::isfinite(m.row[3].x) && std::isfinite(m.row[3].y));
    }
    // The workers are local to this test, so the pointer must not outlive them.
    softBodyWorkers = nullptr;
}
