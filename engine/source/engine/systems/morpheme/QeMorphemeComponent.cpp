/*
 * Plays an animation network on a game object. Initialising creates a network instance from an
 * asset and builds a skeleton and pose from the network's rig. Each frame copyNetworkPose must
 * fill that pose before postUpdate runs. postUpdate reads the root motion, lets the callback edit
 * the pose, copies it through bone maps to the model and the bound objects, and then reports
 * events to listeners. Parameters, requests and queries go to the instance, and while it is null
 * they do nothing or give a failure value.
 */
#include "engine/systems/morpheme/QeMorphemeComponent.h"

#include "base/core/QeAssert.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/animation/components/QeAnimAttributes.h"
#include "engine/systems/morpheme/QeAnimMorphemeAssets.h"
#include "engine/systems/morpheme/QeAnimMorphemeModule.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/components/QeIPoseContainer.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "platform/anim_network/AnNetwork.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace qevo {

const QeObjectTypeInfo QeMorphemeComponent::typeInfo("Morpheme", "QeMorphemeComponent", &QePoseComponent::typeInfo);

// Shared by the enable test in drawSkeleton and the group pushed in qeMorphemeDrawSkeleton; the
// two must name the same group or the switch would not govern the lines.
static const char kDrawGroup[] = "QeSkeletonDebugDraw";
static const uint32_t kDrawColour = 0xFF0000FFu;

const QeObjectTypeInfo* QeMorphemeComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* QeMorphemeComponent::queryInterface(const QeObjectTypeInfo* type)
{
    // The bone source is a member, not a base class, so the base look-up cannot reach it. The
    // pointer given out refers into this component and is valid only as long as the component
    // lives.
    if (type == &QeIAttachmentBoneSource::typeInfo)
        return static_cast<QeIAttachmentBoneSource*>(&boneSource);
    return QePoseComponent::queryInterface(type);
}

QeMorphemeComponent::QeMorphemeComponent(QeIAllocPool& pool, QeAnimMorphemeModule* module)
    : pool(pool), module(module), skeleton(pool), pose(pool), boneMap(pool), bindings(pool), bindingMaps(pool),
      listeners(pool)
{
}

// Frees only the binding maps. The network instance and the asset reference are given back in
// release, which therefore has to run before destruction.
QeMorphemeComponent::~QeMorphemeComponent()
{
    releaseBindings();
}

// The steps depend on each other: asset, instance, skeleton, pose. An early return leaves what was
// already acquired in the members, and release tests the instance and the asset for null, so it
// can undo a partly finished initialise.
QEerrno QeMorphemeComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    // May be null when the object has no model; every later use tests it, and the network then
    // still runs and reports motion and events.
    model = qeAnimFindSiblings(*this).model;
    uint64_t assetId = 0;
    if (qeAnimReadAssetId(context.scopeChain, "network", &assetId) != QE_OK)
        return qeSetErrno(QE_ENOATTR);
    QeAnimMorphemeNetworkAsset* asset = qeSafeCast<QeAnimMorphemeNetworkAsset>(resolver.resolve(assetId));
    if (asset == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    // The instance and the skeleton's names live in the asset's objects: hold it while we do.
    asset->addRef();
    // Stored before the steps that can still fail, so that release finds the reference and drops
    // it.
    network = asset;
    networkName.init(asset->name.c_str());
    if (module == nullptr)
        return qeSetErrno(QE_ENOENT);
    err = module->createNetworkInstance(*asset, &instance, &allocatorIndex, &instanceNumber);
    if (err != QE_OK)
        return err;
    instanceLookup = nameLookup;
    const uint16_t kSemantics[4] = {an::kSemanticEvents, an::kSemanticTrajectoryTranslation,
                                    an::kSemanticTrajectoryRotation, an::kSemanticTransforms};
    // Parallel to kSemantics. Root motion takes two outputs, translation and rotation, under one
    // mask bit, so they are kept or dropped together.
    const uint32_t kBits[4] = {kOutputEvents, kOutputRootMotion, kOutputRootMotion, kOutputPose};
    for (uint32_t i = 0; i < 4; ++i)
        requests[i] = OutputRequest{uint16_t(an::kRootNode), kSemantics[i], kBits[i]};
    // Reads the rig through the instance, so it can only run once the instance exists.
    err = buildSkeleton();
    if (err != QE_OK)
        return qeSetErrno(err);
    err = pose.setSkeleton(&skeleton);
    if (err != QE_OK)
        return qeSetErrno(err);
    // Gives readers such as attachment points a usable pose before the first network update. The
    // model-space transforms are worked out from the locals, so they come second.
    pose.resetToBindPose();
    pose.updateModelSpace();
    return QE_OK;
}

