// The own-the-corners mode's track components: the corner pieces (flags and triggers, sharing
// CornerComponentBase), pooled objects that the corner spawners place and that join
// RaceSystemOwnTheCorners's list when spawned, and the track segment whose model the mode hides.
// A piece leaves the system's list when it is parked or deactivated, which the world does before
// destroying an object. Update thread only.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"
#include "gameplay/pickups/ObjectSpawner.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
class QeModelComponent;
class QeStaticPhysicsComponent;
} // namespace qevo

namespace game {

class Kart;
class RaceSystemOwnTheCorners;

class CornerComponentBase : public qevo::QeGameComponent, public ISpawnable {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CornerBase", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override; // ISpawnable
    qevo::QEerrno onDeactivate() override; // leaves the system's piece list

    enum Side : uint8_t { kEntry = 0, kExit = 1 };
    enum PieceKind : uint32_t { kTrigger = 0, kFlag = 1 };
    // The corner spawner's placing: index and side, and the name when not empty; `volume` is the
    // spawner's trigger box, which a corner trigger polls (may be null).
    virtual void setCornerInfo(uint32_t index, uint8_t pieceSide, qevo::QeStaticPhysicsComponent* volume, const char* pieceName);

    // ISpawnable: spawned, the piece joins the system's list; parked, it leaves it.
    bool hasSpawnableObject() const override { return true; }
    void onSpawn() override;
    void onPark() override;
    void onFinish() override {}
    void update(float) override {}

    RaceSystemOwnTheCorners* system = nullptr; // the registering system; not owned
    uint32_t cornerIndex = 0;
    uint8_t side = kEntry;
    uint32_t pieceKind = kTrigger;
    const char* name = ""; // static or owned by the spawner's template; never null
    int32_t cornerId = -1; // the corner record it belongs to once built; -1 none
};

class CornerFlag : public CornerComponentBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CornerFlag", parent "CornerBase"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Red (1, 0, 0, 1) for the flagged state, green (0, 1, 0, 1) otherwise, on the marker
    // model's colour parameter; nothing when the model or the parameter is missing.
    void setMarkerColour(bool flagged);
    // The owner's local player index 0-3, 4 for any other owner, -1 for none.
    void setOwner(int32_t localIndex) { ownerIndex = localIndex; setMarkerColour(localIndex >= 0); }
    CornerFlag() { pieceKind = kFlag; }
    int32_t ownerIndex = -1;
};

class CornerTrigger : public CornerComponentBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CornerTrigger", parent "CornerBase"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    void setCornerInfo(uint32_t index, uint8_t pieceSide, qevo::QeStaticPhysicsComponent* volume, const char* pieceName) override;
    // Every frame while spawned: reports each kart inside the volume to the system.
    void update(float dt) override;
    // The karts found, as the volume's poll hands them over.
    void reportKarts(Kart* const* karts, uint32_t count);
    qevo::QeStaticPhysicsComponent* value = nullptr; // the spawner's trigger box; not owned
};

// The material parameter of a corner marker's model that carries its colour.
extern const char* const kCornerMarkerColourParameter;

class OwnTheCornersSegmentComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "OwnTheCornersSegmentComponent", parent "GameComp"
    static constexpr uint32_t kNameChars = 16;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The first 16 characters of the template's name; 14 when the segment has no transform.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // Keeps the transform's matrix, resets the ownership, puts the matrix back on the object
    // and sets the model's mode to 0 (hidden).
    qevo::QEerrno onActivate() override;

    char segmentName[kNameChars + 1] = "";
    float matrix[16] = {};     // the transform's, at activation
    int32_t owner = -1;        // the owning kart; -1 none
    float ownedTime = 0.0f;    // seconds
    RaceSystemOwnTheCorners* system = nullptr; // not owned
};

// Links the four factories ("CornerBase", "CornerFlag", "CornerTrigger",
// "OwnTheCornersSegmentComponent") into `list` over `pool`, owned by `system`; the first error.
qevo::QEerrno registerOwnTheCornersComponents(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                              RaceSystemOwnTheCorners* system);

} // namespace game
