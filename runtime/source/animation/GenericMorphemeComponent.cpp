/*
 * Drives an animation network by slot numbers and gives access to the bones of its pose.
 * initialise finds the sibling components and reads the short names. onActivate resolves those
 * names through the binding, fills the bone lists and both slot tables from the network, and last
 * adds the event link through which onPartLinked receives the child. Slot calls look up a node or
 * request id and hand it to the network, so they are refused while the tables are empty. Bone
 * calls work directly on the network's pose. onDeactivate removes the link and frees the tables.
 */
#include "animation/GenericMorphemeComponent.h"

#include "animation/AnimPoseOps.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTime.h"
#include "base/core/maths/QeRandom.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/components/QeIPoseContainer.h"
#include "engine/systems/world/links/QeExistComponent.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "renderer/scene/models/QeRnSkeleton.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo GenericMorphemeComponent::typeInfo("GenericMorpheme", "GenericMorphemeComponent",
                                                          &QeGameComponent::typeInfo);

namespace {

// With one generator for all components, a given seed repeats the same values only if the
// components also draw in the same order.
QeRandom s_parameterRandom; // shared by every component
bool s_parameterRandomSeeded = false;

// The name has 14 characters, and the bytes after it stay zero. isChildLink compares all 16 bytes,
// and adding and removing the link must use identical words.
QeEventLinkWords childLinkWords()
{
    QeEventLinkWords words{};
    memcpy(words.words, GenericMorphemeComponent::kChildLinkName, strlen(GenericMorphemeComponent::kChildLinkName));
    return words;
}

// The child's model: the linked component itself or the first of its direct children that
// answers the pose interface, as the engine's animation components find their model.
QeIPoseContainer* findChildModel(QeGameComponent& part)
{
    if (auto* pose = static_cast<QeIPoseContainer*>(part.queryInterface(&QeIPoseContainer::typeInfo)))
        return pose;
    auto* hierarchy = qeSafeCast<QeGameComponentHierarchy>(&part);
    for (uint32_t i = 0; hierarchy != nullptr && i < hierarchy->count; ++i) {
        QeGameComponent* c = hierarchy->children[i];
        if (auto* pose = c != nullptr ? static_cast<QeIPoseContainer*>(c->queryInterface(&QeIPoseContainer::typeInfo)) : nullptr)
            return pose;
    }
    return nullptr;
}

bool isChildLink(const uint8_t watchName[16])
{
    const QeEventLinkWords words = childLinkWords();
    return watchName != nullptr && memcmp(words.words, watchName, 16) == 0;
}

} // namespace

// All eight positions are rewritten, so binding again with fewer names, or without a network, sets
// the others back to absent.
void AnimNetworkBinding::bind(const char* const* parameterNames, uint32_t parameterCount,
                              const char* const* requestNames, uint32_t requestCount)
{
    for (uint32_t i = 0; i < kMaxEntries; ++i) {
        const char* p = i < parameterCount ? parameterNames[i] : nullptr;
        const char* r = i < requestCount ? requestNames[i] : nullptr;
        parameters[i] = network != nullptr && p != nullptr && p[0] != 0 ? network->findControlParameter(p) : 0xFFFF;
        requests[i] = network != nullptr && r != nullptr && r[0] != 0 ? network->findNetworkId(r) : -1;
    }
}

void AnimNetworkBinding::setControlParameter(uint32_t position, float value)
{
    if (network != nullptr && position < kMaxEntries)
        network->setFloatParameter(parameters[position], value);
}

bool AnimNetworkBinding::sendRequest(uint32_t position, bool on)
{
    return network != nullptr && position < kMaxEntries && network->sendRequest(requests[position], on);
}

GenericMorphemeComponent::GenericMorphemeComponent(QeIAllocPool& pool)
    : requestIds(pool), parameterNodes(pool), bones(pool)
{
}

GenericMorphemeComponent::~GenericMorphemeComponent() = default;

const QeObjectTypeInfo* GenericMorphemeComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* GenericMorphemeComponent::queryInterface(const QeObjectTypeInfo* type)
{
    // The cast comes before the conversion to void*, because the link interface is the second base
    // and its address can differ from the component's.
    return type == &QePartLinkInterface::typeInfo ? static_cast<QePartLinkInterface*>(this) : nullptr;
}