// Copies the rig's hierarchy and default transforms into the skeleton. A network without a rig
// gives a skeleton of zero bones and still succeeds.
QEerrno QeMorphemeComponent::buildSkeleton()
{
    const an::AnRig* rig = an::anNetworkRig(an::anInstanceNetwork(instance));
    const uint32_t count = rig != nullptr ? an::anRigBoneCount(rig) : 0;
    if (count > 0x7FFF)
        return QE_EINVAL; // parents are 16-bit
    QEerrno err = skeleton.setBoneCount(count);
    if (err != QE_OK)
        return err;
    for (uint32_t b = 0; b < count; ++b) {
        float translation[3], rotation[4];
        an::anRigDefaultTransform(rig, b, translation, rotation);
        skeleton.names[b] = an::anRigBoneName(rig, b);
        // The count limit above keeps a bone index within int16_t. Readers of this array take a
        // negative value as "no parent".
        skeleton.parents[b] = int16_t(an::anRigParent(rig, b));
        skeleton.bindTransforms[b] = QeTransform::fromPositionRotation(
            {translation[0], translation[1], translation[2], 0.0f}, {rotation[0], rotation[1], rotation[2], rotation[3]});
    }
    return QE_OK;
}

QEerrno QeMorphemeComponent::release(QeComponentFactoryList& factories)
{
    // The instance uses the asset's objects, so it is destroyed before the asset reference is
    // dropped below. The pose likewise goes before the skeleton it was set up with. Both pointers
    // are nulled, so a second call does not destroy or release them again.
    if (instance != nullptr && module != nullptr)
        module->destroyNetworkInstance(instance, allocatorIndex);
    instance = nullptr;
    releaseBindings();
    boneMap.release();
    pose.release();
    skeleton.clear();
    if (network != nullptr)
        network->release();
    network = nullptr;
    return QeGameComponent::release(factories);
}

// The maps belong to this component and are deleted; the bound objects do not and are only
// forgotten. Both arrays are emptied together because entry i of one belongs to entry i of the
// other.
void QeMorphemeComponent::releaseBindings()
{
    for (QeRnBoneMap* map : bindingMaps)
        qeDeleteFromPool(&pool, map);
    bindingMaps.clear();
    bindings.clear();
}

QEerrno QeMorphemeComponent::onActivate()
{
    // The flag is set before the model is looked at, so the map is attempted once only. The
    // model's skeleton and the bone name link must be in place before the first activation.
    if (!boneMapTried) {
        boneMapTried = true;
        QeRnSkeletonPose* target = model != nullptr ? model->getPose() : nullptr;
        if (target != nullptr && target->getSkeleton() != nullptr)
            boneMap.build(skeleton, *target->getSkeleton(), boneNameLink);
    }
    if (module == nullptr)
        return qeSetErrno(QE_EPERM);
    QEerrno err = module->activate(this);
    if (err != QE_OK)
        return err;
    // Every successful activation resets these two, so a caller that wants other values has to set
    // them after activating.
    poseEveryFrame = true;
    halfRateAllowed = false;
    return QE_OK;
}

QEerrno QeMorphemeComponent::onDeactivate()
{
    if (module == nullptr)
        return qeSetErrno(QE_EPERM);
    return module->deactivate(this);
}

uint16_t QeMorphemeComponent::findControlParameter(const char* name) const
{
    if (name == nullptr || instance == nullptr)
        return kNoNode;
    char text[128];
    // Control parameters are looked up under a fixed prefix: "Speed" is searched as
    // "ControlParameters|Speed". The prefix takes 18 characters and the terminator one, so a name
    // is cut after 109 characters.
    snprintf(text, sizeof text, "ControlParameters|%s", name);
    return an::anNetworkFindNode(an::anInstanceNetwork(instance), text);
}

