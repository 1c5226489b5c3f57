// The animation component of objects whose network game code drives through lists of names (the
// driver's head): control parameters and requests named by the component's attributes
// "param0" ... "param7" and "request0" ... "request7" (short names) and addressed by their
// position in those lists, and bone access to the pose of the object's "Morpheme" component
// between its step and its drawing. Update thread.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeMorphemeComponent;
struct QeTransform;
} // namespace qevo

namespace game {

// Positions -> the network's parameter indices and request ids (0xffff / -1 when absent).
class AnimNetworkBinding {
public:
    static constexpr uint32_t kMaxEntries = 8;

    void setNetwork(qevo::QeMorphemeComponent* newNetwork) { network = newNetwork; }
    // Looks the names up (null or "" stays absent); positions beyond the lists stay absent.
    void bind(const char* const* parameterNames, uint32_t parameterCount, const char* const* requestNames,
              uint32_t requestCount);
    // Nothing for a position outside the list or a name the network lacks.
    void setControlParameter(uint32_t position, float value);
    bool sendRequest(uint32_t position, bool on); // false when nothing was sent

    qevo::QeMorphemeComponent* network = nullptr; // not owned
    uint16_t parameters[kMaxEntries] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    int32_t requests[kMaxEntries] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

class GenericMorphemeComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GenericMorpheme", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // The base's; then the object's "Morpheme" component and the attribute names.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno onActivate() override; // looks the names up; 0

    // Bone index by name (letter case ignored), -1 when absent or without a network.
    int32_t findBone(const char* name) const;
    // The bone's model-space transform in the pose; marks the pose changed. Bone must exist.
    const qevo::QeTransform& getBoneTransform(int32_t bone);
    // Composes the transform onto the bone and every bone below it; nothing for a missing bone.
    void setBoneTransform(const qevo::QeTransform& transform, int32_t bone);

    qevo::QeMorphemeComponent* getMorpheme() const { return morpheme; }
    // For hosts that build the object by hand (tests, tools).
    void setMorpheme(qevo::QeMorphemeComponent* component);

    AnimNetworkBinding binding;
    // Short names (at most 15 characters), zero-terminated by the bytes after them.
    char parameterNames[AnimNetworkBinding::kMaxEntries][17] = {};
    char requestNames[AnimNetworkBinding::kMaxEntries][17] = {};

private:
    qevo::QeMorphemeComponent* morpheme = nullptr; // sibling; not owned
};

} // namespace game
