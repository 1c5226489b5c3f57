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
    // The frame's animation: part visibility, the driving state into the parameter slots, the
    // tyre flag, the idle fidgets and the wheel spin (with a network and a kart); then the
    // update-flag throttle. Once a frame, before the networks step (KartSkinUpdate.cpp).
    void update(float dt) override;

    // The kart network's events: damage stages, tyre change and wheel spin; other ids ignored.
    void onNetworkEvent(uint32_t id);
    // Marks the damage reaction pending while the race's damage system runs with damage on; the
    // new value.
    bool setDamagePending(bool pending);

    // Wheel visuals after each step of the kart network (KartWheelVisuals.cpp): the distance
    // rolled, the tyre textures and every wheel's hub.
    void onKartPose();
    // Writes the tyre material's scroll (s, 0, tyre flag, 0) and rotation (1, 0, 0, a) where the
    // wheel's tyre has them.
    void setTyreTextureMotion(uint32_t wheel, float scroll, float angle);
    // A human kart's hub: its position stored, the front wheels turned by the steering wheel.
    void updateWheel(float dt, uint32_t wheel);
    // Wheel spin of the start line: forward (301) or backward (303) from 0, or off (302).
    void startWheelSpin(bool forward);
    void stopWheelSpin();
    void updateWheelSpin(float dt);

    // The parts as they come and go (watch names compared as 16 bytes). A part without the
    // component it needs gives 87 and stays recorded.
    qevo::QEerrno onPartLinked(qevo::QeGameComponent* part, const uint8_t watchName[16]) override;
    qevo::QEerrno onPartUnlinked(qevo::QeGameComponent* part, const uint8_t watchName[16]) override;

    // Requests by slot: to the kart network and, while a driver is linked, the driver network
    // (the driver's result then, else the kart's); the second form to the driver alone.
    bool sendRequest(uint32_t request, bool on);
    bool sendDriverRequest(uint32_t request, bool on);
    // The last kRequestHistory requests sent, oldest first, for the debug display and tests:
    // the request index, with kDriverOnlyRequest added when it went to the driver alone.
    static constexpr uint32_t kRequestHistory = 16;
    static constexpr uint32_t kDriverOnlyRequest = 0x100;
    uint32_t getRequestHistory(uint32_t* out) const; // the count written, at most kRequestHistory
    void clearRequestHistory() { requestCount = 0; }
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
    // The body leaves the kart for the placement as well.
    void placeDriverAt(const qevo::QeMatrix4& transform) override;
    void onHeadEvent(uint32_t id, float weight, bool flagged);

    // Damage meshes: state 0 major, 1 minor, 2 none; the overlays hidden when asked.
    void applyDamageMeshes(uint32_t damageState, bool hideOverlays);
    void setUndamagedPartsShown(bool shown);

    // The wheel's position in the kart's frame: the stored one once stored, else the hub bone's
    // translation in the current pose; (0, 0, 0) without such a wheel.
    void getWheelPosition(uint32_t wheel, qevo::QeVector4* out);
    // The hub position the wheel visuals store once; getWheelPosition returns it from then on.
    void storeWheelPosition(uint32_t wheel, const qevo::QeVector4& position);
    bool isWheelStored(uint32_t wheel) const { return wheel < kWheels && wheelStored[wheel] != 0; }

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

    // The kart's frame calls (KartGestures.cpp). The kart sets kShownFlags in the visibility
    // word while it is shown.
    static constexpr uint16_t kShownFlags = 0x50;
    // Queues a driver gesture; false when refused.
    bool requestReaction(uint32_t kind, uint32_t side, float delay, float timeout, bool exclusive);
    void updateReactions(float dt); // plays the pending gesture, counts the cooldowns down
    bool isDriverReady() const;     // the driver network is in its undamaged state machine
    void playGesture(uint32_t kind, uint32_t side);
    bool isBubbleRequestActive() const;
    void requestBubbleExit();
    void applyDamageState(uint32_t state);
    KartGestures gestures;

    KartNetworkDetail kartNetwork;
    KartNetworkDetail driverNetwork;
    uint16_t visibility = kDefaultVisibility; // part visibility bits
    uint8_t damagePending = 0;
    uint8_t debrisPending = 0;
    uint8_t headEventFlag = 0;

    // Per-frame state (KartSkinUpdate.cpp).
    float frameTime = 0.0f;           // s, of the last update, for the pose callback
    uint32_t activeNode = 0;          // the kart network's first active state entry
    float previousSpeed = 0.0f;
    float brakeHeldTime = 0.0f;       // s
    float cornerTime = 0.0f;          // s
    uint32_t previousGear = 0, currentGear = 0;
    uint8_t tyreFlag = 0;             // the wet tyres the model shows
    float tyreFollowTime = 0.0f;      // s the kart's wet-tyre flag has differed
    struct IdleFidgets {
        float reference = 0.0f;       // idle time the fidgets count from
        uint8_t referenceTaken = 0;
        uint8_t active = 0;
        float nextStepTime = 0.0f;    // s of idle time
        uint32_t step = 9;            // into the fidget table
    } fidgets;

    // Wheel visuals (KartWheelVisuals.cpp).
    float distanceCovered = 0.0f;     // world units rolled forward since construction
    uint8_t wheelSpinOn = 0;
    uint8_t wheelSpinForward = 0;
    float wheelSpinTime = 0.0f;       // s
    float wheelSpinAngle = 0.0f;      // rad, signed by the direction

    // The part itself when it is of `type`, else its component of that type when it is a
    // hierarchy; null otherwise. The ghost finds its driver's parts this way too.
    static qevo::QeGameComponent* findPartComponent(qevo::QeGameComponent* part, const qevo::QeObjectTypeInfo* type);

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
    // A component of a part object: the root itself or one of its direct children; null for none.

    // The frame's steps (KartSkinUpdate.cpp).
    void updatePartVisibility();
    float measureSpeed() const;
    float measureSpeedChange(float speed, float dt) const;
    void updateBrakeSmooth(float dt);
    void updateAcceleration(float change, float dt);
    void updateBrake(float change, float dt);
    void updateCorner(float dt);
    void updateGear();
    void updateLookBack(float dt);
    void updateDamageParameters(float dt);
    void followTyreFlag(float dt);
    void updateIdleFidgets();
    void stopIdleFidgets();
    void runFidgetStep();
    void readGestureCooldowns();
    void applyDamageStageOne();
    void applyDamageStageTwo();
    void setTakeDamageStages();
    static void onNetworkEventListener(void* user, const qevo::QeMorphemeEvent& event);
    static void onKartPoseCallback(void* user, qevo::QeRnSkeletonPose& pose, const qevo::QeVector4&,
                                   const qevo::QeQuaternion&);
    // The wheel debug view's kept contact heights.
    float keptContactHeight[kWheels] = {};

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
    uint32_t requestHistory[kRequestHistory] = {};
    uint32_t requestCount = 0; // ever sent since the last clear
    void recordRequest(uint32_t entry);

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
