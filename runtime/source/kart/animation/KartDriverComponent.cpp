/*
 * Runs the driver's animation as a follower of a kart. The component registers with the kart
 * module at initialise with its network off, resolves names to ids at activation, and starts to
 * animate when a kart links itself. From then on each update copies the kart's parameter outputs,
 * the pose callback moves the finished skeleton onto the kart's body bone, and postUpdate places
 * the world objects. The links are plain pointers that are not owned, so unlinking has to clear
 * them before the kart goes. Network events travel the other way, from the driver's network to the
 * linked kart's visibility bits.
 */
#include "kart/animation/KartDriverComponent.h"

#include "animation/AnimPoseOps.h"
#include "animation/AnimationEventSound.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "renderer/scene/models/QeRnSkeleton.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo KartDriverComponent::typeInfo("KartDriver", "KartDriverComponent", &KartMorphemeComponent::typeInfo);
const QeObjectTypeInfo KartDriverEvents::typeInfo("KartDriverEvents", "KartDriverEvents", &QeGameComponent::typeInfo);
const QeObjectTypeInfo KartAnimTTest::typeInfo("KartAnimTTest", "KartAnimTTest", &QeGameComponent::typeInfo);

namespace {

constexpr float kPi = 3.14159265358979f;

// Slots the driver network never sees: the kart's damage is the kart's own.
bool isKartOnlySlot(uint32_t slot)
{
    return slot == eParamDamage || slot == eParamDoubleDamage || slot == eParamTakeDamageStages;
}

// Climbs to the topmost parent and casts only that one, so a world object halfway up is not found.
// Callers must expect null.
QeWorldObjectComponent* worldObjectOf(QeGameComponent* object)
{
    if (object == nullptr)
        return nullptr;
    while (object->parent != nullptr)
        object = object->parent;
    return qeSafeCast<QeWorldObjectComponent>(object);
}

// The entries in use are packed at 0 to s_testCount - 1, and those behind them are null. The list
// does not own its components.
KartAnimTTest* s_testList[KartAnimTTest::kMaxListed] = {};
uint32_t s_testCount = 0;

} // namespace

KartDriverComponent::KartDriverComponent(QeIAllocPool& owner, KartGameServices* gameServices)
    : KartMorphemeComponent(owner, gameServices)
{
    // This is the rotation for "bone_driver_attach_bone"; pin() replaces it when it falls back to
    // the other bone name.
    qeMatrixFromEuler(&attachRotation, QeVector4{kPi, 0.0f, kPi / 2.0f, 0.0f});
    // These three arrays have no initialisers in the class, and onActivate() skips the lookups for
    // a face network, so they must be marked as absent here.
    for (uint16_t& node : stateNodes)
        node = QeMorphemeComponent::kNoNode;
    for (uint16_t& index : parameterIndex)
        index = QeMorphemeComponent::kNoNode;
    for (int32_t& id : requestIds)
        id = -1;
}

KartDriverComponent::~KartDriverComponent()
{
    kartComponent = nullptr;
    headObject = helmetObject = nullptr;
    bones = KartDriverBoneBlock{};
}

const QeObjectTypeInfo* KartDriverComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno KartDriverComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = KartMorphemeComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    if (KartModule* module = getKartModule()) {
        module->addDriverComponent(this);
        switchNetworkOff(); // until a kart links the driver
    }
    if (animation != nullptr) {
        animation->setEventCallback(&onDriverPose, this);
        animation->setModelSpaceDeferred(true); // the pin rewrites most of the driver's bones
    }
    // Looked up once, because setNeckShown() uses the index at each call. It stays -1 without a
    // model.
    neckMesh = model != nullptr ? model->findPart("neck") : -1;
    return QE_OK;
}

QEerrno KartDriverComponent::onActivate()
{
    if (!isFaceNetwork() && animation != nullptr) {
        // Reset first, so that a second activation does not add to the old count.
        stateNodeCount = 0;
        for (uint32_t e = 0; e < kDriverStateNodes; ++e) {
            stateNodes[e] = animation->findNodeId(kDriverStateNodeNames[e]);
            stateNodeCount += stateNodes[e] != QeMorphemeComponent::kNoNode ? 1 : 0;
        }
        for (uint32_t s = 0; s < kKartParamSlots; ++s) {
            // "damage" is looked up although update() never writes it; only the other two
            // kart-only slots are left at kNoNode.
            const bool skipped = s == eParamDoubleDamage || s == eParamTakeDamageStages;
            parameterIndex[s] = skipped ? QeMorphemeComponent::kNoNode : animation->findControlParameter(kKartParams[s].name);
        }
        for (uint32_t r = 0; r < kKartRequests; ++r)
            requestIds[r] = animation->findNetworkId(kKartRequestNames[r]);
    }
    // Face networks get their bone lists too; only the name lookups are skipped for them.
    buildBoneLists();
    return QE_OK;
}

