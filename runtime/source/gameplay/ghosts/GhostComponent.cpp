// The ghost kart's component: reads the ghost's driver parts, switches its kart and driver to
// the ghost material, stands all three at the replayed pose and animates wheels and driver from
// the replayed motion. The replay itself is the ghost race system's.
#include "gameplay/ghosts/GhostComponent.h"

#include "animation/AnimPoseOps.h"
#include "animation/BoneDescendants.h"
#include "animation/GenericMorphemeComponent.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/links/QeExistComponent.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/ghosts/RaceSystemGhost.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "kart/animation/KartSkinComponent.h"
#include "renderer/scene/models/QeRnSkeleton.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace game {

using namespace qevo;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.2831855f;
// The order is relied on by turnWheels: indices 0 and 1 are the steered front wheels, 1 and 2 the
// right-hand ones.
constexpr const char* kWheelSuffixes[GhostComponent::kWheels] = {"fl", "fr", "br", "bl"};
// Must keep the order of the parameter enum, because one index picks the name, both node ids and
// the value.
constexpr const char* kParameterNames[GhostComponent::eParameters] = {"speed", "acceleration", "lean", "steeringwheel",
                                                                      "look_back"};
// Each name serves twice: as the key under which initialise finds the part, and as the watch name
// that onPartLinked compares.
constexpr const char kBodyWatch[] = "DriverBody";
constexpr const char kHelmetWatch[] = "DriverHelmet";

QeEventLinkWords watchWords(const char* name)
{
    QeEventLinkWords words{};
    // The words start zeroed, so a shorter name is padded and all 16 bytes can be compared. Links
    // must be added and removed with the same padded form.
    memcpy(words.words, name, strnlen(name, 16));
    return words;
}

bool isWatch(const uint8_t watchName[16], const char* name)
{
    const QeEventLinkWords words = watchWords(name);
    return memcmp(words.words, watchName, 16) == 0;
}

// The ghost's driver and helmet parts are found as the kart's skin finds its own.
QeGameComponent* findPartComponent(QeGameComponent* part, const QeObjectTypeInfo* type)
{
    return KartSkinComponent::findPartComponent(part, type);
}

void setWorldMatrixOf(QeGameComponent* part, const QeMatrix4& pose)
{
    if (QeWorldObjectComponent* object = static_cast<QeWorldObjectComponent*>(findPartComponent(part, &QeWorldObjectComponent::typeInfo)))
        object->setWorldMatrix(&pose.row[0].x, nullptr);
}

void ghostMaterial(QeModelComponent* model)
{
    // A part may come without a model, so null is accepted here once for all callers.
    if (model != nullptr)
        model->setMaterialSwitch("ghost", "ghost");
}

// `bone`'s model-space transform turned by `turn` about its own axes (turn applied first).
void turnBone(QeRnSkeletonPose& pose, int32_t bone, const QeTransform& turn)
{
    // A bone the rig lacks has index -1 and is skipped, so the other bones still move.
    if (bone < 0 || uint32_t(bone) >= pose.getBoneCount())
        return;
    const QeTransform currentBone = animBoneTransform(pose, uint32_t(bone));
    QeTransform target, inverse, delta;
    QeTransform::multiply(&target, currentBone, turn);
    qeTransformInverse(&inverse, currentBone);
    // animComposeOntoBone takes a change and not a final transform. Target times the inverse of
    // the current one is the change that carries the bone from where it is to the target.
    QeTransform::multiply(&delta, target, inverse);
    animComposeOntoBone(pose, uint32_t(bone), delta, nullptr, 0);
}

} // namespace

const QeObjectTypeInfo GhostComponent::typeInfo("GhostComponent", "GhostComponent", &QeGameComponent::typeInfo);

static RaceComponentFactory<GhostComponent, RaceSystemGhost> s_ghostFactory("GhostComponent");

QEerrno registerGhostComponent(QeComponentFactoryList& list, QeIAllocPool& pool, RaceSystemGhost* system)
{
    return registerRaceComponent(list, pool, s_ghostFactory, system);
}

GhostComponent::GhostComponent()
{
    // Fits the attach bone that attachDriver looks for first; the fallback bone brings its own
    // offset.
    qeMatrixFromEuler(&attachOffset, QeVector4{kPi, 0.0f, kPi / 2.0f, 0.0f});
    // Until a lookup succeeds every id says "no node", which animate skips.
    for (uint32_t p = 0; p < eParameters; ++p)
        kartParameters[p] = driverParameters[p] = QeMorphemeComponent::kNoNode;
}

const QeObjectTypeInfo* GhostComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* GhostComponent::queryInterface(const QeObjectTypeInfo* type)
{
    // The cast matters: the interface is a separate base, and a caller that gets a void pointer
    // cannot adjust it itself.
    if (type == &QePartLinkInterface::typeInfo)
        return static_cast<QePartLinkInterface*>(this);
    return QeGameComponent::queryInterface(type);
}

