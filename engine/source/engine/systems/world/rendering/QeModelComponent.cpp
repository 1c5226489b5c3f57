// The model component: its render model, pending changes and render operations, and the part
// and parameter tables the game keeps.
#include "engine/systems/world/rendering/QeModelComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "renderer/scene/interfaces/QeRenderNewModel.h"
#include "renderer/scene/interfaces/QeRnProxyObjectManager.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/models/QeRnModel.h"
#include "renderer/scene/models/QeRnSkeleton.h"
#include "renderer/scene/resources/QeRnGIResource.h"

#include <cstdlib>
#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeModelComponent::typeInfo("Model", "QeModelComponent", &QeGameComponent::typeInfo);

QeModelComponentFactory g_modelComponentFactory;

const QeObjectTypeInfo* QeModelComponent::getTypeInfo() const
{
    return &typeInfo;
}

// The factory pointer must still be set here, because its pool is where the pose and an owned
// render model came from. A render model set by game code is only forgotten, not freed.
QeModelComponent::~QeModelComponent()
{
    QeIAllocPool* pool = factory != nullptr ? factory->pool : nullptr;
    qeDeleteFromPoolAndNull(pool, pose);
    if (ownsRenderModel) {
        // The downcast needs no type check: ownsRenderModel is set only in initialise, right after
        // a QeRenderNewModel was made.
        QeRenderNewModel* owned = static_cast<QeRenderNewModel*>(renderModel);
        qeDeleteFromPool(pool, owned);
    }
    renderModel = nullptr;
}

// Types are matched by address. Each result is cast to its interface before it becomes a void
// pointer, because the caller casts it back to that interface and the listeners are members, not
// bases, of the component.
void* QeModelComponent::queryInterface(const QeObjectTypeInfo* type)
{
    if (type == &QeITransformListener::typeInfo)
        return static_cast<QeITransformListener*>(&listener);
    if (type == &QeIPoseContainer::typeInfo)
        return static_cast<QeIPoseContainer*>(&modelListener);
    return nullptr;
}

namespace {

// Gives null for id 0, for an id the manager does not know and for an asset of another type, so
// the downcast only happens on a real model resource.
QeRnModelResource* findModelResource(uint64_t id)
{
    QeRnProxyObjectManager* manager = qeRnGetProxyObjectManager();
    QeRnResource* resource = manager != nullptr && id != 0 ? manager->findResource(id) : nullptr;
    return resource != nullptr && resource->getTypeInfo()->isA(&QeRnModelResource::typeInfo)
               ? static_cast<QeRnModelResource*>(resource)
               : nullptr;
}

// The loaded global-illumination data, whose probes light every model made while it is there;
// null when none is loaded.
QeRnGIResource* findGIResource()
{
    QeRnProxyObjectManager* manager = qeRnGetProxyObjectManager();
    QeRnResource* resource = manager != nullptr ? manager->findSharedResource("GI_Data") : nullptr;
    return resource != nullptr && resource->getTypeInfo()->isA(&QeRnGIResource::typeInfo)
               ? static_cast<QeRnGIResource*>(resource)
               : nullptr;
}

// The object's baked entry: by its instance name, else by its template's.
const QeRnGIEntry* findGIEntry(const QeRnGIResource* gi, const QeGameObjectBuildContext& context)
{
    if (gi == nullptr)
        return nullptr;
    // The name stored in the context wins over the one getInstanceName gives. A null or empty name
    // skips the first lookup and goes straight to the template's name.
    const char* instance = context.instanceName != nullptr ? context.instanceName : context.getInstanceName();
    const QeRnGIEntry* entry = instance != nullptr && instance[0] != '\0' ? gi->findEntry(instance) : nullptr;
    if (entry == nullptr && context.objectTemplate != nullptr)
        entry = gi->findEntry(context.objectTemplate->name);
    return entry;
}

// "g<number><one character><name>" gives the number plus one and the name; any other text
// group 0 and the whole text.
void parseGroup(const char* text, int32_t* index, char name[32])
{
    const char* rest = text;
    *index = 0;
    if (text[0] == 'g') {
        char* end = nullptr;
        // Base 0 takes decimal, 0x and leading-zero octal numbers. "g2_body" gives number 2, index
        // 3 and, with the "_" skipped, the name "body"; "g010_a" reads as octal 8 and gives index
        // 9.
        const unsigned long number = strtoul(text + 1, &end, 0);
        *index = int32_t(number) + 1;
        // Steps over the separator only when there is one, so "g4" ends with an empty name instead
        // of reading past the terminator.
        rest = *end != '\0' ? end + 1 : end;
    }
    // Clearing all 32 bytes and copying at most 31 keeps the name terminated however long the text
    // is.
    memset(name, 0, 32);
    strncpy(name, rest, 31);
}

} // namespace


