// Ground scenes and the physics soak: car-sized boxes, the depth of a body below the ground the
// ray casts see, and the soak on the track piece (12 car boxes driven at up to 100 m/s along the
// ground and 50 m/s up, crashing into 5 cm walls, 0.2 m spheres fired at 100 m/s; then an
// undriven stretch whose total energy must not rise). Every draw comes from one seeded generator.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "engine/source/physics/world/ground/QePhysicsTestTerrain.h"
#include "engine/source/physics/world/solver/QePhysicsStepScene.h"
#include "physics/world/ground/QeGroundRegistry.h"
#include "physics/world/ground/QePhysicsQuadTree.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qetest {

static constexpr float CAR_MARGIN = 0.02f;
static const qevo::QeVector4 CAR_HALF = {0.9f, 0.6f, 2.0f, 0.0f}; // with the margin

// Every ground of the terrain, and every slot of its quad trees, takes the scene's material.
inline void useSceneMaterial(TestTerrain& terrain, qevo::QePhysicsMaterial* material)
{
    for (qevo::QePhysicsGeom* g : terrain.grounds) {
        g->geometry->material = material;
        if (g->geometry->kind == qevo::QE_PHYSICS_QUAD_TREE)
            for (qevo::QePhysicsMaterial*& slot : static_cast<qevo::VCQuadTree*>(g->geometry)->slotMaterials)
                slot = material;
    }
}

// The ground's height under (x, z) through the process-wide grid; -1e9 where there is none.
inline float groundHeight(float x, float z)
{
    qevo::QePhysicsRayHit hit;
    if (!qevo::QePhysicsWorld::rayCastStatic(qevo::QeVector4{x, 1000.0f, z, 1}, qevo::QeVector4{x, -1000.0f, z, 1},
                                             &hit))
        return -1e9f;
    return hit.point.y;
}

// How far the body's own shape (a box's core rounded by its margin, a sphere) reaches into the
// ground, measured along the normal of the ground under its deepest points, as a contact's depth
// is: for each core corner (a sphere: its centre) the ground straight under it, and the depth of
// the shape's support point towards that ground; 0 when none is below. `overEdge`, when given,
// tells whether a corner reaches past the ground's edge (nothing under it).
inline float depthBelowGround(const qevo::QePhysicsBody* body, bool* overEdge = nullptr)
{
    qevo::QePhysicsGeometry* g = body->firstGeometry()->geometry;
    qevo::QeMatrix4 m;
    body->getWorldMatrix(&m);
    float deepest = 0.0f;
    // A body beside the ground's edge is not in it, though a corner may reach over the edge.
    if (groundHeight(m.row[3].x, m.row[3].z) < -1e8f)
        return 0.0f;
    // `p` a point of the core, `radius` how far the shape reaches beyond it.
    auto probe = [&](const qevo::QeVector4& p, float radius) {
        qevo::QePhysicsRayHit hit;
        if (!qevo::QePhysicsWorld::rayCastStatic(qevo::QeVector4{p.x, 1000.0f, p.z, 1},
                                                 qevo::QeVector4{p.x, -1000.0f, p.z, 1}, &hit)) {
            if (overEdge != nullptr)
                *overEdge = true;
            return;
        }
        qevo::QeVector4 n = hit.normal;
        float length = qevo::qeVec3Length(n);
        if (!(length > 0.0f))
            return;
        n = qevo::qeVec4Scale(n, n.y < 0.0f ? -1.0f / length : 1.0f / length);
        deepest = qevo::qeMaxFloat(deepest, qevo::qeVec3Dot(qevo::qeVec4Subtract(hit.point, p), n) + radius);
    };
    if (g->kind == qevo::QE_PHYSICS_SPHERE) {
        probe(m.row[3], static_cast<qevo::QePhysicsGeomSphere*>(g)->radius + g->margin);
        return deepest;
    }
    const qevo::QeVector4& h = static_cast<qevo::QePhysicsGeomBox*>(g)->halfExtents;
    for (int i = 0; i < 8; ++i) {
        float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f, sz = (i & 4) ? 1.0f : -1.0f;
        probe(qevo::qeMatrixTransformPoint(m, qevo::QeVector4{sx * h.x, sy * h.y, sz * h.z, 1.0f}), g->margin);
    }
    return deepest;
}