QEerrno GhostComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    if (parent != nullptr) {
        exist = static_cast<QeExistComponent*>(parent->findComponent(&QeExistComponent::typeInfo));
        model = static_cast<QeModelComponent*>(parent->findComponent(&QeModelComponent::typeInfo));
        morpheme = static_cast<QeMorphemeComponent*>(parent->findComponent(&QeMorphemeComponent::typeInfo));
    }
    // The kart object is the world object the component sits under, not one of its siblings.
    world = findComponentTransform(*this);
    // A ghost without its rig could never be posed from the replay.
    if (morpheme == nullptr)
        return qeSetErrno(QE_ENOATTR);
    // Only the parts' references are read here; the parts themselves arrive later through the
    // links made in onActivate.
    const QEerrno bodyErr = context.scopeChain.getValue(kBodyWatch, driverBody);
    const QEerrno helmetErr = context.scopeChain.getValue(kHelmetWatch, driverHelmet);
    if (bodyErr != QE_OK || helmetErr != QE_OK)
        return qeSetErrno(QE_ENOATTR);
    ghostMaterial(model);
    return QE_OK;
}

void GhostComponent::lookUpKartRig()
{
    // Without a pose all bone indices become -1 and the wheels simply stay still.
    QeRnSkeletonPose* pose = morpheme != nullptr ? morpheme->getPose() : nullptr;
    char name[32];
    for (uint32_t w = 0; w < kWheels; ++w) {
        snprintf(name, sizeof name, "bone_wheel_%s", kWheelSuffixes[w]);
        wheelBones[w] = pose != nullptr ? animFindBone(*pose, name) : -1;
        snprintf(name, sizeof name, "bone_hub_%s", kWheelSuffixes[w]);
        hubBones[w] = pose != nullptr ? animFindBone(*pose, name) : -1;
    }
    for (uint32_t p = 0; p < eParameters; ++p)
        kartParameters[p] = morpheme != nullptr ? morpheme->findControlParameter(kParameterNames[p]) : QeMorphemeComponent::kNoNode;
}

QEerrno GhostComponent::onActivate()
{
    // Comes before the callback is set, because turnWheels uses these indices as soon as a pose
    // arrives.
    lookUpKartRig();
    if (morpheme != nullptr)
        morpheme->setEventCallback(&onKartPose, this);
    // `listed` keeps a repeated activation from entering the kart twice, and tells onDeactivate
    // whether there is an entry to remove.
    if (system != nullptr && !listed) {
        const QEerrno err = system->addGhostKart(this);
        if (err != QE_OK)
            return err;
        listed = true;
    }
    // Without this component there is no way to watch for the driver parts, so the kart runs
    // alone.
    if (exist == nullptr)
        return QE_OK;
    const QEerrno bodyErr = exist->addEventLink(driverBody, watchWords(kBodyWatch));
    const QEerrno helmetErr = exist->addEventLink(driverHelmet, watchWords(kHelmetWatch));
    // Both links are attempted even if the first fails; the body's error takes precedence.
    return bodyErr != QE_OK ? bodyErr : helmetErr;
}

QEerrno GhostComponent::onDeactivate()
{
    if (exist != nullptr) {
        exist->removeEventLink(driverBody, watchWords(kBodyWatch));
        exist->removeEventLink(driverHelmet, watchWords(kHelmetWatch));
    }
    // The callback holds a bare pointer to this component, so it must be gone before the component
    // is.
    if (morpheme != nullptr)
        morpheme->setEventCallback(nullptr, nullptr);
    forgetDriver();
    if (system != nullptr && listed)
        system->removeGhostKart(this);
    listed = false;
    return QE_OK;
}

void GhostComponent::setDriverNetwork(GenericMorphemeComponent* network)
{
    // The old driver's rig would otherwise keep calling this component.
    forgetDriver();
    driver = network;
    // The attach bone's index belongs to one driver rig, so attachDriver has to search again for
    // the new one.
    kartBodyBone = attachBone = -1;
    if (driver == nullptr)
        return;
    if (QeMorphemeComponent* driverRig = driver->getMorpheme())
        driverRig->setEventCallback(&onDriverPose, this);
    // A parameter the network lacks is expected to come back as "no node" and is then skipped in
    // animate.
    for (uint32_t p = 0; p < eParameters; ++p)
        driverParameters[p] = driver->findControlParameter(kParameterNames[p]);
}