QEerrno GenericMorphemeComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    if (const char* name = context.getInstanceName())
        qeStringCopy(objectName, name, sizeof objectName);
    // Cleared first because an absent key leaves the array as it is, and hasChildId takes sixteen
    // zero bytes to mean no child.
    memset(childId, 0, sizeof childId);
    context.scopeChain.getValue(kChildLinkName, childId); // absent: no child
    if (parent != nullptr) {
        model = static_cast<QeModelComponent*>(parent->findComponent(&QeModelComponent::typeInfo));
        // Set through setMorpheme so that the binding gets the same network. An object without one
        // leaves both null, which the slot calls check for.
        setMorpheme(static_cast<QeMorphemeComponent*>(parent->findComponent(&QeMorphemeComponent::typeInfo)));
    }
    // Climbs to the topmost component, which is this one when it has no parent.
    QeGameComponent* root = this;
    while (root->parent != nullptr)
        root = root->parent;
    worldObject = qeSafeCast<QeWorldObjectComponent>(root);
    for (uint32_t i = 0; i < AnimNetworkBinding::kMaxEntries; ++i) {
        char key[32];
        qeStringFormat(key, sizeof key, "param%u", i);
        context.scopeChain.getValue(key, parameterNames[i]); // absent: stays empty
        qeStringFormat(key, sizeof key, "request%u", i);
        context.scopeChain.getValue(key, requestNames[i]);
    }
    return QE_OK;
}

void GenericMorphemeComponent::setMorpheme(QeMorphemeComponent* component)
{
    // Only the pointers change here. The resolved names, slot tables and bone lists still belong
    // to the former network until onActivate builds them again, so set the network before
    // activating.
    morpheme = component;
    binding.setNetwork(component);
}

void GenericMorphemeComponent::setChildId(const uint8_t id[16])
{
    memcpy(childId, id, sizeof childId);
}

bool GenericMorphemeComponent::hasChildId() const
{
    for (uint8_t byte : childId)
        if (byte != 0)
            return true;
    return false;
}

QEerrno GenericMorphemeComponent::onActivate()
{
    const char* params[AnimNetworkBinding::kMaxEntries];
    const char* requests[AnimNetworkBinding::kMaxEntries];
    for (uint32_t i = 0; i < AnimNetworkBinding::kMaxEntries; ++i) {
        params[i] = parameterNames[i];
        requests[i] = requestNames[i];
    }
    // Binding has to come before the slot builders, since they copy the resolved ids out of it.
    binding.bind(params, AnimNetworkBinding::kMaxEntries, requests, AnimNetworkBinding::kMaxEntries);
    QEerrno err = buildBoneLists();
    if (err == QE_OK)
        err = buildParameterSlots();
    if (err == QE_OK)
        err = buildRequestSlots();
    // One failed table frees them all, so an activation never leaves some slots or lists usable
    // and others not.
    if (err != QE_OK) {
        releaseTables();
        return qeSetErrno(err);
    }
    // Having no child to wait for is a success, and the slots and bones work without one.
    if (!hasChildId() || parent == nullptr)
        return QE_OK;
    auto* exist = static_cast<QeExistComponent*>(parent->findComponent(&QeExistComponent::typeInfo));
    if (exist == nullptr)
        return QE_OK; // an object without presence hears of no links
    err = exist->addEventLink(childId, childLinkWords());
    // Remembers whether the link was really added, so that onDeactivate removes only its own. A
    // failed link is reported, but the tables stay built.
    linkAdded = err == QE_OK;
    return err;
}

QEerrno GenericMorphemeComponent::onDeactivate()
{
    if (linkAdded && parent != nullptr) {
        if (auto* exist = static_cast<QeExistComponent*>(parent->findComponent(&QeExistComponent::typeInfo)))
            exist->removeEventLink(childId, childLinkWords());
    }
    // Cleared so that a second deactivation does not try to remove the link again.
    linkAdded = false;
    releaseTables();
    return QE_OK;
}

void GenericMorphemeComponent::releaseTables()
{
    // With no capacity left both sizes are zero, so the range tests in the slot calls refuse any
    // slot from here on.
    requestIds.setCapacity(0, QE_NO_MAXIMUM);
    parameterNodes.setCapacity(0, QE_NO_MAXIMUM);
    bones.release();
}

QEerrno GenericMorphemeComponent::buildBoneLists()
{
    const QeRnSkeleton* skeleton =
        morpheme != nullptr && morpheme->getPose() != nullptr ? morpheme->getPose()->getSkeleton() : nullptr;
    // Without a network, pose or skeleton this passes no parents and 0 bones, which build accepts
    // as an empty rig, so activation still succeeds.
    return bones.build(skeleton != nullptr ? skeleton->parents : nullptr, skeleton != nullptr ? skeleton->getBoneCount() : 0);
}