inline qevo::QePhysicsBody* dynamicShape(StepScene& scene, qevo::QePhysicsGeom* shape, const qevo::QeMatrix4& at)
{
    qevo::QePhysicsBodyDesc desc;
    desc.geometries[0] = shape;
    desc.geometryCount = 1;
    desc.worldMatrix = at;
    qevo::QePhysicsBody* body = scene.world->createRigidBody(desc);
    EXPECT_NE(body, nullptr);
    if (body != nullptr)
        scene.useMaterial(body);
    return body;
}

// A fixed object holding one box of the scene's material, without margin, placed by `at`.
inline qevo::QePhysicsFixedObject* fixedBox(StepScene& scene, const qevo::QeVector4& halfExtents,
                                            const qevo::QeMatrix4& at)
{
    qevo::QePhysicsBoxDesc shape;
    shape.halfExtents = halfExtents;
    shape.geom.margin = 0.0f;
    qevo::QePhysicsFixedObjectDesc desc;
    desc.geometries[0] = scene.world->createBox(shape);
    desc.geometries[0]->geometry->material = &scene.material;
    desc.geometryCount = 1;
    desc.useWorldMatrix = 1;
    desc.worldMatrix = at;
    return scene.world->createFixedObject(desc);
}

// A 1200 kg box of 1.8 x 1.2 x 4 m.
inline qevo::QePhysicsBody* carBox(StepScene& scene, float x, float y, float z)
{
    qevo::QePhysicsBoxDesc shape;
    shape.halfExtents = qevo::QeVector4{CAR_HALF.x - CAR_MARGIN, CAR_HALF.y - CAR_MARGIN, CAR_HALF.z - CAR_MARGIN, 0};
    shape.geom.margin = CAR_MARGIN;
    shape.geom.massIsDensity = 0;
    shape.geom.massOrDensity = 1200.0f;
    return dynamicShape(scene, scene.world->createBox(shape), translation(x, y, z));
}

struct SoakFigures {
    bool sawNaN = false;
    float deepestCar = 0.0f;      // m into the ground
    float deepestSphere = 0.0f;
    uint32_t throughWalls = 0;
    float energyRise = 0.0f;      // largest rise over the undriven start, relative
    uint32_t steps = 0;
};

// The collision values the physics module gives the game's world (the solver's are the scene's).
inline void moduleCollisionDesc(qevo::QePhysicsWorldDesc& desc)
{
    desc.collision.maxContactsPerPair = 40;
    desc.collision.querySlotsPerWorker = 200;
    desc.collision.trianglesPerCache = 500;
    desc.collision.cachesPerWorker = 10;
}

// The soak on the track piece: a banked quarter curve about the origin, road between radii 14
// and 24 m, walls 5 cm thick and 1 m tall standing on both edges. The world is described as the
// physics module describes the game's.
class GroundSoak {
public:
    explicit GroundSoak(uint32_t threads) : scene(threads, moduleCollisionDesc)
    {
        qetool::GroundSource source;
        std::string error;
        EXPECT_TRUE(qetool::parseGroundSource(readFile(sourcePath("data/physics/ground/track_piece.txt")), &source,
                                              &error))
            << error;
        // One chunk: tiles cut by triangle centroids overlap at their borders, which a grid of
        // one ground per sub-cell cannot name twice.
        source.tileSize = 0.0f;
        EXPECT_TRUE(terrain.build(*scene.world, source, false, 0.0f, &error)) << error;
        useSceneMaterial(terrain, &scene.material);
        EXPECT_EQ(terrain.registerIn(qevo::QeGroundRegistry::instance(), pool, 3), qevo::QE_OK);
        for (float radius : {INNER, OUTER})
            for (int i = 0; i < SEGMENTS; ++i)
                wall(radius, i);
        random.seed(20261215);
        for (int i = 0; i < 12; ++i)
            cars.push_back(carBox(scene, 0, 100.0f + 10.0f * float(i), 0)); // placed on the road below
        for (int i = 0; i < 4; ++i) {
            qevo::QePhysicsSphereDesc shape;
            shape.radius = 0.2f - CAR_MARGIN;
            shape.geom.margin = CAR_MARGIN;
            shape.geom.massIsDensity = 0;
            shape.geom.massOrDensity = 5.0f;
            spheres.push_back(dynamicShape(scene, scene.world->createSphere(shape), translation(0, 30, 0)));
        }
        for (size_t i = 0; i < cars.size(); ++i)
            placeCar(i);
        for (size_t i = 0; i < spheres.size(); ++i)
            fire(i);
    }
    ~GroundSoak() { qevo::QeGroundRegistry::instance().clear(); }