// The order matters: the settings are read first, the render model is made from them, the parts
// and the pose are then taken from that model, and marking everything pending comes last so that
// the first flush posts the complete state.
QEerrno QeModelComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    object = WorldObject::ownerOf(*this);
    const QeGameObjectScopeChain& chain = context.scopeChain;
    uint64_t uri = 0;
    chain.getSized("uri", &uri, 8);
    // One byte more than the 16 that either branch below fills, so the text stays terminated when
    // all 16 are used.
    char groupText[17] = {};
    const QeTypedValue* group = chain.find("group");
    if (group != nullptr && group->type()->isText()) {
        const char* text = static_cast<const QeStringBase*>(group->data())->c_str();
        strncpy(groupText, text != nullptr ? text : "", 16);
    } else if (group != nullptr) {
        chain.getValue("group", groupText); // a short name: 16 bytes
    }
    int32_t groupIndex = 0;
    char groupName[32];
    parseGroup(groupText, &groupIndex, groupName);

    QeIAllocPool* pool = factory != nullptr ? factory->pool : nullptr;
    // A render model that is already set is kept and stays unowned. Without a pool none is made,
    // and the component goes on without one.
    if (pool != nullptr && renderModel == nullptr) {
        QeRnGIResource* gi = findGIResource();
        QeRenderNewModel* made = qeNewFromPool<QeRenderNewModel>(pool, findModelResource(uri), groupName, groupIndex,
                                                                 0u, 0u, gi, findGIEntry(gi, context));
        renderModel = made;
        ownsRenderModel = made != nullptr;
        if (made != nullptr)
            QeRnModelParameters::seedMaterialTints(*made);
    }
    adoptModelParts();
    // A placed "RenderModel" never moves: it needs no pose of its own.
    const QeGameObjectTemplate* shape = context.objectTemplate;
    static const uint8_t kNoId[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    // All three conditions must hold: the template is named exactly "RenderModel" (the compare
    // includes the terminator, so "RenderModel2" fails), an object id is present, and that id is
    // not the all-0xff value that means no id.
    isStatic = shape != nullptr && strncmp(shape->name, "RenderModel", 32) == 0 && context.objectId != nullptr &&
                       memcmp(context.objectId, kNoId, 8) != 0
                   ? 1
                   : 0;
    QeRenderNewModel* model = getNewModel();
    const QeRnSkeleton* skeleton = model != nullptr ? model->getSkeleton() : nullptr;
    // A static model, or one whose skeleton is missing or has no bones, gets no pose; flushPending
    // then posts the world matrix alone.
    if (!isStatic && pool != nullptr && skeleton != nullptr && skeleton->getBoneCount() != 0) {
        pose = qeNewFromPool<QeRnSkeletonPose>(pool, *pool);
        if (pose != nullptr && pose->setSkeleton(skeleton) == QE_OK) {
            // The bind pose is set before the model-space matrices are worked out from it, so the
            // first post has usable bones even if no animation has written yet.
            pose->resetToBindPose();
            pose->updateModelSpace();
        }
    }
    markPending(QE_MODEL_PENDING_TRANSFORM | QE_MODEL_PENDING_MODEL | QE_MODEL_PENDING_MASK);
    return QE_OK;
}

// Only records the mask; the render model sees it at the factory's next flush.
QEerrno QeModelComponent::onActivate()
{
    setRenderMask(qeRnGetAllPlayersMask());
    return QE_OK;
}

QEerrno QeModelComponent::onDeactivate()
{
    setRenderMask(QE_RN_HIDDEN_MASK);
    return QE_OK;
}