int32_t QeMorphemeComponent::findNetworkId(const char* name) const
{
    if (name == nullptr || instance == nullptr)
        return -1;
    const an::AnStringTable* messages = an::anNetworkMessageNames(an::anInstanceNetwork(instance));
    if (messages == nullptr)
        return -1;
    return instanceLookup != nullptr ? instanceLookup(messages, name) : an::anStringTableFind(messages, name);
}

int32_t qeMorphemeFindNameNoCase(const an::AnStringTable* names, const char* name)
{
    if (names == nullptr || name == nullptr)
        return -1;
    const uint32_t count = an::anStringTableCount(names);
    // Linear search in record order, so the first match wins when names differ only in case. The
    // result is the id stored with the record, not the record's position.
    for (uint32_t record = 0; record < count; ++record) {
        uint32_t id = 0;
        const char* text = an::anStringTableRecord(names, record, &id);
        if (text != nullptr && strcasecmp(text, name) == 0)
            return int32_t(int16_t(id));
    }
    return -1;
}

// Only records the nodes and writes nothing to the network. Nodes set while the pair's bit is
// already on receive a value at the next change of that bit.
void QeMorphemeComponent::setActivationNodes(uint32_t pair, uint16_t first, uint16_t second)
{
    QE_ASSERT(pair < kActivationPairs);
    // Kept beside the assert so that a pair out of range writes nothing even where the assert does
    // not stop execution.
    if (pair >= kActivationPairs)
        return;
    activationNodes[pair][0] = first;
    activationNodes[pair][1] = second;
}

// Going from flags 1 to 6, changed is 7: bit 0 writes 0.0 to pair 0, bit 1 writes 3.0 to pair 1,
// and bit 2 writes 3.0 to pairs 2 and 3.
void QeMorphemeComponent::setActivationFlags(uint32_t flags)
{
    // First and last pair of each bit, both inclusive.
    static const uint32_t kPairsOfBit[kActivationBits][2] = {{0, 0}, {1, 1}, {2, 3}};
    flags &= (1u << kActivationBits) - 1u;
    const uint32_t changed = flags ^ activationFlags;
    // Remembered even without an instance, when the parameter writes below do nothing. Repeating
    // the same flags is then no change, so flags should be set after initialise.
    activationFlags = flags;
    for (uint32_t bit = 0; bit < kActivationBits; ++bit) {
        // The shift binds tighter than the bitwise and, so this tests the single bit of changed.
        if ((changed & 1u << bit) == 0)
            continue;
        const float state = (flags & 1u << bit) != 0 ? kNodeActiveState : kNodeInactiveState;
        for (uint32_t pair = kPairsOfBit[bit][0]; pair <= kPairsOfBit[bit][1]; ++pair) {
            setFloatParameter(activationNodes[pair][0], state);
            setFloatParameter(activationNodes[pair][1], state);
        }
    }
}

uint16_t QeMorphemeComponent::findNodeId(const char* name) const
{
    if (name == nullptr || name[0] == 0 || instance == nullptr)
        return kNoNode;
    return an::anNetworkFindNode(an::anInstanceNetwork(instance), name);
}

bool QeMorphemeComponent::isNodeActive(uint16_t node) const
{
    return instance != nullptr && node != kNoNode && an::anInstanceNodeActive(instance, node);
}

uint32_t QeMorphemeComponent::getRequestNameCount() const
{
    const an::AnStringTable* messages = instance != nullptr ? an::anNetworkMessageNames(an::anInstanceNetwork(instance)) : nullptr;
    return messages != nullptr ? an::anStringTableCount(messages) : 0;
}

int32_t QeMorphemeComponent::getRequestIdAt(uint32_t index) const
{
    // The count is 0 without an instance or a name table, so this one test also guarantees that
    // both exist below.
    if (index >= getRequestNameCount())
        return -1;
    uint32_t id = 0;
    const an::AnStringTable* messages = an::anNetworkMessageNames(an::anInstanceNetwork(instance));
    return an::anStringTableRecord(messages, index, &id) != nullptr ? int32_t(id) : -1;
}

