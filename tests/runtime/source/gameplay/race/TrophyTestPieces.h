// Test pieces of the Catch The Trophy mode: a trophy object (a spawnable and a trophy component
// under one hierarchy, with its world record) made by the spawner system's object maker, and
// flat driveable ground for the drops.
#pragma once
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/pickups/SpawnerComponents.h"
#include "gameplay/race/RaceSystemCatchTheTrophy.h"
#include "gameplay/race/TrophyComponent.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"

#include <memory>
#include <vector>

namespace racetest {

// Supplies trophy objects and ground without a real world. A TrophyPiece links a spawnable and a
// trophy under one root and wraps the root in a record; TrophyPieceMaker gives such records to the
// spawner system and finds the piece again by its record. FlatGround answers ray casts with the
// plane y = 0. A piece holds pointers into itself, so it has to stay at one address, which is why
// the maker keeps each one behind a pointer.
struct TrophyPiece {
    TrophyPiece(game::SpawnerSystem& spawners, game::RaceSystemCatchTheTrophy& rules)
    {
        static const uint8_t id[16] = {};
        trophy.system = &rules;
        children[0] = &spawnable;
        children[1] = &trophy;
        root.children = children;
        root.count = 2;
        spawnable.parent = &root;
        trophy.parent = &root;
        spawnable.system = &spawners;
        spawnable.type = game::kSpawnTrophy;
        record = std::make_unique<qevo::QeWorldObjectRecord>(id, nullptr, &root);
    }
    ~TrophyPiece()
    {
        // The root is declared first and so destroyed last, when its children are already gone; it
        // must not be left pointing at them.
        root.children = nullptr;
        root.count = 0;
    }
    qevo::QeGameComponentHierarchy root;
    game::SpawnableObjectComponent spawnable;
    game::TrophyComponent trophy;
    qevo::QeGameComponent* children[2] = {};
    std::unique_ptr<qevo::QeWorldObjectRecord> record;
};

struct TrophyPieceMaker final : game::SpawnableObjectMaker {
    TrophyPieceMaker(game::SpawnerSystem& spawnerSystem, game::RaceSystemCatchTheTrophy& trophySystem)
        : spawners(spawnerSystem), rules(trophySystem)
    {
    }
    // The name is ignored: every request makes a trophy. The maker keeps ownership of the record
    // it returns.
    qevo::QeWorldObjectRecord* makeObject(const char*) override
    {
        objects.push_back(std::make_unique<TrophyPiece>(spawners, rules));
        objects.back()->spawnable.onActivate();
        return objects.back()->record.get();
    }
    // Only deactivates the piece. It stays in objects, so its record pointer remains valid until
    // the maker is destroyed; an unknown record changes nothing.
    void removeObject(qevo::QeWorldObjectRecord* object) override
    {
        for (auto& o : objects)
            if (o->record.get() == object)
                o->spawnable.onDeactivate();
    }
    game::SpawnerSystem& spawners;
    game::RaceSystemCatchTheTrophy& rules;
    std::vector<std::unique_ptr<TrophyPiece>> objects;
};

// Flat driveable ground at y 0 everywhere, or none at all.
struct FlatGround final : game::ProjectileWorld {
    bool castRay(const qevo::QeVector4& start, const qevo::QeVector4& end, game::ProjectileRayHit* hit) const override
    {
        return castRayStatic(start, end, hit);
    }
    bool castRayStatic(const qevo::QeVector4& start, const qevo::QeVector4& end, game::ProjectileRayHit* hit) const override
    {
        // Misses are counted too, and castRay comes through here, so a cast by either method
        // counts once.
        ++casts;
        // Only a ray that starts above the plane and ends on or below it hits. This also keeps the
        // divisor in the next step above zero.
        if (!ground || !(start.y > 0.0f && end.y <= 0.0f))
            return false;
        // The share of the ray above the plane: from y 3 down to y -1 it is 3 / 4 = 0.75, and x
        // and z are taken at that share.
        const float f = start.y / (start.y - end.y);
        hit->point = {start.x + (end.x - start.x) * f, 0.0f, start.z + (end.z - start.z) * f, 1.0f};
        hit->normal = {0.0f, 1.0f, 0.0f, 0.0f};
        hit->fraction = f;
        hit->hasSurface = hit->driveable = 1;
        return true;
    }
    uint32_t queryOverlaps(const qevo::QeVector4&, float, game::ProjectileOverlap*, uint32_t) const override { return 0; }
    bool ground = true;
    mutable uint32_t casts = 0;
};

} // namespace racetest
