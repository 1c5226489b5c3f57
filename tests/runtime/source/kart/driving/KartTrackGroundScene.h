// A project track's ground (built by the track and ground builders, cast through the static
// ground grid) in a body world with the project's materials, and a kart race over it: the scene
// the ground-contact and driving tests stand karts in.
#pragma once
#include "builder/GroundBuilder.h"
#include "builder/TrackGround.h"
#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/source/physics/world/ground/QePhysicsTestTerrain.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "physics/world/ground/QeGroundRegistry.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"
#include "runtime/source/track_data/TrackSpaceTestTracks.h"
#include "support/QeTestSupport.h"
#include "support/QeTestXmlDocument.h"
#include "track_data/TrackSurfaceProperties.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace karttest {

using game::Kart;
using qevo::QeMatrix4;
using qevo::QeVector4;

inline QeMatrix4 placed(const QeVector4& p)
{
    QeMatrix4 m;
    qevo::qeMatrixIdentity(&m);
    m.row[3] = QeVector4{p.x, p.y, p.z, 1.0f};
    return m;
}

inline QeVector4 middleOf(const game::TrackVolume& v)
{
    const QeMatrix4& a = v.getStartTransform();
    const QeMatrix4& b = v.getEndTransform();
    return QeVector4{0.5f * (a.row[3].x + b.row[3].x), 0.5f * (a.row[3].y + b.row[3].y),
                     0.5f * (a.row[3].z + b.row[3].z), 1.0f};
}

// A project track's ground in a body world with the project's materials and their surface
// blocks, and one kart race over it (collision groups set by the kart module).
class TrackGroundScene : public karttest::KartTuningSet {
protected:
    void build(const char* trackName, const std::map<std::string, std::string>& replace = {})
    {
        build(buildDataTrack(trackName), replace);
    }
    // The same on a track built here (a generated test track).
    void build(std::unique_ptr<BuiltTrack> built, const std::map<std::string, std::string>& replace = {})
    {
        load({}, replace);
        track = std::move(built);
        uint32_t triangles = 0;
        const std::string text = qetool::writeTrackGround(track->space, &triangles);
        qetool::GroundSource source;
        std::string error;
        ASSERT_TRUE(qetool::parseGroundSource(text, &source, &error)) << error;
        materials = std::make_unique<qevo::QePhysicsMaterialList>(world->getCore()->materials, &pool, 8);
        ASSERT_TRUE(game::registerTrackSurfaceData(materials.get(), nullptr, 0));
        qetest::QeTestXmlDocument doc(qetest::readFile(qetest::sourceDir() + "/data/physics/materials.xml"));
        ASSERT_EQ(materials->read(doc.document), qevo::QE_OK);
        ASSERT_TRUE(terrain.build(*world.world, source, false, 0.0f, &error)) << error;
        ASSERT_EQ(terrain.registerIn(qevo::QeGroundRegistry::instance(), pool, 4), qevo::QE_OK);
        race = std::make_unique<KartRace>(world.world.get());
        race->services.trackSpace = &track->space;
    }
    void TearDown() override
    {
        for (Kart* kart : owned)
            kart->physics.destroy();
        race.reset();
        qevo::QeGroundRegistry::instance().clear();
        game::unregisterTrackSurfaceData();
        KartTuningSet::TearDown();
    }
    // A kart with its four wheels stored at the corners (wheel 2 `raise` higher), placed at `at`.
    Kart* kartAt(const QeVector4& at, game::Player* driver, float raise = 0.0f)
    {
        Kart* kart = race->join();
        owned.push_back(kart);
        skins.push_back(std::make_unique<game::KartSkinComponent>(race->pool, nullptr));
        game::KartSkinComponent& skin = *skins.back();
        const float corners[4][2] = {{-0.6f, 0.8f}, {0.6f, 0.8f}, {0.6f, -0.8f}, {-0.6f, -0.8f}};
        for (uint32_t w = 0; w < 4; ++w)
            skin.storeWheelPosition(w, QeVector4{corners[w][0], 0.3f + (w == 2 ? raise : 0.0f), corners[w][1], 0.0f});
        kart->skinComponent = &skin;
        kart->setPlayer(driver);
        kart->resetForRace(placed(at), true);
        return kart;
    }
    // The road's surface under the middle of main volume i.
    QeVector4 roadAt(uint32_t i)
    {
        const game::TrackVolumeList* main = track->space.findSpline(game::kTrackMain, 0);
        QeVector4 p = middleOf(*main->getVolume(i));
        qevo::QePhysicsRayHit hit;
        EXPECT_TRUE(qevo::QePhysicsWorld::rayCastStatic(QeVector4{p.x, p.y + 3, p.z, 1}, QeVector4{p.x, p.y - 3, p.z, 1},
                                                        &hit));
        return hit.point;
    }
    // A fixed box of the material, its top face centre at `top`, turned `tilt` radians about Z.
    qevo::QePhysicsGeom* fixedBox(const QeVector4& top, const char* material, float tilt = 0.0f,
                                  qevo::QeGameComponent* object = nullptr)
    {
        qevo::QePhysicsBoxDesc desc;
        desc.halfExtents = QeVector4{1.0f, 0.1f, 1.0f, 0.0f};
        desc.geom.margin = 0.0f;
        desc.geom.materialCode = qevo::qePhysicsReadMaterialCode(material);
        desc.geom.collisionGroup = 0;
        qevo::QePhysicsGeom* g = world->createBox(desc);
        g->owner = object;
        qevo::QePhysicsFixedObjectDesc fixed;
        fixed.geometries[0] = g;
        fixed.geometryCount = 1;
        fixed.useWorldMatrix = 1;
        QeMatrix4 m = placed(QeVector4{top.x, top.y - 0.1f, top.z, 1});
        m.row[0] = QeVector4{std::cos(tilt), std::sin(tilt), 0, 0};
        m.row[1] = QeVector4{-std::sin(tilt), std::cos(tilt), 0, 0};
        fixed.worldMatrix = m;
        EXPECT_NE(world->createFixedObject(fixed), nullptr);
        return g;
    }

    qetest::BodyWorld world;
    qetest::QeTestPool pool;
    std::unique_ptr<BuiltTrack> track;
    std::unique_ptr<qevo::QePhysicsMaterialList> materials;
    qetest::TestTerrain terrain;
    std::unique_ptr<KartRace> race;
    std::vector<std::unique_ptr<game::KartSkinComponent>> skins;
    std::vector<Kart*> owned;
    game::Player human{game::Player::eTypeProfile};
};

} // namespace karttest
