// The kart object's animation component: drives the kart network (and, once the driver body is
// linked, the driver network) through the fixed vocabulary of parameter slots, requests and state
// nodes; watches the three driver parts (body, head, helmet) through the object's presence
// component and links them as they come and go; finds the kart rig's wheel bones and the kart
// model's damage, tyre and battery meshes; switches the head between the driver network (state
// 0), its own head network (1) and a scripted sequence (2). The kart module takes the network
// over at activation: it stays switched off until the body links. Update thread.
#pragma once
#include "animation/AnimParameterDriver.h"
#include "base/core/maths/QeTransform.h"
#include "engine/systems/world/links/QePartLinkInterface.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/animation/KartGestures.h"
#include "kart/animation/KartMorphemeComponent.h"

#include <cstdint>

namespace qevo {
class QeRnSkeletonPose;
class QeExistComponent;
struct QeMorphemeEvent;
class QeRandom;
} // namespace qevo

namespace game {

class GenericMorphemeComponent;
class KartDriverComponent;

// The two bytes of an animation network the visibility pre-pass writes.
struct KartNetworkDetail {
    uint8_t visible = 1;
    uint8_t lowDetail = 0;
};

class KartSkinComponent : public KartMorphemeComponent, public qevo::QePartLinkInterface {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartSkinTest", parent "KartMorpComp"
    static constexpr uint32_t kWheels = 4;         // "fl", "fr", "br", "bl"
    static constexpr uint32_t kTyreBoneSets = 8;
    static constexpr uint32_t kNoneActive = 16;
    static constexpr uint16_t kDefaultVisibility = 0x0355;
    enum DamageMesh : uint32_t { eNoseDmg, eNoseInner, eNose, ePartsDmg, ePartsInner, eParts, eInternal, eDamageMeshes };
    enum PartName : uint32_t { eBody, eHead, eHelmet, eParts3 };

    KartSkinComponent(qevo::QeIAllocPool& pool, KartGameServices* services);
    ~KartSkinComponent() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override; // the part-link interface

    // The base's initialise first (its failure returned); the part ids (no "DriverBody": 87, the
    // rest still runs), the kart; with a model the material ids, bones, meshes and material
    // references, and the damage overlays hidden.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // Bone lists, the kart module's take-over, the names, then the three watches: 2 without a
    // presence component, else the first failure of the helmet, head and body watches.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override; // the watches go, the module lets go; 0
    void update(float dt) override;        // the update-flag throttle

    // The parts as they come and go (watch names compared as 16 bytes). A part without the
    // component it needs gives 87 and stays recorded.
    qevo::QEerrno onPartLinked(qevo::QeGameComponent* part, const uint8_t watchName[16]) override;
    qevo::QEerrno onPartUnlinked(qevo::QeGameComponent* part, const uint8_t watchName[16]) override;

    // Requests by slot: to the kart network and, while a driver is linked, the driver network
    // (the driver's result then, else the kart's); the second form to the driver alone.
    bool sendRequest(uint32_t request, bool on);
    bool sendDriverRequest(uint32_t request, bool on);
    // Slot update with a zero time step: a raw slot takes the value, a graph slot re-writes.
    void setParameter(uint32_t slot, float value);
    // A variation of the slot not used since the mask's last reset, as the slot's value; the
    // value chosen (0 for a slot without variations).
    uint32_t pickVariation(uint32_t slot);
    void playVariation(uint32_t request, uint32_t slot);
    bool setParameterAndSendRequest(uint32_t request, uint32_t slot, uint32_t value);
    // Sets a head-network parameter by its position in the head's list; nothing without a head.
    void setControlParameter(uint32_t position, float value);
    bool isNodeActive(uint32_t entry) const;
    uint32_t activeNodeIndex() const; // first active entry 0-15; 16 when none

    // Seeds the variation generator that all karts share (tests, replays); unseeded, it seeds
    // itself from the clock at its first use.
    static void seedVariations(uint32_t seed);

    // Head states 1 (head network), 0 (driver network) and 2 (a sequence, the driver at
    // `worldMatrix`, 16 floats by rows).
    void setHeadState1();
    void attachHead();
    void detachHead(const float* worldMatrix);
    void onHeadEvent(uint32_t id, float weight, bool flagged);

    // Damage meshes: state 0 major, 1 minor, 2 none; the overlays hidden when asked.
    void applyDamageMeshes(uint32_t damageState, bool hideOverlays);
    void setUndamagedPartsShown(bool shown);

    // The wheel's position in the kart's frame: the stored one once stored, else the hub bone's
    // translation in the current pose; (0, 0, 0) without such a wheel.
    void getWheelPosition(uint32_t wheel, qevo::QeVector4* out);
    // The hub position the wheel visuals store once; getWheelPosition returns it from then on.
    void storeWheelPosition(uint32_t wheel, const qevo::QeVector4& position);