    // `driven` steps of driving, then `undriven` steps left alone.
    SoakFigures run(int driven, int undriven)
    {
        SoakFigures f;
        float startEnergy = 0.0f;
        std::vector<uint8_t> offPiece(cars.size() + spheres.size(), 0);
        for (int step = 0; step < driven + undriven; ++step) {
            bool driving = step < driven;
            if (driving)
                drive(step);
            std::vector<qevo::QeVector4> before = centres();
            scene.step();
            ++f.steps;
            std::vector<qevo::QeVector4> after = centres();
            for (size_t i = 0; i < after.size(); ++i) {
                const qevo::QeVector4& p = after[i];
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                    f.sawNaN = true;
                    return f;
                }
                // A body that fell past the piece's edge is under it without having gone through
                // it, and a corner that hung past the edge below the road's level comes back in
                // under the road (the piece has no side faces); such a body counts again once it
                // is wholly above the ground.
                float surface = groundHeight(p.x, p.z);
                bool overEdge = false;
                float depth = depthBelowGround(body(i), &overEdge);
                if (surface < -1e8f || overEdge)
                    offPiece[i] = 1;
                else if (p.y > surface && depth <= 0.0f)
                    offPiece[i] = 0;
                if (offPiece[i] != 0)
                    depth = 0.0f;
                if (depth > 0.05f && verbose)
                    std::printf("soak step %d body %zu at %.2f %.2f %.2f: %.4f m deep\n", step, i, p.x, p.y, p.z, depth);
                float& deepest = i < cars.size() ? f.deepestCar : f.deepestSphere;
                deepest = qevo::qeMaxFloat(deepest, depth);
                if (i < cars.size() && crossedWall(before[i], p)) {
                    ++f.throughWalls;
                    if (verbose)
                        std::printf("soak step %d car %zu through a wall: %.2f %.2f %.2f to %.2f %.2f %.2f\n", step, i,
                                    before[i].x, before[i].y, before[i].z, p.x, p.y, p.z);
                }
            }
            if (step == driven)
                startEnergy = energy();
            if (!driving && step > driven)
                f.energyRise = qevo::qeMaxFloat(f.energyRise, (energy() - startEnergy) / std::fabs(startEnergy));
        }
        return f;
    }

    bool verbose = false; // each step a body is deeper than 5 cm, to stdout

    static constexpr float INNER = 14.0f, OUTER = 24.0f, WALL_HEIGHT = 1.0f;
    static constexpr int SEGMENTS = 12;