// The queued flag keeps a component in the list at most once however often it changes between
// flushes; the bits simply add up. List, flag and bits change under one lock, so a flush on
// another thread sees either all of a change or none of it.
void QeModelComponent::markPending(uint32_t bits)
{
    // Without a factory there is neither a list nor a lock, so the bits are only collected.
    if (factory == nullptr) {
        pendingFlags |= bits;
        return;
    }
    factory->lock.lock();
    if (queued == 0 && factory->enqueue(this))
        queued = 1;
    pendingFlags |= bits;
    factory->lock.unlock();
}

void QeModelComponent::setVisible(bool on)
{
    visible = on ? 1 : 0;
    setRenderMask(on ? qeRnGetAllPlayersMask() : QE_RN_HIDDEN_MASK);
}

void QeModelComponent::setRenderMask(uint32_t mask)
{
    renderMask = mask;
    markPending(QE_MODEL_PENDING_MASK);
}

// The type check matters because game code may set a render model of another kind. Callers that
// need the pose, the render mask or the shader registers go through here and do nothing on null.
QeRenderNewModel* QeModelComponent::getNewModel() const
{
    return renderModel != nullptr && renderModel->getTypeInfo()->isA(&QeRenderNewModel::typeInfo)
               ? static_cast<QeRenderNewModel*>(renderModel)
               : nullptr;
}

// Runs with the factory's lock held and must not call markPending, which takes the same lock and
// would append to the list being walked.
void QeModelComponent::flushPending()
{
    QeRenderNewModel* model = getNewModel();
    // Transform and pose share one post because setPose takes both, so a change of either sends
    // the current value of both.
    if ((pendingFlags & (QE_MODEL_PENDING_TRANSFORM | QE_MODEL_PENDING_MODEL)) != 0 && model != nullptr) {
        QeMatrix4 world;
        if (object != nullptr)
            memcpy(&world, object->worldMatrix, sizeof(world));
        else
            qeMatrixIdentity(&world);
        const bool posed = pose != nullptr && pose->model != nullptr;
        // Without model-space matrices the bone count is 0 as well, so the pointer and the count
        // always agree.
        model->setPose(world, posed ? pose->model : nullptr, posed ? pose->getBoneCount() : 0);
    }
    if ((pendingFlags & QE_MODEL_PENDING_MASK) != 0 && model != nullptr)
        model->postInt4(renderMask);
    // Cleared even when there was no model to post to; the component then waits for its next
    // change. Resetting queued here goes with the list being emptied in flush: with only one of
    // the two, a component would be listed twice or never again.
    pendingFlags = 0;
    queued = 0;
}

// This and the next two methods go straight to the render model without the pending list, and work
// through the interface, so they serve a render model of any kind.
void QeModelComponent::setMeshVisible(uint32_t nodeIndex, bool on)
{
    if (renderModel != nullptr)
        renderModel->postNodeVisible(nodeIndex, on);
}

void QeModelComponent::queueCommand(uint32_t nodeIndex, uint32_t mask)
{
    if (renderModel != nullptr)
        renderModel->postNodeMask(nodeIndex, mask);
}

void QeModelComponent::setLodWindow(uint8_t firstLevel, uint8_t lastLevel)
{
    if (renderModel != nullptr)
        renderModel->postBytePair11(firstLevel, lastLevel);
}

void QeModelComponent::findNode(QeModelNodeRef& ref, uint32_t nodeIndex, const char* parameterName) const
{
    // Resets the offsets first, so a reused ref keeps nothing from an earlier search. `index` is
    // left alone: it belongs to the game-side table and is filled by the other findNode.
    for (int16_t& offset : ref.offsets)
        offset = -1;
    ref.found = 0;
    ref.model = getNewModel();
    const QeRnModelResource* resource = ref.model != nullptr ? ref.model->getModel() : nullptr;
    if (resource == nullptr || parameterName == nullptr)
        return;
    uint32_t lods = ref.model->getLodCount();
    if (lods > QeModelNodeRef::kMaxLods)
        lods = QeModelNodeRef::kMaxLods;
    for (uint32_t lod = 0; lod < lods; ++lod) {
        const int32_t slot = resource->findParameterSlot(lod, nodeIndex, parameterName);
        // An absent parameter's -1 is stored as is and reads back as 0xffff in the uint16_t tests
        // of the posting methods, which skip that LOD.
        ref.offsets[lod] = int16_t(slot);
        if (slot >= 0)
            ref.found = 1;
    }
}