    // Read by the driver component and the kart module.
    KartDriverComponent* getDriver() const { return driver; }
    qevo::QeGameComponent* getPart(PartName which) const { return parts[which]; }
    GenericMorphemeComponent* getHeadAnimation() const { return headAnimation; }
    const AnimParameterDriver& getSlot(uint32_t slot) const { return params[slot]; }
    uint16_t getVariationMask(uint32_t slot) const { return variationMasks[slot]; }
    int32_t getRequestId(uint32_t request) const { return requestIds[request]; }
    uint16_t getStateNode(uint32_t entry) const { return stateNodes[entry]; }
    uint32_t getStateNodeCount() const { return stateNodeCount; }
    uint16_t getParameterIndex(uint32_t slot) const { return params[slot].getIndex(); }
    uint16_t getVectorIndex(uint32_t target) const { return vectors[target].getIndex(); }
    int16_t getHubBone(uint32_t wheel) const { return hubBones[wheel]; }
    int16_t getMesh(DamageMesh mesh) const { return damageMeshes[mesh]; }
    const qevo::QeModelNodeRef& getBatteryRef(uint32_t side, uint32_t which) const { return batteryRefs[side][which]; }
    uint32_t getHeadState() const { return headState; }
    float getHelmetScale() const { return helmetScale; }
    static int32_t getInstanceCount();

    // The kart's frame calls (KartGestures.cpp).
    static constexpr uint32_t kShownFlags = 0x50;
    // Queues a driver gesture; false when refused.
    bool requestReaction(uint32_t kind, uint32_t side, float delay, float timeout, bool exclusive);
    void updateReactions(float dt); // plays the pending gesture, counts the cooldowns down
    bool isDriverReady() const;     // the driver network is in its undamaged state machine
    void playGesture(uint32_t kind, uint32_t side);
    bool isBubbleRequestActive() const;
    void requestBubbleExit();
    void applyDamageState(uint32_t state);
    KartGestures gestures;
    uint32_t flags = 0;

    KartNetworkDetail kartNetwork;
    KartNetworkDetail driverNetwork;
    uint16_t visibility = kDefaultVisibility; // part visibility bits
    uint8_t damagePending = 0;
    uint8_t headEventFlag = 0;

private:
    static void onHeadPose(void* user, qevo::QeRnSkeletonPose& pose, const qevo::QeVector4&, const qevo::QeQuaternion&);
    static void onHeadEventListener(void* user, const qevo::QeMorphemeEvent& event);
    void lookUpNames();
    void findBonesAndMeshes();
    void pinHead(qevo::QeRnSkeletonPose& headPose);
    void enterHeadState(uint32_t state, const float* worldMatrix);
    qevo::QeExistComponent* findExist() const;
    void setMesh(int32_t mesh, bool visible);
    void changeHideCount(bool raise);

    uint8_t partIds[eParts3][16] = {};
    uint64_t bodyMaterial = 0, helmetMaterial = 0, neckMaterial = 0;
    qevo::QeGameComponent* parts[eParts3] = {}; // the linked part objects (roots); not owned
    KartDriverComponent* driver = nullptr;      // the body's; not owned
    GenericMorphemeComponent* headAnimation = nullptr;
    uint32_t headState = 0;
    float helmetScale = 1.0f;

    AnimParameterDriver params[kKartParamSlots];
    AnimVectorParameterDriver vectors[kKartVectorTargets];
    int32_t requestIds[kKartRequests];
    uint16_t stateNodes[kKartStateNodes];
    uint32_t stateNodeCount = 0;
    uint16_t variationMasks[kKartParamSlots] = {};

    int16_t tyreLocalBones[kWheels][kTyreBoneSets];
    int16_t tyreRefBones[kWheels][kTyreBoneSets];
    int16_t wheelBones[kWheels], hubBones[kWheels], suspensionBones[kWheels], tyreBones[kWheels];
    int16_t tyreMeshes[kWheels];
    int16_t batteryMeshes[2]; // "vfx_kers_bl", "vfx_kers_br"
    int16_t damageMeshes[eDamageMeshes];
    qevo::QeModelNodeRef tyreScroll[kWheels], tyreRotation[kWheels];
    qevo::QeModelNodeRef batteryRefs[2][3]; // "g_globalColour", "g_globalAlpha", "g_uvExplicitShift"
    qevo::QeVector4 storedWheels[kWheels] = {};
    uint8_t wheelStored[kWheels] = {};

    // Head network pinning, looked up once.
    bool headBonesLooked = false;
    int32_t headHelmetBone = -1, headAttachBone = -1, kartBodyBone = -1;
    qevo::QeTransform headRotation;
};

} // namespace game
