// Base of the kart's and the driver's network animation components: the object's name, model,
// "Morpheme" component and world object, the kart they belong to, the network-active flag, and
// the rig's bone lists (per bone its parent and every bone below it, in rig order) through which
// game code changes the pose between the network's step and its drawing. The update-flag
// throttle lets remote and computer karts animate on every other frame. Update thread.
#pragma once
#include "animation/BoneDescendants.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>
#include <new>

namespace qevo {
class QeDebugDrawContext;
class QeModelComponent;
class QeMorphemeComponent;
class QeRnSkeletonPose;
class QeWorldObjectComponent;
struct QeTransform;
} // namespace qevo

namespace game {

class GenericMorphemeComponent;
class Kart;
class KartGameServices;
class KartModule;

class KartMorphemeComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartMorpComp", parent "GameComp"
    static constexpr uint32_t kMaxDrawnSegments = 128;
    static constexpr uint32_t kAllUpdateFlags = 0xFFFFFFFFu;

    // Bone lists come from `pool` (the factory's), which must outlive the component; `services`
    // (the game's, may be null) give the kart module, players and the frame counter.
    KartMorphemeComponent(qevo::QeIAllocPool& pool, KartGameServices* services);
    ~KartMorphemeComponent() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // The base's initialise (its failure is returned); then the object's name (16 characters,
    // cut), its model and "Morpheme" components and its world object. 0.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno onActivate() override; // builds the bone lists; 12 when they cannot be held
    virtual void update(float dt);       // the update-flag throttle only
    virtual void postUpdate(float dt);

    // One record per rig bone; 12 (lists empty) when the pool cannot hold them.
    qevo::QEerrno buildBoneLists();
    // Every bone below `bone`, parents first; *count 0 for a bone outside the rig.
    const uint16_t* getDescendants(uint32_t bone, uint32_t* count) const;
    int32_t getParentBone(uint32_t bone) const; // -1 for a root or outside
    uint32_t getBoneCount() const { return bones.boneCount(); }

    // Bone index of the network's rig by name (letter case ignored); -1 when absent.
    int32_t findBone(const char* name) const;
    // The bone's model-space transform in the pose (marked changed). The bone must exist.
    const qevo::QeTransform& getBoneTransform(int32_t bone);
    // Composes the transform onto the bone and every bone below it.
    void applyToBoneAndDescendants(const qevo::QeTransform& transform, int32_t bone);

    // "DrvrFace????" or "OneBone????" (each "?" any one character, nothing after).
    bool isFaceNetwork() const;
    // While the network is active and the kart has a player: every bit for a local profile
    // player; otherwise every bit when k is 0 or 2, none when 1 or 3, k = (player index / 3 +
    // the game's frame counter) mod 4.
    void updateNetworkFlags();
    // With the debug-draw group "kart_driver" enabled, the skeleton in world space.
    void debugDraw();
    // The network's pose placed at the object's world matrix, as drawPoseSkeleton draws it.
    uint32_t drawSkeleton(qevo::QeDebugDrawContext& context) const;
    // An axis cross per parented bone and the segments to the parents (at most 128, the rest
    // dropped) into the context, in the group "kart_driver"; the segments drawn.
    static uint32_t drawPoseSkeleton(qevo::QeDebugDrawContext& context, qevo::QeRnSkeletonPose& pose,
                                     const qevo::QeMatrix4& world);

    qevo::QeMorphemeComponent* getAnimation() const { return animation; }
    qevo::QeModelComponent* getModel() const { return model; }
    Kart* getKart() const { return kart; }
    const char* getObjectName() const { return objectName; }
    // For hosts that assemble objects by hand (tests, tools): the siblings initialise finds.
    void setSiblings(qevo::QeModelComponent* newModel, qevo::QeMorphemeComponent* newAnimation)
    {
        model = newModel;
        animation = newAnimation;
    }
    void setObjectName(const char* name);

    uint8_t networkActive = 1; // cleared when the kart module takes the network over

    // The driver network: the driver's generic network component, addressed by its request and
    // parameter slots. Every operation does nothing while the kart has none.
    void setDriverNetwork(GenericMorphemeComponent* network) { driverNetwork = network; }
    GenericMorphemeComponent* getDriverNetwork() const { return driverNetwork; }
    void setDriverControlParameter(uint32_t parameterSlot, float value);
    bool sendDriverSlotRequest(uint32_t requestSlot, bool on); // false when nothing was sent
    void setDriverParameterAndSendRequest(uint32_t requestSlot, uint32_t parameterSlot, int32_t value);
    // Parameter := a draw 0..n-1, then the request.
    void setRandomDriverParameterAndSendRequest(uint32_t requestSlot, uint32_t parameterSlot, int32_t n);
    // Takes the driver out of the kart and shows it at `transform` (the podium); kept until the
    // next placement.
    virtual void placeDriverAt(const qevo::QeMatrix4& transform);
    bool isDriverPlaced() const { return driverPlaced != 0; }
    const qevo::QeMatrix4& getDriverPlacement() const { return driverPlacement; }

protected:
    // Disables the animation component and stops its stepping; what the kart module's take-over
    // and an unlinked driver do.
    void switchNetworkOff();
    void switchNetworkOn();

    char objectName[17] = {};
    qevo::QeModelComponent* model = nullptr;          // sibling; may be null
    qevo::QeMorphemeComponent* animation = nullptr;   // sibling; may be null
    qevo::QeWorldObjectComponent* worldObject = nullptr; // the root when it is a world object
    Kart* kart = nullptr;                             // set by the subclasses; not owned
    qevo::QeIAllocPool& pool;
    KartGameServices* services;                       // not owned; may be null
    GenericMorphemeComponent* driverNetwork = nullptr; // the driver body's; not owned
    qevo::QeMatrix4 driverPlacement = {};
    uint8_t driverPlaced = 0;
    KartModule* getKartModule() const;
    const BoneDescendants& getBoneLists() const { return bones; }

private:
    BoneDescendants bones; // per bone of the rig
};

// The factory of a kart animation component type: hands the component its factory's pool.
template <class T>
class KartAnimComponentFactory : public qevo::QeComponentFactory {
public:
    explicit KartAnimComponentFactory(const char* typeShortName) : QeComponentFactory(typeShortName) {}
    qevo::QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(T), 16);
        return block != nullptr ? new (block) T(*pool, services) : nullptr;
    }
    qevo::QEerrno destroy(qevo::QeGameComponent* component) override
    {
        T* object = static_cast<T*>(component);
        releaseChildren(component);
        object->~T();
        return freeBlock(object);
    }
    KartGameServices* services = nullptr; // set by the kart module before it registers the factory
};

} // namespace game
