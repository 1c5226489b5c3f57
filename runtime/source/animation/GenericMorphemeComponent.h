// The animation component through which any game object drives the network of its "Morpheme"
// component by small slot numbers: request slot r is the r-th request name of the network
// definition, parameter slot p its p-th control-parameter node (the template's "param0".."param7"
// and "request0".."request7" short names, where given, fill those positions instead). It reads
// and writes bone transforms of the pose between the network's step and its drawing, and binds
// the object linked as "AnimChildModel" so that its model follows the pose. The slot tables and
// bone lists exist between onActivate and onDeactivate. Update thread.
#pragma once
#include "animation/BoneDescendants.h"
#include "base/core/containers/QeArray.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/links/QePartLinkInterface.h"

#include <cstdint>

namespace qevo {
class QeModelComponent;
class QeMorphemeComponent;
class QeWorldObjectComponent;
struct QeMatrix4;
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

class GenericMorphemeComponent : public qevo::QeGameComponent, public qevo::QePartLinkInterface {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GenericMorpheme", parent "GameComp"
    static constexpr uint16_t kNoNode = 0xFFFF;
    static constexpr const char* kChildLinkName = "AnimChildModel";

    // Slot tables and bone lists come from `pool`, which must outlive the component.
    explicit GenericMorphemeComponent(qevo::QeIAllocPool& pool);
    ~GenericMorphemeComponent() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override; // the link listener

    // The base's; then the object's name, "AnimChildModel", the sibling model, "Morpheme" and
    // world object, and the short-name lists.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // Bone lists, parameter and request slots, then the child link; 12 when the pool cannot
    // hold the tables (they stay empty), else the link's result.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override; // the link goes, the tables are freed; 0

    // Slot operations. A slot beyond the network's requests or parameters (or any slot while
    // inactive or without a network) changes nothing and gives false / 22.
    bool sendRequest(uint32_t requestSlot, bool on);
    qevo::QEerrno setControlParameter(uint32_t parameterSlot, float value);
    // Parameter := value, then the request with on = true.
    qevo::QEerrno setParameterAndSendRequest(uint32_t requestSlot, uint32_t parameterSlot, int32_t value);
    // Parameter := a draw 0..n-1 of the generator all components share, then the request; 22
    // for n below 1 as well.
    qevo::QEerrno setRandomParameterAndSendRequest(uint32_t requestSlot, uint32_t parameterSlot, int32_t n);
    // "ControlParameters|<name>"; kNoNode when absent or without a network.
    uint16_t findControlParameter(const char* name) const;
    void setControlParameterById(uint16_t node, float value);
    uint32_t getRequestSlotCount() const { return requestIds.size(); }
    uint32_t getParameterSlotCount() const { return parameterNodes.size(); }
    int32_t getRequestId(uint32_t slot) const { return slot < requestIds.size() ? requestIds[slot] : -1; }
    uint16_t getParameterNode(uint32_t slot) const { return slot < parameterNodes.size() ? parameterNodes[slot] : kNoNode; }
    // The generator setRandomParameterAndSendRequest draws from; unseeded, it seeds itself from
    // the clock at its first use.
    static void seedRandom(uint32_t seed);

    // Bone index by name (letter case ignored), -1 when absent or without a network.
    int32_t findBone(const char* name) const;
    // The bone's model-space transform in the pose; marks the pose changed. Bone must exist.
    const qevo::QeTransform& getBoneTransform(int32_t bone);
    void getBoneMatrix(int32_t bone, qevo::QeMatrix4* out); // the same as a matrix
    // Composes the transform onto the bone and every bone below it; nothing for a missing bone.
    void setBoneTransform(const qevo::QeTransform& transform, int32_t bone);
    // The same bits as setBoneTransform onto the leaf and then onto `bone`, at once; `transform`
    // must not depend on the leaf's move. False, with nothing done, unless `leaf` is a leaf
    // below `bone`.
    bool setLeafThenBoneTransform(const qevo::QeTransform& leafTransform, int32_t leaf,
                                  const qevo::QeTransform& transform, int32_t bone);
    // getBoneTransform's value, with only the bone's chain worked out in a stale pose.
    const qevo::QeTransform& getChainTransform(int32_t bone);
    // Every bone below `bone`, parents first; *count 0 for a leaf or a bone outside the rig.
    const uint16_t* getDescendants(uint32_t bone, uint32_t* count) const;
    const BoneDescendants& getBoneLists() const { return bones; } // empty while inactive
    int32_t getParentBone(uint32_t bone) const; // -1 for a root or outside

    // The child model: a link named "AnimChildModel" binds the linked object's model (its first
    // component answering the pose interface) to the pose (87 when it has none; the binding's
    // failure when its skeleton cannot be mapped); its unlink drops every binding. Other names
    // are ignored.
    qevo::QEerrno onPartLinked(qevo::QeGameComponent* part, const uint8_t watchName[16]) override;
    qevo::QEerrno onPartUnlinked(qevo::QeGameComponent* part, const uint8_t watchName[16]) override;
    qevo::QeGameComponent* getChild() const { return child; }
    const uint8_t* getChildId() const { return childId; }

    qevo::QeMorphemeComponent* getMorpheme() const { return morpheme; }
    const char* getObjectName() const { return objectName; }
    // For hosts that build the object by hand (tests, tools).
    void setMorpheme(qevo::QeMorphemeComponent* component);
    void setChildId(const uint8_t id[16]);

    AnimNetworkBinding binding; // the short-name lists, by position
    // Short names (at most 15 characters), zero-terminated by the bytes after them.
    char parameterNames[AnimNetworkBinding::kMaxEntries][17] = {};
    char requestNames[AnimNetworkBinding::kMaxEntries][17] = {};

private:
    qevo::QEerrno buildBoneLists();
    qevo::QEerrno buildParameterSlots();
    qevo::QEerrno buildRequestSlots();
    void releaseTables();
    bool hasChildId() const;

    qevo::QeWorldObjectComponent* worldObject = nullptr; // the root when it is a world object
    qevo::QeModelComponent* model = nullptr;             // sibling; may be null
    qevo::QeMorphemeComponent* morpheme = nullptr;       // sibling; not owned
    char objectName[16] = {};
    qevo::QeArray<int32_t> requestIds;      // per request slot, the definition's order
    qevo::QeArray<uint16_t> parameterNodes; // per parameter slot, control-parameter nodes in node order
    BoneDescendants bones; // per bone of the rig
    uint8_t childId[16] = {};
    qevo::QeGameComponent* child = nullptr; // the bound child's root; not owned
    bool linkAdded = false;
};

// The "GenericMorpheme" factory: hands each component its factory's pool.
class GenericMorphemeFactory final : public qevo::QeComponentFactory {
public:
    GenericMorphemeFactory() : QeComponentFactory("GenericMorpheme") { madeType = &GenericMorphemeComponent::typeInfo; }
    qevo::QeGameComponent* create() override;
    qevo::QEerrno destroy(qevo::QeGameComponent* component) override;
};

} // namespace game