QEerrno KartDriverComponent::release(QeComponentFactoryList& factories)
{
    // Out of the module's list first: the base release destroys this component.
    if (KartModule* module = getKartModule())
        module->removeDriverComponent(this);
    return KartMorphemeComponent::release(factories);
}

void KartDriverComponent::update(float)
{
    if (!isFaceNetwork() && kartComponent != nullptr && animation != nullptr) {
        for (uint32_t s = 0; s < kKartParamSlots; ++s) {
            // The slot number is the shared key: the value comes from the kart's slot and goes to
            // this network's own index for the same name.
            if (!isKartOnlySlot(s))
                animation->setFloatParameter(parameterIndex[s], kartComponent->getSlot(s).getOutput());
        }
    }
    // Runs for face networks and unlinked drivers as well, hence outside the test above.
    updateNetworkFlags();
}

// The matrix is chosen once and given to all three objects, so body, head and helmet cannot drift
// apart. A detached driver needs no kart, while an attached one without a kart is left untouched.
void KartDriverComponent::postUpdate(float)
{
    const float* matrix = detachedWorld;
    if (attached != 0) {
        QeWorldObjectComponent* kartObject = kartComponent != nullptr ? worldObjectOf(kartComponent) : nullptr;
        if (kartObject == nullptr)
            return; // not linked: the driver stays where it is
        matrix = kartObject->worldMatrix;
    }
    // The cast gives the list a single element type, without which the loop would not compile.
    // Head and helmet may be null; worldObjectOf() passes that on and they are skipped.
    for (QeGameComponent* object : {static_cast<QeGameComponent*>(this), headObject, helmetObject}) {
        if (QeWorldObjectComponent* target = worldObjectOf(object))
            target->setWorldMatrix(matrix, nullptr);
    }
}

// The component must not be null, as it is dereferenced at once. The pointers are set before the
// network goes on, so that a pose callback already finds its kart.
void KartDriverComponent::linkKart(KartSkinComponent* component)
{
    kartComponent = component;
    kart = component->getKart();
    active = 1;
    switchNetworkOn();
}

void KartDriverComponent::unlinkKart()
{
    // Cleared before the network is switched off: onDriverPose() tests this pointer, so no later
    // pose can pin to the departed kart.
    kartComponent = nullptr;
    kart = nullptr;
    headObject = nullptr;
    active = 0;
    switchNetworkOff();
    if (animation != nullptr)
        animation->addBinding(nullptr);
}

// The matrix is copied, so the caller's need not outlive the call. Detaching with null reuses the
// last stored matrix, at first the identity; attaching ignores the argument.
void KartDriverComponent::setAttached(bool on, const float* worldMatrix)
{
    attached = on ? 1 : 0;
    if (!on && worldMatrix != nullptr)
        memcpy(detachedWorld, worldMatrix, sizeof detachedWorld);
}

void KartDriverComponent::setNeckShown(bool shown)
{
    if (model != nullptr)
        model->setPartVisible(neckMesh, shown);
}

// The last caller wins: a later linkKart(), unlinkKart() or a failed pin() switches the network
// again.
void KartDriverComponent::setNetworkSwitched(bool on)
{
    if (on)
        switchNetworkOn();
    else
        switchNetworkOff();
}

// Takes a slot number, not a network id. The range test must come before the array read, and an
// invalid slot or a missing network returns false.
bool KartDriverComponent::sendRequest(uint32_t request, bool on)
{
    return animation != nullptr && request < kKartRequests && animation->sendRequest(requestIds[request], on);
}

bool KartDriverComponent::isNodeActive(uint32_t entry) const
{
    return entry < kDriverStateNodes && animation != nullptr && animation->isNodeActive(stateNodes[entry]);
}

// Guards what pin() relies on: it dereferences kartComponent without a test. A detached driver
// keeps its animated pose unpinned.
void KartDriverComponent::onDriverPose(void* user, QeRnSkeletonPose&, const QeVector4&, const QeQuaternion&)
{
    KartDriverComponent* self = static_cast<KartDriverComponent*>(user);
    if (self->kartComponent != nullptr && !self->isFaceNetwork() && self->attached != 0)
        self->pin();
}

