// The kart subsystem's systems beside the kart module: each has its type record, the pools it
// takes in initialise (14, recorded, when one is missing) and the flags the game module relies on.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/base/GameSubsystem.h"

namespace game {

class KickUpSubSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KickUpSubSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "KICKUP"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

// The game-side trail store the wheel contact writes; nothing draws it.
class KartSkidMarksSubSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartSkidMarksSu", parent GameSubsystem
    static const GameSubsystemPools pools; // "ROR_ERIRERAR" (RENDER)
    static constexpr uint32_t kTrails = 100;
    static constexpr uint32_t kTrailPoints = 30;

    struct TrailPoint {
        qevo::QeVector4 position; // world space
        qevo::QeVector4 side;     // side axis times the side sign
    };
    struct Trail {
        TrailPoint points[kTrailPoints];
        uint32_t count;
        int32_t style;
        float age; // s
        const void* owner;
        uint8_t active;
    };

    KartSkidMarksSubSystem();
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;
    qevo::QEerrno update(float timeStep) override; // ages the active trails

    void clearTrails();
    // The first inactive trail, else the oldest (lowest index on a tie), reset for `owner`;
    // -1 when no trail is older than 0 s.
    int32_t allocateTrail(const void* owner, int32_t style);
    // One mark point: a full trail drops its oldest; the newest point follows the wheel until it
    // is 0.5 from the one before. Nothing for a trail outside 0-99.
    void addPoint(int32_t trail, const qevo::QeVector4& position, const qevo::QeVector4& normal,
                  const qevo::QeVector4& side, float sideSign);
    const Trail& getTrail(uint32_t i) const { return trails[i]; }

private:
    qevo::QeIAllocPool* taken[1] = {};
    Trail trails[kTrails];
};

} // namespace game