// Serves both sides of the ref: the game's copy through `index`, then the render model through the
// offsets. Either may be absent. The posts go to the current render model, not to ref.model, so a
// ref has to be found again once the render model is replaced.
void QeModelComponent::setNodeMatrices(const QeModelNodeRef& ref, const QeVector4* values, uint32_t count)
{
    setParameter(ref.index, values, count);
    QeRenderNewModel* model = getNewModel();
    if (model == nullptr)
        return;
    uint32_t lods = model->getLodCount();
    if (lods > QeModelNodeRef::kMaxLods)
        lods = QeModelNodeRef::kMaxLods;
    for (uint32_t lod = 0; lod < lods; ++lod) {
        if (uint16_t(ref.offsets[lod]) != 0xffff)
            model->postPartVectors(values, count, uint16_t(ref.offsets[lod]));
    }
}

// Looks the value up in the material once, then posts the same registers at each LOD where the ref
// has an offset.
void QeModelComponent::postMaterialValue(const QeModelNodeRef& ref, uint64_t materialId, const char* name, bool texture)
{
    QeRenderNewModel* model = getNewModel();
    QeRnProxyObjectManager* manager = qeRnGetProxyObjectManager();
    QeRnResource* resource = manager != nullptr && model != nullptr ? manager->findResource(materialId) : nullptr;
    if (resource == nullptr || !resource->getTypeInfo()->isA(&QeRnMaterialResource::typeInfo) || name == nullptr)
        return;
    const QeRnMaterialResource& material = *static_cast<QeRnMaterialResource*>(resource);
    const int32_t index = texture ? material.findTexture(name) : material.findVector(name);
    if (index < 0)
        return;
    // A texture binding holds pointers: on this platform it spans two registers.
    QeVector4 value[2] = {};
    uint32_t registers = 1;
    if (texture) {
        static_assert(sizeof(QeRnTextureBinding) <= sizeof(value), "texture binding wider than two registers");
        memcpy(value, &material.textures[index], sizeof(QeRnTextureBinding));
        // Rounds the byte size up to whole 16-byte registers: 16 bytes give 31 / 16 = 1, 24 bytes
        // give 39 / 16 = 2.
        registers = uint32_t((sizeof(QeRnTextureBinding) + 15) / 16);
    } else {
        // A vector takes four elements of the array, so index 2 starts at element 8.
        memcpy(value, material.vectors + 4 * index, 16);
    }
    uint32_t lods = model->getLodCount();
    if (lods > QeModelNodeRef::kMaxLods)
        lods = QeModelNodeRef::kMaxLods;
    for (uint32_t lod = 0; lod < lods; ++lod) {
        if (uint16_t(ref.offsets[lod]) != 0xffff)
            model->postPartVectors(value, registers, uint16_t(ref.offsets[lod]));
    }
}

// Posts a texture binding to the render model; nothing is handed back to the caller.
void QeModelComponent::getNodeData(const QeModelNodeRef& ref, uint64_t materialId, const char* textureName)
{
    postMaterialValue(ref, materialId, textureName, true);
}

void QeModelComponent::setNodeData(const QeModelNodeRef& ref, uint64_t materialId, const char* vectorName)
{
    postMaterialValue(ref, materialId, vectorName, false);
}

// The factory is set right after construction because the component needs it to queue itself and
// to reach the pool.
QeGameComponent* QeModelComponentFactory::create()
{
    void* block = allocateBlock(sizeof(QeModelComponent), alignof(QeModelComponent));
    if (block == nullptr)
        return nullptr;
    QeModelComponent* component = new (block) QeModelComponent();
    component->factory = this;
    return component;
}