QEerrno GenericMorphemeComponent::buildParameterSlots()
{
    parameterNodes.clear();
    const uint32_t nodes = morpheme != nullptr ? morpheme->getNodeCount() : 0;
    // Stopping below kNoNode keeps each index within uint16_t and keeps a real node from being
    // stored as the value that means absent.
    for (uint32_t node = 0; node < nodes && node < kNoNode; ++node) {
        if (morpheme->isControlParameterNode(node) && parameterNodes.pushBack(uint16_t(node)) != QE_OK)
            return QE_ENOMEM;
    }
    // A position the template names takes the named parameter instead.
    for (uint32_t i = 0; i < AnimNetworkBinding::kMaxEntries; ++i) {
        if (parameterNames[i][0] == 0)
            continue;
        // Pads up to the named position. With two control parameters in the network and only
        // param4 named, slots 2, 3 and 4 are added as kNoNode, then slot 4 takes the named
        // parameter.
        while (parameterNodes.size() <= i) {
            if (parameterNodes.pushBack(kNoNode) != QE_OK)
                return QE_ENOMEM;
        }
        // A name the network lacks is stored as absent, even over a node that was found for this
        // position.
        parameterNodes[i] = binding.parameters[i];
    }
    return QE_OK;
}

QEerrno GenericMorphemeComponent::buildRequestSlots()
{
    requestIds.clear();
    const uint32_t names = morpheme != nullptr ? morpheme->getRequestNameCount() : 0;
    // Nothing is skipped here, unlike with the parameter nodes, so a request's slot equals its
    // place in the network's list.
    for (uint32_t i = 0; i < names; ++i) {
        if (requestIds.pushBack(morpheme->getRequestIdAt(i)) != QE_OK)
            return QE_ENOMEM;
    }
    for (uint32_t i = 0; i < AnimNetworkBinding::kMaxEntries; ++i) {
        if (requestNames[i][0] == 0)
            continue;
        // With three requests in the network and only request1 named, no padding is needed: slot 1
        // is replaced and the count stays 3.
        while (requestIds.size() <= i) {
            if (requestIds.pushBack(-1) != QE_OK)
                return QE_ENOMEM;
        }
        requestIds[i] = binding.requests[i];
    }
    return QE_OK;
}

bool GenericMorphemeComponent::sendRequest(uint32_t requestSlot, bool on)
{
    // errno is set besides the false, because false is also what the network's own sendRequest can
    // return.
    if (morpheme == nullptr || requestSlot >= requestIds.size()) {
        qeSetErrno(QE_EINVAL);
        return false;
    }
    return morpheme->sendRequest(requestIds[requestSlot], on);
}

QEerrno GenericMorphemeComponent::setControlParameter(uint32_t parameterSlot, float value)
{
    // A padded slot passes this test as well. Its kNoNode goes to the network as it is and the
    // result is still QE_OK.
    if (morpheme == nullptr || parameterSlot >= parameterNodes.size())
        return qeSetErrno(QE_EINVAL);
    morpheme->setFloatParameter(parameterNodes[parameterSlot], value);
    return QE_OK;
}

QEerrno GenericMorphemeComponent::setParameterAndSendRequest(uint32_t requestSlot, uint32_t parameterSlot, int32_t value)
{
    // Both slots are checked before either is used, so a bad request slot does not leave the
    // parameter changed.
    if (morpheme == nullptr || requestSlot >= requestIds.size() || parameterSlot >= parameterNodes.size())
        return qeSetErrno(QE_EINVAL);
    // The value is set before the request is sent, so the network already holds it when the
    // request arrives.
    morpheme->setFloatParameter(parameterNodes[parameterSlot], float(value));
    morpheme->sendRequest(requestIds[requestSlot], true);
    return QE_OK;
}

void GenericMorphemeComponent::seedRandom(uint32_t seed)
{
    s_parameterRandom.seed(seed);
    s_parameterRandomSeeded = true;
}

QEerrno GenericMorphemeComponent::setRandomParameterAndSendRequest(uint32_t requestSlot, uint32_t parameterSlot, int32_t n)
{
    // Refused before the generator is touched, so a call with a bad n uses up no draw.
    if (n < 1)
        return qeSetErrno(QE_EINVAL);
    // The clock is used only if nobody has seeded before the first draw; call seedRandom earlier
    // for a repeatable sequence.
    if (!s_parameterRandomSeeded)
        seedRandom(uint32_t(qeTimeMilliseconds()));
    // Drawn before the slots are checked, so one refused call does not shift later draws.
    const int32_t value = s_parameterRandom.rangeInt(0, n);
    return setParameterAndSendRequest(requestSlot, parameterSlot, value);
}

uint16_t GenericMorphemeComponent::findControlParameter(const char* name) const
{
    return morpheme != nullptr ? morpheme->findControlParameter(name) : kNoNode;
}

void GenericMorphemeComponent::setControlParameterById(uint16_t node, float value)
{
    if (morpheme != nullptr)
        morpheme->setFloatParameter(node, value);
}

int32_t GenericMorphemeComponent::findBone(const char* name) const
{
    return morpheme != nullptr && morpheme->getPose() != nullptr ? animFindBone(*morpheme->getPose(), name) : -1;
}