uint32_t QeMorphemeComponent::getNodeCount() const
{
    return instance != nullptr ? an::anNetworkNodeCount(an::anInstanceNetwork(instance)) : 0;
}

bool QeMorphemeComponent::isControlParameterNode(uint32_t node) const
{
    return instance != nullptr && an::anNetworkIsControlParameter(an::anInstanceNetwork(instance), node);
}

bool QeMorphemeComponent::sendRequest(int32_t requestId, bool on)
{
    // A negative id is what findNetworkId gives for an absent name, so its result can be passed on
    // unchecked and is refused here.
    if (instance == nullptr || requestId < 0)
        return false;
    return an::anInstanceSendRequest(instance, uint32_t(requestId), on);
}

void QeMorphemeComponent::setFloatParameter(uint16_t node, float value)
{
    // Ignoring kNoNode lets an activation pair leave one or both of its nodes unset.
    if (instance != nullptr && node != kNoNode)
        an::anInstanceSetFloat(instance, node, value);
}

void QeMorphemeComponent::setVectorParameter(uint16_t node, const QeVector4& value)
{
    if (instance == nullptr || node == kNoNode)
        return;
    const float xyz[3] = {value.x, value.y, value.z};
    an::anInstanceSetVector(instance, node, xyz);
}

void QeMorphemeComponent::setEventCallback(QeMorphemeRootMotionCallback callback, void* user)
{
    rootMotionCallback = callback;
    rootMotionUser = user;
}

