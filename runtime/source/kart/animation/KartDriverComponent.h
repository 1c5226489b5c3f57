// The driver body's animation component and its two companions. KartDriverComponent keeps the
// driver network in step with the kart it is linked to: it mirrors the kart's parameter slots
// every frame (not "damage", "double_damage" or "takedamage_stages"), takes the requests the
// kart forwards, pins the driver skeleton to the kart's driver bone, scales the helmet, and
// places the driver, head and helmet at the kart's world matrix (or, in a sequence, at a detached
// one). Objects named "DrvrFace????" or "OneBone????" are face networks and skip all of that.
// KartDriverEvents turns the driver network's events into part visibility; KartAnimTTest is a
// test component whose first ten are listed. Update thread.
#pragma once
#include "base/core/maths/QeTransform.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/animation/KartMorphemeComponent.h"

#include <cstdint>

namespace qevo {
class QeRnSkeletonPose;
struct QeMorphemeEvent;
} // namespace qevo

namespace game {

class KartSkinComponent;

// The driver's bones as the track-side animation reads them; -1 when absent.
struct KartDriverBoneBlock {
    int16_t kartBodyBone = -1; // "bone_body_01" in the kart rig
    int16_t attachBone = -1;   // "bone_driver_attach_bone" (or "driver_attach_bone") in the driver rig
    int16_t helmetBone = -1;   // "bone_helmet" in the driver rig
    bool looked = false;       // looked up at the first pinning
};

class KartDriverComponent : public KartMorphemeComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartDriver", parent "KartMorpComp"

    KartDriverComponent(qevo::QeIAllocPool& pool, KartGameServices* services);
    ~KartDriverComponent() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // The base's; the kart module's take-over (network off until linked), the pose callback, the
    // "neck" mesh. 0 unless the base fails.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno onActivate() override; // names (not for a face network), bone lists
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override; // leaves the module's list
    void update(float dt) override;     // mirror, then the throttle; the module runs it while linked
    void postUpdate(float dt) override; // world matrices

    // Links made by the kart component.
    void linkKart(KartSkinComponent* kartComponent);
    void unlinkKart();
    void setHeadObject(qevo::QeGameComponent* object) { headObject = object; }
    void setHelmetObject(qevo::QeGameComponent* object) { helmetObject = object; }
    // Attached: the kart's world matrix; detached: `worldMatrix` (16 floats by rows; may be null
    // when attaching).
    void setAttached(bool on, const float* worldMatrix);
    void setNeckShown(bool shown);
    void setNetworkSwitched(bool on);

    bool sendRequest(uint32_t request, bool on);
    bool isNodeActive(uint32_t entry) const;
    // Bone index of the driver's skeleton by name; -1 when absent.
    int32_t findNode(const char* name) const { return findBone(name); }
    const KartDriverBoneBlock& getBoneBlock() const { return bones; }

    KartSkinComponent* getKartComponent() const { return kartComponent; }
    qevo::QeGameComponent* getHeadObject() const { return headObject; }
    qevo::QeGameComponent* getHelmetObject() const { return helmetObject; }
    bool isAttached() const { return attached != 0; }
    uint16_t getParameterIndex(uint32_t slot) const { return parameterIndex[slot]; }
    int32_t getRequestId(uint32_t request) const { return requestIds[request]; }
    uint32_t getStateNodeCount() const { return stateNodeCount; }

    uint8_t active = 0; // linked to a kart: the kart module updates it

private:
    static void onDriverPose(void* user, qevo::QeRnSkeletonPose& pose, const qevo::QeVector4&, const qevo::QeQuaternion&);
    void pin();

    KartSkinComponent* kartComponent = nullptr; // not owned
    qevo::QeGameComponent* headObject = nullptr;
    qevo::QeGameComponent* helmetObject = nullptr;
    KartDriverBoneBlock bones;
    int32_t neckMesh = -1;
    uint8_t attached = 1;
    float detachedWorld[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    qevo::QeTransform attachRotation;
    uint16_t stateNodes[kDriverStateNodes];
    uint32_t stateNodeCount = 0;
    uint16_t parameterIndex[kKartParamSlots];
    int32_t requestIds[kKartRequests];
};

class KartDriverEvents : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartDriverEvents", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override;
    // 172/173 hide the body/helmet, 185/186 show them (visibility bits 0 and 2 of the kart's
    // component); other ids change nothing here.
    void onDriverEvent(uint32_t id);

private:
    static void onEvent(void* user, const qevo::QeMorphemeEvent& event);
    qevo::QeMorphemeComponent* animation = nullptr;
    KartDriverComponent* driver = nullptr;
};

class KartAnimTTest : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartAnimTTest", parent "GameComp"
    static constexpr uint32_t kMaxListed = 10;
    ~KartAnimTTest() override; // leaves the list
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The base's; then keeps its owner and joins the list while there is room.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    static uint32_t listedCount();
    static KartAnimTTest* listed(uint32_t index); // null outside

    qevo::QeGameComponent* owner = nullptr;
};

} // namespace game