private:
    qevo::QePhysicsBody* body(size_t i) const { return i < cars.size() ? cars[i] : spheres[i - cars.size()]; }

    std::vector<qevo::QeVector4> centres() const
    {
        std::vector<qevo::QeVector4> out;
        for (size_t i = 0; i < cars.size() + spheres.size(); ++i)
            out.push_back(StepScene::position(body(i)));
        return out;
    }

    // Track height at radius and angle: the piece rises 0.5 m over the quarter and 0.3 m across
    // each verge, 0.9 m across the road (a banked curve).
    void wall(float radius, int segment)
    {
        float a0 = 1.5707964f * float(segment) / SEGMENTS, a1 = 1.5707964f * float(segment + 1) / SEGMENTS;
        float mid = 0.5f * (a0 + a1);
        float length = radius * (a1 - a0) + 0.1f;
        float x = radius * std::cos(mid), z = radius * std::sin(mid);
        float base = groundHeight(x, z);
        if (base < -1e8f)
            base = groundHeight(x * (radius - 0.5f) / radius, z * (radius - 0.5f) / radius);
        // X across the road (radial), Z along it.
        qevo::QeMatrix4 m = translation(x, base, z);
        m.row[0] = qevo::QeVector4{std::cos(mid), 0, std::sin(mid), 0};
        m.row[2] = qevo::QeVector4{-std::sin(mid), 0, std::cos(mid), 0};
        EXPECT_NE(fixedBox(scene, qevo::QeVector4{0.025f, WALL_HEIGHT, 0.5f * length, 0}, m), nullptr);
        walls.push_back({radius, a0, a1, base + WALL_HEIGHT});
    }

    // A car at a random place on the road clear of the others, facing along it, its lowest
    // corner just above the ground.
    void placeCar(size_t i)
    {
        qevo::QeMatrix4 m;
        bool clear = false;
        for (int attempt = 0; attempt < 40 && !clear; ++attempt) {
            float a = random.rangeFloat(0.15f, 1.42f), r = random.rangeFloat(INNER + 2.0f, OUTER - 2.0f);
            m = translation(r * std::cos(a), 0.0f, r * std::sin(a));
            m.row[0] = qevo::QeVector4{std::cos(a), 0, std::sin(a), 0};
            m.row[2] = qevo::QeVector4{-std::sin(a), 0, std::cos(a), 0};
            clear = true;
            for (size_t k = 0; k < cars.size() && clear; ++k) {
                qevo::QeVector4 o = StepScene::position(cars[k]);
                float dx = o.x - m.row[3].x, dz = o.z - m.row[3].z;
                clear = k == i || dx * dx + dz * dz > 25.0f;
            }
        }
        float lowest = -1e9f;
        for (int c = 0; c < 4; ++c) {
            qevo::QeVector4 corner = qevo::qeMatrixTransformPoint(
                m, qevo::QeVector4{(c & 1) ? CAR_HALF.x : -CAR_HALF.x, 0, (c & 2) ? CAR_HALF.z : -CAR_HALF.z, 1});
            lowest = qevo::qeMaxFloat(lowest, groundHeight(corner.x, corner.z));
        }
        // No room on the road: dropped from high above, as a car landing from a jump.
        m.row[3].y = lowest + CAR_HALF.y + (clear ? 0.05f : 25.0f);
        cars[i]->setWorldMatrix(m, true);
        cars[i]->setPreviousWorldMatrix(m);
        cars[i]->setLinearVelocity(qevo::QeVector4{0, 0, 0, 0});
        cars[i]->setAngularVelocity(qevo::QeVector4{0, 0, 0, 0});
        cars[i]->updateBroadPhase();
    }

    // A sphere from 10 m above a random point of the road, at 100 m/s towards another.
    void fire(size_t i)
    {
        float a = random.rangeFloat(0.0f, 1.57f), r = random.rangeFloat(INNER + 1, OUTER - 1);
        float b = random.rangeFloat(0.0f, 1.57f), s = random.rangeFloat(INNER + 1, OUTER - 1);
        qevo::QeVector4 from = {r * std::cos(a), 10.0f, r * std::sin(a), 1};
        qevo::QeVector4 to = {s * std::cos(b), groundHeight(s * std::cos(b), s * std::sin(b)), s * std::sin(b), 1};
        qevo::QeVector4 v = qevo::qeVec4Subtract(to, from);
        v = qevo::qeVec4Scale(v, 100.0f / qevo::qeVec3Length(v));
        qevo::QeMatrix4 m = translation(from.x, from.y, from.z);
        spheres[i]->setWorldMatrix(m, true);
        spheres[i]->setPreviousWorldMatrix(m);
        spheres[i]->setLinearVelocity(qevo::QeVector4{v.x, v.y, v.z, 0});
        spheres[i]->updateBroadPhase();
    }

    // Cars follow the curve at their own speed (up to 100 m/s), now and then jump (up to
    // 50 m/s), and start again on the road when they leave it; spheres are fired every second.
    void drive(int step)
    {
        for (size_t i = 0; i < cars.size(); ++i) {
            qevo::QeVector4 p = StepScene::position(cars[i]);
            float r = std::sqrt(p.x * p.x + p.z * p.z), a = std::atan2(p.z, p.x);
            // Off the piece counts as off the road: a car that fell past its edge would
            // otherwise be driven back in under the ground, which is no ground contact at all.
            if (p.y < -20.0f || p.y > 200.0f || r < INNER - 3.0f || r > OUTER + 3.0f || a < -0.1f || a > 1.67f ||
                groundHeight(p.x, p.z) < -1e8f) {
                placeCar(i);
                continue;
            }
            if ((step + int(i) * 7) % 90 != 0)
                continue;
            float speed = random.rangeFloat(0.0f, 100.0f);
            qevo::QeVector4 v = StepScene::velocity(cars[i]);
            // Along the curve, a little across it so cars meet the walls and each other.
            float along = random.rangeFloat(-1.0f, 1.0f) < 0.0f ? -1.0f : 1.0f;
            float across = random.rangeFloat(-0.3f, 0.3f);
            float vx = speed * (-std::sin(a) * along + std::cos(a) * across);
            float vz = speed * (std::cos(a) * along + std::sin(a) * across);
            float vy = random.rangeFloat(0.0f, 1.0f) < 0.2f ? random.rangeFloat(5.0f, 50.0f) : v.y;
            cars[i]->setLinearVelocity(qevo::QeVector4{vx, vy, vz, 0});
            cars[i]->setActive(true);
        }
        if (step % 60 == 0)
            for (size_t i = 0; i < spheres.size(); ++i)
                fire(i);
    }

    // A car centre that went from one side of a wall to the other below its top.
    bool crossedWall(const qevo::QeVector4& from, const qevo::QeVector4& to) const
    {
        for (const Wall& w : walls) {
            float r0 = std::sqrt(from.x * from.x + from.z * from.z), r1 = std::sqrt(to.x * to.x + to.z * to.z);
            float a = std::atan2(to.z, to.x);
            if ((r0 - w.radius) * (r1 - w.radius) < 0.0f && a >= w.a0 && a <= w.a1 && to.y < w.top &&
                from.y < w.top)
                return true;
        }
        return false;
    }

    // Kinetic (linear and angular) plus potential energy above y = 0, J.
    float energy() const
    {
        float total = 0.0f;
        for (size_t i = 0; i < cars.size() + spheres.size(); ++i) {
            const qevo::QePhysicsBody* b = body(i);
            float m = b->getMass();
            qevo::QeVector4 v = StepScene::velocity(b), w, p = StepScene::position(b);
            b->getAngularVelocity(&w);
            qevo::QeMatrix4 inertia;
            b->getWorldInertia(&inertia);
            qevo::QeVector4 iw = qevo::qeMatrixTransformVector(inertia, w);
            total += 0.5f * m * qevo::qeVec3Dot(v, v) + 0.5f * qevo::qeVec3Dot(w, iw) + m * 9.81f * p.y;
        }
        return total;
    }

    struct Wall {
        float radius, a0, a1, top;
    };

    StepScene scene;
    QeTestPool pool;
    TestTerrain terrain;
    std::vector<qevo::QePhysicsBody*> cars;
    std::vector<qevo::QePhysicsBody*> spheres;
    std::vector<Wall> walls;
    qevo::QeRandom random;
};

} // namespace qetest