// The component leaves the pending list before anything is torn down, so a flush on another thread
// cannot reach a destroyed object. The destructor is called by hand because create built the
// component in a raw block, which goes back last.
QEerrno QeModelComponentFactory::destroy(QeGameComponent* component)
{
    QeModelComponent* model = static_cast<QeModelComponent*>(component);
    lock.lock();
    if (pending != nullptr) {
        for (uint32_t i = 0; i < pending->size(); ++i) {
            if ((*pending)[i] == model) {
                pending->eraseAt(i); // the others keep their order
                // Stopping at the first match is enough, since a component is listed at most once.
                break;
            }
        }
    }
    lock.unlock();
    releaseChildren(component);
    model->~QeModelComponent();
    return freeBlock(model);
}

// Opening an open list changes nothing: it keeps its entries and its first pool.
QEerrno QeModelComponentFactory::openPending(QeIAllocPool& listPool)
{
    lock.lock();
    QEerrno err = QE_OK;
    if (pending == nullptr) {
        pending = qeNewFromPool<QeArray<QeModelComponent*>>(&listPool, listPool);
        pendingPool = &listPool;
        if (pending == nullptr)
            err = qeSetErrno(QE_ENOMEM);
    }
    lock.unlock();
    return err;
}

void QeModelComponentFactory::closePending()
{
    lock.lock();
    qeDeleteFromPoolAndNull(pendingPool, pending);
    pendingPool = nullptr;
    lock.unlock();
}

// Does not look for duplicates; markPending's queued flag does that.
bool QeModelComponentFactory::enqueue(QeModelComponent* component)
{
    // Without room the component keeps its flags and is queued again by its next change.
    return pending != nullptr && pending->pushBack(component) == QE_OK;
}

// The lock is held for the whole walk, so a component that changes meanwhile waits and queues
// itself for the next flush.
void QeModelComponentFactory::flush()
{
    lock.lock();
    if (pending != nullptr) {
        for (uint32_t i = 0; i < pending->size(); ++i)
            (*pending)[i]->flushPending();
        pending->clear();
    }
    lock.unlock();
}

// Only a snapshot: the count may change as soon as the lock is released.
uint32_t QeModelComponentFactory::getPendingCount()
{
    lock.lock();
    const uint32_t count = pending != nullptr ? pending->size() : 0;
    lock.unlock();
    return count;
}

void qeFlushPendingModels(void* factory)
{
    if (factory != nullptr)
        static_cast<QeModelComponentFactory*>(factory)->flush();
}

template <class Entry>
static int32_t findNamed(const Entry* entries, uint32_t count, const char* name)
{
    QeValueName key;
    // The key goes through the same set as the stored names, so a long name is cut alike on both
    // sides. Names that share their first 15 characters therefore match, and the first entry wins.
    key.set(name);
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].name == key)
            return int32_t(i);
    }
    return -1;
}

void QeModelComponent::adoptModelParts()
{
    const QeRenderNewModel* model = getNewModel();
    const QeRnModelResource* resource = model != nullptr ? model->getModel() : nullptr;
    if (resource == nullptr || resource->nodeNames == nullptr)
        return;
    // Starting again from 0 is what makes part i node i. addPart cannot fail in the loop, because
    // count is at most kMaxParts.
    partCount = 0;
    const uint32_t count = resource->nodeCount < kMaxParts ? resource->nodeCount : kMaxParts;
    // Node names lie one after another in 32-byte fields, so node 3's name starts at byte 96.
    for (uint32_t node = 0; node < count; ++node)
        addPart(resource->nodeNames + 32 * node);
}

int32_t QeModelComponent::findPart(const char* name) const
{
    return findNamed(parts, partCount, name);
}

int32_t QeModelComponent::findParameter(const char* name) const
{
    return findNamed(parameters, parameterCount, name);
}

// Does not check for an existing part of that name: a second one gets its own index, but findPart
// keeps returning the first.
int32_t QeModelComponent::addPart(const char* name)
{
    if (partCount == kMaxParts)
        return -1;
    parts[partCount] = Part{};
    parts[partCount].name.set(name);
    return int32_t(partCount++);
}

int32_t QeModelComponent::addParameter(const char* name)
{
    if (parameterCount == kMaxParameters)
        return -1;
    parameters[parameterCount] = Parameter{};
    parameters[parameterCount].name.set(name);
    return int32_t(parameterCount++);
}