const QeTransform& GenericMorphemeComponent::getBoneTransform(int32_t bone)
{
    // The network, its pose and the bone must exist, as nothing is tested here. Check findBone's
    // result for -1 first, since the cast would turn it into a huge index.
    return animBoneTransform(*morpheme->getPose(), uint32_t(bone));
}

void GenericMorphemeComponent::getBoneMatrix(int32_t bone, QeMatrix4* out)
{
    getBoneTransform(bone).toMatrix(out);
}

void GenericMorphemeComponent::setBoneTransform(const QeTransform& transform, int32_t bone)
{
    // These tests let a -1 from findBone be passed straight in, and the call then does nothing.
    if (morpheme == nullptr || morpheme->getPose() == nullptr || bone < 0 ||
        uint32_t(bone) >= morpheme->getPose()->getBoneCount())
        return;
    // Without lists (inactive) the whole model set is recomputed instead.
    moveBoneWithDescendants(*morpheme->getPose(), transform, bone, bones);
}

bool GenericMorphemeComponent::setLeafThenBoneTransform(const QeTransform& leafTransform, int32_t leaf,
                                                        const QeTransform& transform, int32_t bone)
{
    QeRnSkeletonPose* pose = morpheme != nullptr ? morpheme->getPose() : nullptr;
    // The lists are empty while inactive, so this gives false then, and the caller has to make the
    // two moves one by one with setBoneTransform.
    if (pose == nullptr || leaf < 0 || bone < 0 || uint32_t(bone) >= bones.boneCount())
        return false;
    uint32_t count = 0;
    const uint16_t* below = bones.of(uint32_t(bone), &count);
    // Whether the leaf really is a leaf in this run is decided by the call. For a `bone` that is
    // itself a leaf the run is null with count 0.
    return animComposeLeafThenBone(*pose, uint32_t(leaf), leafTransform, uint32_t(bone), transform, below, count);
}

const QeTransform& GenericMorphemeComponent::getChainTransform(int32_t bone)
{
    // In a stale pose only this bone and its ancestors are current afterwards, so do not read
    // other model transforms on the strength of this call. The network and its pose must exist.
    return animChainTransform(*morpheme->getPose(), uint32_t(bone));
}

const uint16_t* GenericMorphemeComponent::getDescendants(uint32_t bone, uint32_t* count) const
{
    return bones.of(bone, count);
}

int32_t GenericMorphemeComponent::getParentBone(uint32_t bone) const
{
    return bones.parentOf(bone);
}

QEerrno GenericMorphemeComponent::onPartLinked(QeGameComponent* part, const uint8_t watchName[16])
{
    if (!isChildLink(watchName) || part == nullptr)
        return QE_OK;
    // Recorded before the model is looked for, so onPartUnlinked recognises the part even when the
    // binding below fails.
    child = part;
    QeIPoseContainer* pose = findChildModel(*part);
    if (pose == nullptr)
        return qeSetErrno(QE_ENOATTR);
    // Without a network the child is remembered but nothing is bound, and that counts as success.
    if (morpheme == nullptr)
        return QE_OK;
    const QEerrno err = morpheme->addBinding(pose);
    if (err != QE_OK)
        return err;
    // The model set is declared current before the locals are updated from it, so both describe
    // the same pose when it goes to the models.
    if (QeRnSkeletonPose* own = morpheme->getPose()) {
        own->flags |= QeRnSkeletonPose::kModelValid;
        own->updateLocalSpace();
    }
    // Applied at once, so the newly bound child takes the current pose without waiting for the
    // network's next step.
    morpheme->applyPoseToModels();
    return QE_OK;
}

QEerrno GenericMorphemeComponent::onPartUnlinked(QeGameComponent* part, const uint8_t watchName[16])
{
    // An unlink of a part other than the recorded child is ignored, so it cannot drop the bindings
    // of the child in use.
    if (!isChildLink(watchName) || part == nullptr || part != child)
        return QE_OK;
    if (morpheme != nullptr)
        morpheme->addBinding(nullptr);
    child = nullptr;
    return QE_OK;
}

QeGameComponent* GenericMorphemeFactory::create()
{
    void* block = allocateBlock(sizeof(GenericMorphemeComponent), alignof(GenericMorphemeComponent));
    // The component is constructed in place in the factory's block, so destroy has to call the
    // destructor itself. A failed allocation gives null.
    return block != nullptr ? new (block) GenericMorphemeComponent(*pool) : nullptr;
}

QEerrno GenericMorphemeFactory::destroy(QeGameComponent* component)
{
    auto* object = static_cast<GenericMorphemeComponent*>(component);
    // The order matters: children are released while the component is still alive, then the
    // destructor gives up its arrays, and only then is the block freed.
    releaseChildren(component);
    object->~GenericMorphemeComponent();
    return freeBlock(object);
}

} // namespace game