// Also runs with no driver set, in which case it only resets the ids; deactivation, unlinking and
// replacement can all call it freely.
void GhostComponent::forgetDriver()
{
    if (driver != nullptr && driver->getMorpheme() != nullptr)
        driver->getMorpheme()->setEventCallback(nullptr, nullptr); // it would name this component after it goes
    driver = nullptr;
    for (uint16_t& node : driverParameters)
        node = QeMorphemeComponent::kNoNode;
}

QEerrno GhostComponent::onPartLinked(QeGameComponent* part, const uint8_t watchName[16])
{
    if (isWatch(watchName, kBodyWatch)) {
        body = part;
        bodyModel = static_cast<QeModelComponent*>(findPartComponent(part, &QeModelComponent::typeInfo));
        ghostMaterial(bodyModel);
        // A body without a network passes null, which leaves the ghost with a driver that is
        // placed but not animated.
        setDriverNetwork(static_cast<GenericMorphemeComponent*>(findPartComponent(part, &GenericMorphemeComponent::typeInfo)));
    } else if (isWatch(watchName, kHelmetWatch)) {
        helmet = part;
        helmetModel = static_cast<QeModelComponent*>(findPartComponent(part, &QeModelComponent::typeInfo));
        ghostMaterial(helmetModel);
    } else {
        // Links under other names are not this component's concern and count as success.
        return QE_OK;
    }
    // A part that comes late takes the ghost's place and visibility at once.
    setWorldMatrixOf(part, current);
    setModelsVisible(visible);
    return QE_OK;
}

QEerrno GhostComponent::onPartUnlinked(QeGameComponent* part, const uint8_t watchName[16])
{
    // The part is compared as well as the name, so a late unlink of a replaced part does not drop
    // its successor.
    if (isWatch(watchName, kBodyWatch) && part == body) {
        forgetDriver();
        body = nullptr;
        bodyModel = nullptr;
    } else if (isWatch(watchName, kHelmetWatch) && part == helmet) {
        helmet = nullptr;
        helmetModel = nullptr;
    }
    return QE_OK;
}

void GhostComponent::applyPose(const QeMatrix4& pose)
{
    // animate measures motion between these two poses, so the calls belong in pairs. Two poses
    // before one animate lose the first move; two animates after one pose count the same move
    // twice.
    previous = current;
    current = pose;
    if (world != nullptr)
        world->setWorldMatrix(&pose.row[0].x, nullptr);
    setWorldMatrixOf(body, pose);
    setWorldMatrixOf(helmet, pose);
}

const float* GhostComponent::getKartObjectMatrix() const
{
    return world != nullptr ? world->worldMatrix : nullptr;
}

const float* GhostComponent::getDriverObjectMatrix() const
{
    const QeWorldObjectComponent* object =
        static_cast<const QeWorldObjectComponent*>(findPartComponent(body, &QeWorldObjectComponent::typeInfo));
    return object != nullptr ? object->worldMatrix : nullptr;
}

void GhostComponent::setModelsVisible(bool on)
{
    // Remembered for parts that are linked later.
    visible = on;
    for (QeModelComponent* shown : {model, bodyModel, helmetModel})
        if (shown != nullptr)
            shown->setVisible(on);
}

void GhostComponent::animate(float dt)
{
    // Row 3 of the pose holds the position and row 2 the forward axis, which gives the heading
    // below.
    const QeVector4 move{current.row[3].x - previous.row[3].x, current.row[3].y - previous.row[3].y,
                         current.row[3].z - previous.row[3].z, 0.0f};
    const float step = std::sqrt(move.x * move.x + move.y * move.y + move.z * move.z);
    // A step this long is a change of place and not driving, so it adds no speed, no steering and
    // no wheel roll.
    const bool jumped = step > kLargestStep;
    float speed = 0.0f, raw = 0.0f;
    // Also keeps a zero frame time out of the divisions below.
    if (dt > 0.0f && !jumped) {
        speed = step / dt;
        // The heading turned between the poses, as the yaw rate a kart of this wheel base steers.
        const float before = std::atan2(previous.row[2].x, previous.row[2].z);
        const float after = std::atan2(current.row[2].x, current.row[2].z);
        float turn = after - before;
        // Takes the short way round: from 3.0 to -3.0 the difference is -6.0, which becomes a turn
        // of about 0.28.
        if (turn > kPi)
            turn -= kTwoPi;
        else if (turn < -kPi)
            turn += kTwoPi;
        // The steering angle is the arctangent of yaw rate times wheel base over speed. Near
        // standstill the division would turn tiny heading changes into full lock, so the target
        // stays 0.
        if (speed > 0.5f)
            raw = std::atan(turn / dt * kWheelBase / speed);
        wheelDistance += step;
    }
    // Closes a share of the gap each frame. The limit of 1 makes a long frame land on the target
    // and not swing past it. It also runs after a jump, easing the wheels back to straight.
    steerAngle += (raw - steerAngle) * std::min(1.0f, dt * kSteerResponse);
    // Only the sign is used: negative means the kart moved against its own heading.
    const float forward = move.x * current.row[2].x + move.y * current.row[2].y + move.z * current.row[2].z;
    const float speedValue = std::clamp(speed * kSpeedScale, 0.0f, kSpeedParameterMax);
    const float steerValue = std::clamp(steerAngle / kFullSteer, -1.0f, 1.0f);
    parameterValues[eSpeed] = speedValue;
    // This parameter carries the speed with its direction, and no change of speed is worked out.
    parameterValues[eAcceleration] = forward < 0.0f ? -speedValue : speedValue;
    parameterValues[eLean] = steerValue;
    parameterValues[eSteeringWheel] = steerValue;
    parameterValues[eLookBack] = 0.0f; // a replay never looks back
    for (uint32_t p = 0; p < eParameters; ++p) {
        // Kart and driver ids come from different networks, so each is checked and set on its own.
        if (morpheme != nullptr && kartParameters[p] != QeMorphemeComponent::kNoNode)
            morpheme->setFloatParameter(kartParameters[p], parameterValues[p]);
        if (driver != nullptr && driverParameters[p] != QeMorphemeComponent::kNoNode)
            driver->setControlParameterById(driverParameters[p], parameterValues[p]);
    }
}

