// A weapons system over a test scene for the homing and energy projectiles and the shockwave:
// karts whose messages and HUD cues are recorded, a straight test track along +z, and the
// tuning of those kinds.
#pragma once
#include "game_event_structure/Player.h"
#include "gameplay/weapons/WeaponKindTuning.h"
#include "gameplay/weapons/projectiles/ProjectileSplineSteering.h"
#include "gameplay/weapons/projectiles/RicochetTuning.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "runtime/source/gameplay/weapons/WeaponTestRig.h"
#include "runtime/source/gameplay/weapons/projectiles/ProjectileTestScene.h"

#include <string>
#include <vector>

namespace projectiletest {

// A straight track 20 m wide from z = 0 to z = length along +z.
class StraightTrack : public game::ProjectileTrack {
public:
    // Height is ignored, so a point far above or below the road still counts as on it. On a miss
    // only the volume is cleared; the other fields of the place keep whatever the caller had in
    // them.
    bool locate(const qevo::QeVector4& p, game::ProjectileTrackPlace* place) const override
    {
        // Both side edges belong to the track, but z is half-open: with a length of 100, z = 0 is
        // inside and z = 100 is already outside.
        if (p.x < -10.0f || p.x > 10.0f || p.z < 0.0f || p.z >= length) {
            place->volume = nullptr;
            return false;
        }
        // The object's own address stands for both the volume and the route, so the whole track is
        // a single volume and a subclass can tell its own routes apart by comparing pointers.
        place->volume = this;
        place->route = this;
        place->distance = p.z;
        place->forward = qevo::QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
        place->up = qevo::QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        return true;
    }
    // The distance is neither checked nor wrapped: on a 100 m track, d = 107 gives z = 107. A
    // caller that wants a lap has to wrap d first.
    bool frameAt(float d, qevo::QeVector4* point, qevo::QeVector4* forward, qevo::QeVector4* up) const override
    {
        *point = qevo::QeVector4{0.0f, 0.0f, d, 1.0f};
        *forward = qevo::QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
        *up = qevo::QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        return true;
    }
    float getLength() const override { return length; }
    // Public so that a test can shorten the lap before use; locate and getLength both read it, so
    // they stay in agreement.
    float length = 1000.0f;
};

// The player is kept by address and not owned, and cues are matched by that address.
struct HeardCue {
    const game::Player* player;
    uint32_t cue;
};

struct KindsRecorder : game::KartGameServices {
    void sendMessage(void* record, const char* name, uint32_t size) override
    {
        // The size is checked along with the name before the cast, since the record arrives
        // untyped. The message is copied, so a test can read it after the sender's record is gone.
        if (std::string(name) == "WEAPONHIT" && size == sizeof(game::WeaponHitMessage))
            hits.push_back(*static_cast<game::WeaponHitMessage*>(record));
        if (std::string(name) == "ATTACKDEFENDED")
            ++defended;
    }
    void playHudCue(game::Player& player, uint32_t cue, uint32_t) override { cues.push_back(HeardCue{&player, cue}); }
    // Both the cue and the player must match; repeats count separately, so a cue played twice to
    // one player gives 2.
    uint32_t countCue(uint32_t cue, const game::Player* player) const
    {
        uint32_t n = 0;
        for (const HeardCue& heard : cues)
            n += heard.cue == cue && heard.player == player ? 1 : 0;
        return n;
    }
    std::vector<game::WeaponHitMessage> hits;
    std::vector<HeardCue> cues;
    uint32_t defended = 0;
};

// Fields not named here keep the defaults of RicochetTuning. The flight values equal those of
// flightTuning() in the flight tests.
inline game::RicochetTuning kindsRicochetTuning()
{
    game::RicochetTuning tuning;
    tuning.flight.contactFrontDistance = 1.0f;
    tuning.flight.contactFrontDepth = 1.5f;
    tuning.flight.contactRearDistance = 0.4f;
    tuning.flight.contactRearDepth = 1.5f;
    tuning.flight.gravityPower = 20.0f;
    tuning.flight.rotationSpeed = 0.1f;
    tuning.startCooldown = 0.5f;
    tuning.minSpeedLimit = 30.0f;
    tuning.maxSpeedLimit = 60.0f;
    tuning.radiusTerrain = 0.5f;
    tuning.radiusKart = 0.6f;
    tuning.stickyPower = 4.0f;
    tuning.stickyTargetHeight = 0.5f;
    tuning.offsetY = 0.5f;
    tuning.offsetZFront = 2.5f;
    tuning.offsetZRear = -2.5f;
    return tuning;
}

inline game::WeaponKindTuning kindsTuning()
{
    game::WeaponKindTuning tuning;
    tuning.steering.thrust = {0.2f, 1.0f, 5.0f, 100.0f};
    tuning.steering.target = {0.2f, 1.0f, 10.0f, 90.0f};
    tuning.steering.spline = {0.3f, 0.8f, 10.0f, 80.0f};
    // Copied after the spline values are set, so shortcuts steer exactly like the main track; a
    // later change to one does not reach the other.
    tuning.steering.shortcutSpline = tuning.steering.spline;
    tuning.steering.stickyTargetHeight = 0.5f;
    tuning.steering.contactFrontDistance = 1.0f;
    tuning.steering.closingSpeed = 1.0f;
    tuning.steering.targetOffset = 0.3f;
    // The steering tests assert this 12 and build expected points on it, such as 95 m wrapping to
    // 7 m on a 100 m lap.
    tuning.steering.lookahead = 12.0f;
    tuning.steering.contactSplineDepth = 4.0f;
    tuning.speedStarting = 40.0f;
    tuning.targettingSpeedMult = 1.3f;
    tuning.homingStickyPower = 4.0f;
    tuning.shockwave.values.maxLow = 1.5f;
    tuning.shockwave.values.duration = 1.0f;
    tuning.shockwave.values.lowForce = 10.0f;
    tuning.shockwave.yOffset = 0.5f;
    return tuning;
}

// Karts 0 (the user) to 3, each with a local human player of its own.
struct KindsRig {
    // Wires members to each other by address (karts to the recorder and their players, the scene
    // to the track), so a rig must stay where it was built: a copy would still point into the
    // original.
    explicit KindsRig(std::vector<uint32_t> pools = {})
        : rig(pools)
    {
        rig.system.setProjectileWorld(&scene);
        rig.system.editRicochetTuning() = kindsRicochetTuning();
        rig.system.editKindTuning() = kindsTuning();
        scene.track = &track;
        for (uint32_t i = 0; i < kKarts; ++i) {
            karts[i].owner = &messages;
            players[i].setLocalIndex(int32_t(i));
            karts[i].setPlayer(&players[i]);
        }
    }
    // A use of kart 0 aimed at the others, in list order.
    game::PowerupUseRequest& use(uint32_t kind, uint32_t variant = game::kFireDefault)
    {
        // There is one request per rig, reset here so that targets do not pile up over several
        // uses. The returned reference is to that request, so the next call overwrites it.
        request = game::PowerupUseRequest();
        request.setUser(&karts[0], 0);
        request.kind = kind;
        request.launchVariant = variant;
        // Starts at 1 to leave out the user: karts 1, 2 and 3 fill target slots 0, 1 and 2,
        // whether or not they have been placed in the scene.
        for (uint32_t i = 1; i < kKarts; ++i)
            request.targets[request.targetCount++] = &karts[i];
        return request;
    }
    // Appends without looking for an earlier record: placing a kart twice leaves two, and placed()
    // finds the first. To move a kart, edit the record placed() returns.
    void place(uint32_t kart, const qevo::QeVector4& position, const qevo::QeVector4& velocity = {0, 0, 0, 0})
    {
        PlacedKart placed{&karts[kart], position};
        placed.velocity = velocity;
        scene.karts.push_back(placed);
    }

    // The scene's record of a placed kart.
    PlacedKart& placed(uint32_t kart)
    {
        for (PlacedKart& entry : scene.karts)
            if (entry.kart == &karts[kart])
                return entry;
        // ADD_FAILURE marks the test as failed but does not stop it, so a record must still be
        // returned; the first one stands in.
        ADD_FAILURE() << "kart " << kart << " not placed";
        return scene.karts.front();
    }

    static constexpr uint32_t kKarts = 4;
    weapontest::WeaponsRig rig;
    TestScene scene;
    StraightTrack track;
    KindsRecorder messages;
    game::Player players[kKarts];
    game::Kart karts[kKarts];
    game::PowerupUseRequest request;
};

} // namespace projectiletest