QEerrno QeMorphemeComponent::addListener(const QeMorphemeListener& listener)
{
    // Removing first keeps a callback and user pair in the list at most once, so no event reaches
    // it twice. Adding it again moves it to the end of the call order.
    listeners.removeValue(listener);
    return listeners.pushBack(listener) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

void QeMorphemeComponent::removeListener(const QeMorphemeListener& listener)
{
    listeners.removeValue(listener);
}

// The object is not owned and is dereferenced at every pose copy, so it must outlive its binding.
// The map is built for the skeleton the object has now and with the current bone name link; later
// changes to either do not reach it.
QEerrno QeMorphemeComponent::addBinding(QeIPoseContainer* object)
{
    if (object == nullptr) {
        releaseBindings();
        return QE_OK;
    }
    QeRnSkeletonPose* target = object->getPose();
    if (target == nullptr || target->getSkeleton() == nullptr)
        return qeSetErrno(QE_EINVAL);
    QeRnBoneMap* map = qeNewFromPool<QeRnBoneMap>(&pool, pool);
    if (map == nullptr || map->build(skeleton, *target->getSkeleton(), boneNameLink) != QE_OK) {
        qeDeleteFromPool(&pool, map);
        return qeSetErrno(QE_ENOMEM);
    }
    if (bindingMaps.pushBack(map) != QE_OK) {
        qeDeleteFromPool(&pool, map);
        return qeSetErrno(QE_ENOMEM);
    }
    if (bindings.pushBack(object) != QE_OK) {
        // Takes the map back out so that both arrays keep the same length; applyPoseToModels
        // indexes them with one counter.
        bindingMaps.eraseAt(bindingMaps.size() - 1);
        qeDeleteFromPool(&pool, map);
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

void QeMorphemeComponent::getMotion(QeVector4* translation, QeQuaternion* rotation) const
{
    *translation = rootTranslation;
    *rotation = rootRotation;
}

void QeMorphemeComponent::updateOutputRequests(uint32_t extraMask)
{
    const uint32_t mask = extraMask | requestedOutputs;
    // Only outputs whose bit differs are touched. With current outputs 7 and a new mask of 2,
    // changed is 5: events and both root motion outputs are dropped, and the pose output is left
    // alone.
    const uint32_t changed = mask ^ currentOutputs;
    if (instance != nullptr) {
        for (const OutputRequest& request : requests) {
            if ((changed & request.maskBit) != 0)
                an::anInstanceSetOutputKept(instance, request.node, request.semantic, (mask & request.maskBit) != 0);
        }
    }
    currentOutputs = mask;
}

void QeMorphemeComponent::copyNetworkPose()
{
    const an::AnPoseBuffer* buffer = instance != nullptr ? an::anInstancePose(instance) : nullptr;
    const uint32_t bones = pose.getBoneCount();
    // Without usable data the pose falls back to the bind pose. A partial or short buffer also
    // starts from it, so bones the network did not set hold their bind transform rather than last
    // frame's.
    const bool given = buffer != nullptr && bones != 0 && buffer->transforms != nullptr;
    // A full buffer sets every bone, so the bind pose would only be written over.
    if (!given || !buffer->full || buffer->boneCount < bones)
        pose.resetToBindPose();
    if (given) {
        const uint32_t n = buffer->boneCount < bones ? buffer->boneCount : bones;
        for (uint32_t b = 0; b < n; ++b) {
            // Used bones are flagged from the highest bit down: bone 0 is 0x80000000 of word 0,
            // and bone 33 is 0x40000000 of word 1. A full buffer is taken whole without reading
            // the flags.
            if (!buffer->full && (buffer->usedBones[b / 32] & (0x80000000u >> (b % 32))) == 0)
                continue;
            const an::AnTransform& t = buffer->transforms[b];
            pose.local[b] = QeTransform::fromPositionRotation(
                {t.translation[0], t.translation[1], t.translation[2], 0.0f},
                {t.rotation[0], t.rotation[1], t.rotation[2], t.rotation[3]});
        }
        // A plain assignment, which also clears the model-space flags: the locals have just
        // changed, so the old model transforms no longer match them.
        pose.flags = QeRnSkeletonPose::kLocalValid;
    }
    if (!modelSpaceDeferred)
        pose.updateModelSpace();
}

namespace {

const uint32_t kMatchedBoneWords = 16; // bones past 512 have their model space worked out

// A parent index past the pose's bone count also makes a bone a root, so callers can index by
// parent whenever this is false.
bool isRoot(const QeRnSkeletonPose& pose, uint32_t bone)
{
    const int16_t parent = pose.getSkeleton()->parents[bone];
    return parent < 0 || uint32_t(parent) >= pose.getBoneCount();
}

// The target's model space as updateModelSpace works it out from its locals, except that a bone
// copied from a source bone whose parent is the source of its own parent (or which is a root on
// both sides) takes the source's model transform. While the source's model set is its locals'
// product, that is the same product of the same locals, so the same bits, one product less.
void updateModelSpaceThrough(const QeRnBoneMap& map, const QeRnSkeletonPose& source, QeRnSkeletonPose& target)
{
    const uint32_t bones = target.getBoneCount();
    const uint32_t derived = QeRnSkeletonPose::kModelValid | QeRnSkeletonPose::kModelDerived;
    // Copying model transforms is only right while the source's set is valid and derived from its
    // locals. Otherwise, or with more bones than the bit set holds, the target does the full
    // calculation.
    if ((source.flags & derived) != derived || target.getSkeleton() == nullptr ||
        source.getSkeleton() == nullptr || bones > 32 * kMatchedBoneWords) {
        target.updateModelSpace();
        return;
    }
    uint32_t matched[kMatchedBoneWords] = {};
    const int16_t* parents = target.getSkeleton()->parents;
    const int16_t* sourceParents = source.getSkeleton()->parents;
    // One ascending pass: a bone reads its parent's model transform and matched bit, so parents
    // must come before their children in the skeleton.
    for (uint32_t i = 0; i < bones; ++i) {
        const int16_t from = i < map.getCount() ? map.lookup(i) : int16_t(-1);
        const bool copied = from >= 0 && uint32_t(from) < source.getBoneCount();
        if (isRoot(target, i)) {
            target.model[i] = target.local[i];
            // Both roots have a model transform equal to the same copied local, so the chain of
            // matched bones can start here.
            if (copied && isRoot(source, uint32_t(from)))
                matched[i / 32] |= 1u << (i % 32);
            continue;
        }
        const uint32_t parent = uint32_t(parents[i]);
        // Say target bone 5 has parent 2 and maps to source bone 9, whose parent is 4. Bone 9's
        // model transform is taken only if bone 2 is matched and maps to 4. If an unmapped bone
        // sits between them, bone 5 is multiplied out instead, and so are its descendants, since
        // its bit stays clear.
        if (copied && !isRoot(source, uint32_t(from)) && (matched[parent / 32] & (1u << (parent % 32))) != 0 &&
            map.lookup(parent) == sourceParents[from]) {
            target.model[i] = source.model[from];
            matched[i / 32] |= 1u << (i % 32);
        } else {
            QeTransform::multiply(&target.model[i], target.model[parent], target.local[i]);
        }
    }
    target.flags |= derived;
}

} // namespace

// Writes only the mapped bones' locals; an unmapped bone keeps the local it had, so the target's
// own adjustments to it survive.
void QeMorphemeComponent::copyPoseThrough(const QeRnBoneMap& map, QeRnSkeletonPose& target) const
{
    const uint32_t n = target.getBoneCount() < map.getCount() ? target.getBoneCount() : map.getCount();
    for (uint32_t i = 0; i < n; ++i) {
        const int16_t source = map.lookup(i);
        if (source >= 0 && uint32_t(source) < pose.getBoneCount())
            target.local[i] = pose.local[source];
    }
    target.flags = QeRnSkeletonPose::kLocalValid;
    // Must follow the copying of the locals: the shortcut inside assumes that mapped bones already
    // hold the source's locals.
    updateModelSpaceThrough(map, pose, target);
}

void QeMorphemeComponent::postUpdate(double)
{
    rootTranslation = {0, 0, 0, 0};
    rootRotation = {0, 0, 0, 1};
    if (instance != nullptr) {
        float t[4], r[4];
        an::anInstanceRootMotion(instance, t, r);
        rootTranslation = {t[0], t[1], t[2], 0.0f};
        rootRotation = {r[0], r[1], r[2], r[3]};
    }
    // Runs before the pose is applied and gets it as a mutable reference, so bones the callback
    // moves show on the models in the same update.
    if (rootMotionCallback != nullptr)
        rootMotionCallback(rootMotionUser, pose, rootTranslation, rootRotation);
    if (modelSpaceDeferred)
        pose.updateModelSpace(); // what the callback left stale
    if (poseEveryFrame)
        applyPoseToModels();
    // Last, so that listeners run after the root motion callback and after any pose copy of this
    // update.
    dispatchEvents();
}

// Bound objects are updated and notified before the model is. One whose pose is currently null is
// skipped but stays bound.
void QeMorphemeComponent::applyPoseToModels()
{
    QeRnSkeletonPose* target = model != nullptr ? model->getPose() : nullptr;
    if (target != nullptr) {
        copyPoseThrough(boneMap, *target);
        for (uint32_t i = 0; i < bindings.size(); ++i) {
            QeRnSkeletonPose* bound = bindings[i]->getPose();
            if (bound != nullptr) {
                copyPoseThrough(*bindingMaps[i], *bound);
                bindings[i]->onPoseChanged();
            }
        }
        if (debugDraw)
            drawSkeleton();
        model->onPoseChanged();
    }
}

void QeMorphemeComponent::dispatchEvents()
{
    an::AnOutputAttribute attribute;
    if (instance == nullptr || listeners.isEmpty() ||
        !an::anInstanceGetOutput(instance, an::kRootNode, an::kSemanticEvents, &attribute) ||
        attribute.type != an::kAttribEventBuffer || attribute.data == nullptr)
        return;
    // The attribute's data is untyped; the type test above is what makes this cast valid.
    const an::AnEventBuffer& buffer = *static_cast<const an::AnEventBuffer*>(attribute.data);
    const an::AnStringTable* names = an::anNetworkEventNames(an::anInstanceNetwork(instance));
    // A listener may remove itself: walk a copy of the list's length and stop at its end.
    auto tell = [this](const QeMorphemeEvent& event) {
        for (uint32_t i = 0; i < listeners.size(); ++i)
            listeners[i].callback(listeners[i].user, event);
    };
    // All triggered events are reported before any duration event, whatever their times. Each
    // event is a local passed by reference, so a listener that needs it later must copy it.
    for (uint32_t e = 0; e < buffer.triggeredCount; ++e) {
        const an::AnTriggeredEvent& entry = buffer.triggered[e];
        QeMorphemeEvent event{names != nullptr ? an::anStringTableText(names, entry.nameId) : nullptr,
                              entry.userId,
                              {entry.sourceNode, entry.playCount},
                              {1.0f, entry.time},
                              1};
        tell(event);
    }
    for (uint32_t e = 0; e < buffer.durationCount; ++e) {
        const an::AnDurationEvent& entry = buffer.durations[e];
        QeMorphemeEvent event{names != nullptr ? an::anStringTableText(names, entry.nameId) : nullptr,
                              entry.userId,
                              {entry.nameId, entry.userId},
                              {entry.position, entry.duration},
                              0};
        tell(event);
    }
}

// Climbs to the top of the component hierarchy; the result is null when the topmost component is
// not a world object.
static const QeWorldObjectComponent* worldObjectOf(const QeGameComponent& component)
{
    const QeGameComponent* node = &component;
    while (node->parent != nullptr)
        node = node->parent;
    return qeSafeCast<const QeWorldObjectComponent>(node);
}

void QeMorphemeComponent::drawSkeleton()
{
    QeDebugDraw& draw = QeDebugDraw::instance();
    QeDebugDrawContext* context = draw.getThreadContext();
    if (context == nullptr || !draw.isGroupEnabled(kDrawGroup))
        return;
    // Identity is the fallback, which draws the skeleton around the origin when there is no world
    // object.
    QeMatrix4 world;
    qeMatrixIdentity(&world);
    if (const QeWorldObjectComponent* object = worldObjectOf(*this))
        memcpy(&world, object->worldMatrix, sizeof(world));
    qeMorphemeDrawSkeleton(*context, pose, world);
}

// Reads the pose's model transforms as they are, so these must be up to date before the call.
uint32_t qeMorphemeDrawSkeleton(QeDebugDrawContext& context, const QeRnSkeletonPose& pose, const QeMatrix4& world)
{
    const QeRnSkeleton* skeleton = pose.getSkeleton();
    QeVector4 points[2 * QeMorphemeComponent::kMaxDrawnLines];
    uint32_t n = 0;
    // n counts points, two per line, and the limit of 256 is even. At 254 one more bone fits and
    // fills the array exactly, so the inner loop cannot run past its end.
    for (uint32_t b = 0; skeleton != nullptr && b < pose.getBoneCount() && n < 2 * QeMorphemeComponent::kMaxDrawnLines; ++b) {
        const int16_t parent = skeleton->parents[b];
        if (parent < 0)
            continue;
        for (uint32_t end = 0; end < 2; ++end) {
            QeMatrix4 local, placed;
            pose.model[end == 0 ? b : uint32_t(parent)].toMatrix(&local);
            // Vectors are rows here: the bone's transform comes first and the world matrix second,
            // and the last row of the product is the bone's world position.
            qeMatrixMultiply(&placed, local, world);
            points[n++] = placed.row[3];
        }
    }
    context.pushGroup(QeFixedString<32>(kDrawGroup));
    context.resetTransform();
    context.enableFlagA();
    context.setColour(kDrawColour);
    context.drawLines(points, n);
    context.popGroup();
    return n / 2;
}

QeGameComponent* QeMorphemeComponentFactory::create()
{
    void* block = allocateBlock(sizeof(QeMorphemeComponent), alignof(QeMorphemeComponent));
    return block != nullptr ? new (block) QeMorphemeComponent(*pool, module) : nullptr;
}

QEerrno QeMorphemeComponentFactory::destroy(QeGameComponent* component)
{
    QeMorphemeComponent* morpheme = static_cast<QeMorphemeComponent*>(component);
    // The object was built in place inside a factory block, so its destructor is called by hand
    // before the block is given back. The component must therefore come from this factory's
    // create.
    morpheme->~QeMorphemeComponent();
    return freeBlock(morpheme);
}

QeMorphemeComponentFactory& qeMorphemeComponentFactory()
{
    // Built on the first call, so code running during static initialisation can already use it,
    // and every caller shares the one record.
    static QeMorphemeComponentFactory factory;
    return factory;
}

} // namespace qevo
