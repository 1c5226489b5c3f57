// The ghost kart of a time trial: a placed kart object that replays a recorded lap instead of
// being driven. The component names the driver body and the helmet objects the ghost carries
// (template attributes "DriverBody" and "DriverHelmet", 16-byte object ids, watched through the
// kart object's "Exist" component) and gives the kart's and their models the "ghost" material.
// Each frame the ghost system poses it: the kart, the driver body and the helmet stand at the
// replayed matrix, the wheels turn and steer from the replayed motion and the driver sits on
// the kart's body bone. The ghost race system registers the factory. Update thread only.
#pragma once
#include "base/core/maths/QeTransform.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/links/QePartLinkInterface.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeExistComponent;
class QeIAllocPool;
class QeModelComponent;
class QeMorphemeComponent;
class QeRnSkeletonPose;
class QeWorldObjectComponent;
} // namespace qevo

namespace game {

class GenericMorphemeComponent;
class RaceSystemGhost;

class GhostComponent : public qevo::QeGameComponent, public qevo::QePartLinkInterface {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GhostComponent", parent "GameComp"
    static constexpr uint32_t kAssetIdBytes = 16;
    static constexpr uint32_t kWheels = 4; // "fl", "fr", "br", "bl"
    // The control parameters the replay drives on the kart's and the driver's networks.
    enum Parameter : uint32_t { eSpeed, eAcceleration, eLean, eSteeringWheel, eLookBack, eParameters };
    static constexpr float kSpeedScale = 0.02f;        // parameter per m/s
    static constexpr float kSpeedParameterMax = 2.0f;
    static constexpr float kFullSteer = 0.9424779f;     // rad: the steering parameters at +-1
    static constexpr float kWheelCircumference = 3.1177165f; // m driven per wheel turn
    static constexpr float kWheelBase = 1.6f;          // m: turns the replayed yaw rate into a steering angle
    static constexpr float kSteerResponse = 8.0f;      // 1/s: how fast the shown steering follows
    static constexpr float kLargestStep = 10.0f;       // m: a longer move in one frame is a jump, not driving

    GhostComponent();
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override; // the part-link interface
    // The base's; then the kart object's components. 87 when the kart object has no "Morpheme"
    // component or either attribute is missing (both are still read); the "ghost" material
    // switch is set only on success.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // Wheel and hub bones, the kart rig's pose callback, the control parameters, the ghost list
    // (12 when it is full: the kart is then not driven) and the watches of the driver parts.
    qevo::QEerrno onActivate() override;
    // Leaves the ghost list; the watches and callbacks go.
    qevo::QEerrno onDeactivate() override;
    // "DriverBody": the driver's model (ghost material), its network and the attach callback;
    // "DriverHelmet": the helmet's model (ghost material). Other watches are ignored.
    qevo::QEerrno onPartLinked(qevo::QeGameComponent* part, const uint8_t watchName[16]) override;
    qevo::QEerrno onPartUnlinked(qevo::QeGameComponent* part, const uint8_t watchName[16]) override;

    qevo::QeModelComponent* getModel() const { return model; }
    qevo::QeMorphemeComponent* getMorpheme() const { return morpheme; }
    qevo::QeExistComponent* getExist() const { return exist; }
    qevo::QeGameComponent* getDriverBody() const { return body; }
    qevo::QeGameComponent* getHelmet() const { return helmet; }

    // The replayed pose becomes the world matrix of the kart object, the driver body and the
    // helmet, and the ghost's current matrix (the one before it kept as the previous).
    void applyPose(const qevo::QeMatrix4& pose);
    // The kart body, the driver body and the helmet shown or hidden together.
    void setModelsVisible(bool visible);
    const qevo::QeMatrix4& getWorldMatrix() const { return current; }
    const qevo::QeMatrix4& getPreviousMatrix() const { return previous; }
    // The matrices the kart object and the driver body's object stand at in the world (16
    // floats by rows); null without the object.
    const float* getKartObjectMatrix() const;
    const float* getDriverObjectMatrix() const;

    // The animation step: speed, acceleration, lean, steering and look-back on both networks
    // from the last two poses over `dt`; the steering angle smoothed, the distance the wheels
    // have rolled grown (a jump of more than kLargestStep rolls nothing).
    void animate(float dt);
    float getSteerAngle() const { return steerAngle; }
    float getWheelDistance() const { return wheelDistance; }
    float getParameter(Parameter which) const { return parameterValues[which]; }

    // The rig callbacks, public for hosts that pose by hand: the wheels turned on the kart's
    // pose, the driver's attach bone put on the kart's "bone_body_01".
    void turnWheels(qevo::QeRnSkeletonPose& kartPose);
    void attachDriver(qevo::QeRnSkeletonPose& driverPose);
    int32_t getAttachBone() const { return attachBone; }
    const qevo::QeTransform& getAttachOffset() const { return attachOffset; }
    // For hosts that build the driver by hand (tests): what a "DriverBody" link finds.
    void setDriverNetwork(GenericMorphemeComponent* network);

    RaceSystemGhost* system = nullptr;        // set by the factory: the system the ghost belongs to
    uint8_t driverBody[kAssetIdBytes] = {};   // object id of the driver body spawned with the ghost
    uint8_t driverHelmet[kAssetIdBytes] = {}; // object id of the helmet

private:
    static void onKartPose(void* user, qevo::QeRnSkeletonPose& pose, const qevo::QeVector4&, const qevo::QeQuaternion&);
    static void onDriverPose(void* user, qevo::QeRnSkeletonPose& pose, const qevo::QeVector4&, const qevo::QeQuaternion&);
    void lookUpKartRig();
    void forgetDriver();

    qevo::QeExistComponent* exist = nullptr;         // siblings on the kart object; not owned
    qevo::QeModelComponent* model = nullptr;
    qevo::QeMorphemeComponent* morpheme = nullptr;
    qevo::QeWorldObjectComponent* world = nullptr;
    qevo::QeGameComponent* body = nullptr;           // the linked driver body's root; not owned
    qevo::QeModelComponent* bodyModel = nullptr;
    GenericMorphemeComponent* driver = nullptr;      // the driver body's network
    qevo::QeGameComponent* helmet = nullptr;         // the linked helmet's root; not owned
    qevo::QeModelComponent* helmetModel = nullptr;
    int32_t wheelBones[kWheels] = {-1, -1, -1, -1};
    int32_t hubBones[kWheels] = {-1, -1, -1, -1};
    int32_t kartBodyBone = -1;
    int32_t attachBone = -1;
    qevo::QeTransform attachOffset = {};
    uint16_t kartParameters[eParameters] = {};
    uint16_t driverParameters[eParameters] = {};
    float parameterValues[eParameters] = {};
    bool listed = false;
    bool visible = true;
    qevo::QeMatrix4 current = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    qevo::QeMatrix4 previous = current;
    float wheelDistance = 0.0f;
    float steerAngle = 0.0f;
};

// Links the "GhostComponent" factory into `list` over `pool` (once per list); every ghost it makes
// belongs to `system`. The link's result.
qevo::QEerrno registerGhostComponent(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                     RaceSystemGhost* system);

} // namespace game