void GhostComponent::turnWheels(QeRnSkeletonPose& kartPose)
{
    // Distance over circumference is the number of turns: one and a half circumferences give 1.5
    // turns, or 3 pi.
    const float spin = wheelDistance / kWheelCircumference * kTwoPi;
    for (uint32_t w = 0; w < kWheels; ++w) {
        // The right-hand wheels face the other way along their axle.
        const float angle = w == 1 || w == 2 ? -spin : spin;
        // Steering goes before rolling because turnBone starts from the bone's present transform;
        // the roll then acts about an axle that already includes whatever the hub's turn did to
        // the wheel.
        if (w < 2) {
            QeTransform steer;
            qeTransformFromYaw(&steer, steerAngle);
            turnBone(kartPose, hubBones[w], steer);
        }
        QeTransform roll;
        qeTransformFromEuler(&roll, QeVector4{angle, 0.0f, 0.0f, 0.0f});
        turnBone(kartPose, wheelBones[w], roll);
    }
}

void GhostComponent::attachDriver(QeRnSkeletonPose& driverPose)
{
    QeRnSkeletonPose* kartPose = morpheme != nullptr ? morpheme->getPose() : nullptr;
    // The driver can be seated only while the kart has a pose to seat it on.
    if (kartPose == nullptr)
        return;
    // Searched once and then kept; setDriverNetwork resets both indices when the driver changes.
    if (kartBodyBone < 0 || attachBone < 0) {
        kartBodyBone = animFindBone(*kartPose, "bone_body_01");
        attachBone = animFindBone(driverPose, "bone_driver_attach_bone");
        // The fallback bone has its axes set differently, so its offset is a quarter turn of yaw.
        if (attachBone < 0) {
            attachBone = animFindBone(driverPose, "driver_attach_bone");
            qeTransformFromYaw(&attachOffset, kPi / 2.0f);
        }
        if (kartBodyBone < 0 || attachBone < 0)
            return; // tried again on the next pose
    }
    QeTransform target, inverse, attach;
    // The seat is the kart's body bone moved by the offset. Multiplying it by the inverse of the
    // attach bone's transform gives the one movement that brings that bone onto the seat.
    QeTransform::multiply(&target, animBoneTransform(*kartPose, uint32_t(kartBodyBone)), attachOffset);
    qeTransformInverse(&inverse, animBoneTransform(driverPose, uint32_t(attachBone)));
    QeTransform::multiply(&attach, target, inverse);
    // The driver network's lists carry only the bones below the attach bone; without a network
    // the whole model set is recomputed.
    if (driver != nullptr)
        moveBoneWithDescendants(driverPose, attach, attachBone, driver->getBoneLists());
    else
        animComposeOntoBone(driverPose, uint32_t(attachBone), attach, nullptr, 0);
}

void GhostComponent::onKartPose(void* user, QeRnSkeletonPose& pose, const QeVector4&, const QeQuaternion&)
{
    // `user` is the component that onActivate registered with the kart's rig.
    static_cast<GhostComponent*>(user)->turnWheels(pose);
}

void GhostComponent::onDriverPose(void* user, QeRnSkeletonPose& pose, const QeVector4&, const QeQuaternion&)
{
    // Runs on the driver's pose but reads the kart's as it stands at that moment, so the driver
    // follows the kart pose evaluated last.
    static_cast<GhostComponent*>(user)->attachDriver(pose);
}

} // namespace game
