// The surface block every physics material carries for the game: what a kart, weapon or effect
// on that surface reads (driveable, rough ground, speed pad, kick-up effect, surface sounds).
// Blocks are user blocks of the physics material list, filled once when the materials are read
// and again when they are re-read for tuning; they are read-only otherwise. Registration and
// reading run on the thread that drives the physics world; lookups from any thread once read.
#pragma once
#include <cstdint>

namespace qevo {
class QePhysicsGeom;
class QePhysicsMaterialList;
class QeIXmlTreeNode;
struct QePhysicsContact;
struct QePhysicsMaterial;
} // namespace qevo

namespace game {

struct TrackSurfaceProperties {
    static constexpr uint32_t kKickupEffectBytes = 16;

    int32_t name;             // the material's four-character code; 0 when it has none
    bool roughGround;
    bool driveable;
    bool speedPad;
    bool racingLine;
    bool superSticky;
    bool superBoost;
    bool ice;
    bool hasKickupEffect;
    char kickupEffect[kKickupEffectBytes]; // cut to 15 characters
    int32_t audioSurfaceStartNpc;          // sound event ids; 0 when absent
    int32_t audioSurfaceStopNpc;
    int32_t audioSurfaceStartPlayer;
    int32_t audioSurfaceStopPlayer;
    int32_t audioSurfaceCollidePlayer;
    int32_t audioSurfaceCollideAI;

    void setDefaults(); // driveable, everything else false, zero or empty
};

// A material callback the surface reading installs on every entry of a material code.
struct TrackSurfaceContactHook {
    const char* code; // four characters
    void (*callback)(qevo::QePhysicsContact* contact);
};

// Reads a block from a "MATERIAL" element: defaults, the element's "name", then the values of
// its "PROPERTIES" child when it has one.
void readTrackSurfaceProperties(TrackSurfaceProperties* block, const qevo::QeIXmlTreeNode& material);

// Reserves the block on the list (before the materials are read) and remembers the list and the
// hooks to install on each read (static data, `hookCount` entries; the kart's "KART" hook at
// least). False when the list refuses the block (closed, full); the registration is then empty.
bool registerTrackSurfaceData(qevo::QePhysicsMaterialList* list, const TrackSurfaceContactHook* hooks,
                              uint32_t hookCount);
// Forgets the registration (the list is going away).
void unregisterTrackSurfaceData();

// The block of a material entry, of a geometry's material; null for null, before registration
// or when the registered slot is no longer one of the list's.
const TrackSurfaceProperties* componentDataOf(const qevo::QePhysicsMaterial* material);
const TrackSurfaceProperties* componentDataOf(const qevo::QePhysicsGeom* geometry);

} // namespace game