// Finds the move that carries the attach bone onto the kart's body bone and applies it to the
// attach bone and its descendants. It is target * inverse(current), so move * current gives target
// again: along one axis, with target 5 and current 2, the move is 3.
void KartDriverComponent::pin()
{
    if (!bones.looked) {
        // Set before the lookups, so a bone that is missing is not searched for again at each
        // pose.
        bones.looked = true;
        bones.kartBodyBone = int16_t(kartComponent->findBone("bone_body_01"));
        bones.attachBone = int16_t(findBone("bone_driver_attach_bone"));
        if (bones.attachBone < 0) {
            bones.attachBone = int16_t(findBone("driver_attach_bone"));
            // This bone takes a plain quarter turn in place of the constructor's rotation.
            qeQuaternionFromAngle(&attachRotation, kPi / 2.0f);
        }
        bones.helmetBone = int16_t(findBone("bone_helmet"));
    }
    // Both bones are needed to work out the move; without them the network is switched off. A
    // missing helmet bone does not stop the pinning.
    if (bones.kartBodyBone < 0 || bones.attachBone < 0) {
        switchNetworkOff();
        return;
    }
    QeTransform target, inverse, attach;
    QeTransform::multiply(&target, kartComponent->getBoneTransform(bones.kartBodyBone), attachRotation);
    qeTransformInverse(&inverse, animChainTransform(*animation->getPose(), uint32_t(bones.attachBone)));
    QeTransform::multiply(&attach, target, inverse);
    // The helmet's scale recomputes the whole pose, so the move before it need not carry every bone.
    if (composeThenScaleLeaf(*animation->getPose(), bones.attachBone, attach, bones.helmetBone,
                             kartComponent->getHelmetScale(), getBoneLists()))
        return;
    // Reached when the combined step above returns false: the same move and scale are then done
    // one after the other.
    applyToBoneAndDescendants(attach, bones.attachBone);
    if (bones.helmetBone < 0)
        return;
    // Read only after the move, since the scale must start from the helmet's new place.
    const QeTransform helmet = getBoneTransform(bones.helmetBone);
    applyToBoneAndDescendants(animUniformScaleChange(helmet, kartComponent->getHelmetScale()), bones.helmetBone);
}

const QeObjectTypeInfo* KartDriverEvents::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno KartDriverEvents::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    // Both are siblings under the same parent and either may stay null, which the later methods
    // test.
    if (parent != nullptr) {
        animation = static_cast<QeMorphemeComponent*>(parent->findComponent(&QeMorphemeComponent::typeInfo));
        driver = static_cast<KartDriverComponent*>(parent->findComponent(&KartDriverComponent::typeInfo));
    }
    return QE_OK;
}

QEerrno KartDriverEvents::onActivate()
{
    if (animation != nullptr)
        animation->addListener(QeMorphemeListener{&onEvent, this});
    return QE_OK;
}

QEerrno KartDriverEvents::onDeactivate()
{
    // Names the same function and user pointer as onActivate(), the pair that identifies this
    // listener.
    if (animation != nullptr)
        animation->removeListener(QeMorphemeListener{&onEvent, this});
    return QE_OK;
}

// A sibling driver is enough for the sound, but the visibility change in onDriverEvent() also
// needs a linked kart.
void KartDriverEvents::onEvent(void* user, const QeMorphemeEvent& event)
{
    KartDriverEvents* self = static_cast<KartDriverEvents*>(user);
    if (self->driver != nullptr)
        playAnimationEventSound(event, self->driver->getKart());
    self->onDriverEvent(event.userId);
}

void KartDriverEvents::onDriverEvent(uint32_t id)
{
    KartSkinComponent* kartComponent = driver != nullptr ? driver->getKartComponent() : nullptr;
    if (kartComponent == nullptr)
        return;
    // Each id touches one bit and keeps the rest. From visibility 5, event 172 leaves 4 and 173
    // then leaves 0; 185 and 186 bring back 1 and then 5.
    switch (id) {
    case 172: kartComponent->visibility &= uint16_t(~1u); break;
    case 173: kartComponent->visibility &= uint16_t(~4u); break;
    case 185: kartComponent->visibility |= 1u; break;
    case 186: kartComponent->visibility |= 4u; break;
    default: break; // 305, the gesture sound, plays nothing
    }
}

KartAnimTTest::~KartAnimTTest()
{
    for (uint32_t i = 0; i < s_testCount; ++i) {
        if (s_testList[i] == this) {
            // Fills the gap with the last entry, so order is not kept. With three listed,
            // destroying the first moves the third to index 0, clears index 2 and leaves a count
            // of 2. A component that was never listed finds no match.
            s_testList[i] = s_testList[--s_testCount];
            s_testList[s_testCount] = nullptr;
            break;
        }
    }
}

const QeObjectTypeInfo* KartAnimTTest::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno KartAnimTTest::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    owner = parent;
    // Guards against a repeated initialise: the destructor removes one entry only, so a duplicate
    // would be left pointing at a destroyed component.
    bool listedAlready = false;
    for (uint32_t i = 0; i < s_testCount; ++i)
        listedAlready = listedAlready || s_testList[i] == this;
    // With ten listed, a further component still initialises with success but is not listed.
    if (!listedAlready && s_testCount < kMaxListed)
        s_testList[s_testCount++] = this;
    return QE_OK;
}

uint32_t KartAnimTTest::listedCount()
{
    return s_testCount;
}

KartAnimTTest* KartAnimTTest::listed(uint32_t index)
{
    return index < s_testCount ? s_testList[index] : nullptr;
}

} // namespace game