// Changes only the game's table; nothing is posted to the render model.
void QeModelComponent::setPartMaterial(int32_t part, uint64_t material, bool flag)
{
    if (part < 0 || uint32_t(part) >= partCount)
        return;
    parts[part].material = material;
    parts[part].flag = flag ? 1 : 0;
}

void QeModelComponent::setParameter(int32_t parameter, const QeVector4* values, uint32_t count)
{
    if (parameter < 0 || uint32_t(parameter) >= parameterCount)
        return;
    Parameter& target = parameters[parameter];
    // With count 6, four vectors are kept and count becomes 4. With a smaller count the later
    // vectors keep their old values, so readers must go by count.
    target.count = count < kMaxParameterValues ? count : kMaxParameterValues;
    for (uint32_t i = 0; i < target.count; ++i)
        target.values[i] = values[i];
}

// Only records the state for isPartVisible; setMeshVisible is what posts a node's visibility.
void QeModelComponent::setPartVisible(int32_t part, bool on)
{
    if (part >= 0 && uint32_t(part) < partCount)
        parts[part].hidden = on ? 0 : 1;
}

bool QeModelComponent::isPartVisible(int32_t part) const
{
    return part >= 0 && uint32_t(part) < partCount && parts[part].hidden == 0;
}

QEerrno QeModelComponent::setMaterialSwitch(const char* name, const char* value)
{
    // Posted before the table is searched, so the render model is told even when the result is
    // QE_ENOSPC and getMaterialSwitch does not know the name.
    if (renderModel != nullptr)
        renderModel->postTwoNames9(name, value);
    int32_t slot = findNamed(materialSwitches, materialSwitchCount, name);
    if (slot < 0) {
        if (materialSwitchCount == kMaxMaterialSwitches)
            return QE_ENOSPC;
        slot = int32_t(materialSwitchCount++);
        materialSwitches[slot].name.set(name);
    }
    materialSwitches[slot].value.set(value);
    return QE_OK;
}

const QeValueName* QeModelComponent::getMaterialSwitch(const char* name) const
{
    const int32_t slot = findNamed(materialSwitches, materialSwitchCount, name);
    return slot >= 0 ? &materialSwitches[slot].value : nullptr;
}

// Part and name together form the key, so two parts can hold different values under one name.
const QeModelComponent::NodeValue* QeModelComponent::findNodeValue(int32_t part, const char* name) const
{
    QeValueName key;
    key.set(name);
    for (uint32_t i = 0; i < nodeValueCount; ++i) {
        if (nodeValues[i].part == part && nodeValues[i].name == key)
            return &nodeValues[i];
    }
    return nullptr;
}

// Finds the entry or takes the next free one; a known key still works when the table is full.
// Callers check the part first, which keeps it below kMaxParts and so within uint16_t.
QeModelComponent::NodeValue* QeModelComponent::nodeValueSlot(int32_t part, const char* name)
{
    if (NodeValue* found = const_cast<NodeValue*>(findNodeValue(part, name)))
        return found;
    if (nodeValueCount == kMaxNodeValues)
        return nullptr;
    NodeValue& slot = nodeValues[nodeValueCount++];
    slot = NodeValue{};
    slot.name.set(name);
    slot.part = uint16_t(part);
    return &slot;
}

QEerrno QeModelComponent::setNodeValue(int32_t part, const char* name, const QeVector4& value)
{
    if (part < 0 || uint32_t(part) >= partCount)
        return QE_EINVAL;
    NodeValue* slot = nodeValueSlot(part, name);
    if (slot == nullptr)
        return QE_ENOSPC;
    slot->value = value;
    // A vector and a texture of the same name on one part share a slot, so the last one set wins.
    // isTexture tells which member counts; the other may hold an older value.
    slot->isTexture = 0;
    return QE_OK;
}

QEerrno QeModelComponent::setNodeTexture(int32_t part, const char* name, uint64_t texture)
{
    if (part < 0 || uint32_t(part) >= partCount)
        return QE_EINVAL;
    NodeValue* slot = nodeValueSlot(part, name);
    if (slot == nullptr)
        return QE_ENOSPC;
    slot->texture = texture;
    slot->isTexture = 1;
    return QE_OK;
}

} // namespace qevo
