// The own-the-corners mode's track components: the corner pieces (flags and triggers, sharing
// CornerComponentBase) that the corner spawner registers with RaceSystemOwnTheCorners, and the
// track segment whose model the mode hides. A piece leaves the system's list when it is
// deactivated, which the world does before destroying an object. Update thread only.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
class QeModelComponent;
} // namespace qevo

namespace game {

class RaceSystemOwnTheCorners;

class CornerComponentBase : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CornerBase", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno onDeactivate() override; // leaves the system's piece list

    RaceSystemOwnTheCorners* system = nullptr; // the registering system; not owned
};

class CornerFlag : public CornerComponentBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CornerFlag", parent "CornerBase"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Red (1, 0, 0, 1) for the flagged state, green (0, 1, 0, 1) otherwise, on the marker
    // model's colour parameter; nothing when the model or the parameter is missing.
    void setMarkerColour(bool flagged);
};

class CornerTrigger : public CornerComponentBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CornerTrigger", parent "CornerBase"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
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
