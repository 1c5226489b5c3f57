// Instance caps.
#include "architecture/high_level/sound/runtime/QeSoundInstanceCaps.h"

#include "architecture/high_level/sound/config/QeSoundReserve.h"
#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"
#include "architecture/high_level/sound/documents/QeSoundDocEnums.h"
#include "architecture/high_level/sound/runtime/QeSoundObject.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

// Limits how many instances of one sound description play at once, overall and per game object. A
// start first calls check, which says whether it may go ahead and may stop another instance to
// make room; add then records the new instance, and remove takes it out when it ends. Each record
// lists the instances of one description id, and globalCapCount in the description is changed
// along with that list. Descriptions with neither cap enabled pass through without a record.
QeSoundInstanceCapRegistryLocal::QeSoundInstanceCapRegistryLocal(QeIAllocPool& storage) : pool(&storage), records(storage) {}

QeSoundInstanceCapRegistryLocal::~QeSoundInstanceCapRegistryLocal()
{
    for (QeSoundCapRecord& record : records)
        qeDeleteFromPool(pool, record.nodes);
}

static bool isCapped(const QeSoundObjectDescription& description)
{
    return description.globalCap.enabled != 0 || description.localCap.enabled != 0;
}

// The result points into the records array, so it is good only until that array next changes. Room
// is made before the node array is allocated, so that a full records list cannot leave the new
// array without an owner.
QeSoundCapRecord* QeSoundInstanceCapRegistryLocal::findOrCreate(const QeSoundObjectDescription& description)
{
    for (QeSoundCapRecord& record : records)
        if (record.objectId == description.id)
            return &record;
    if (qeSoundRoomForOne(records) != QE_OK)
        return nullptr;
    QeArray<QeSoundCapNode>* nodes = qeNewFromPool<QeArray<QeSoundCapNode>>(pool, *pool);
    if (nodes == nullptr)
        return nullptr;
    if (description.globalCap.enabled != 0)
        nodes->reserve(description.globalCap.limit);
    records.pushBack(QeSoundCapRecord{description.id, nodes});
    return &records.back();
}

void QeSoundInstanceCapRegistryLocal::steal(QeSoundObjectDescription& description, QeArray<QeSoundCapNode>& nodes, uint32_t index)
{
    QeSoundObject* victim = nodes[index].object;
    // Taken out before the stop, because stopping can lead back into remove through
    // QeSoundObject::finish; remove then finds no node and does not lower the count a second time.
    nodes.eraseAt(index);
    if (description.globalCapCount > 0)
        --description.globalCapCount;
    victim->stop();
}

QEerrno QeSoundInstanceCapRegistryLocal::check(QeSoundObjectDescription& description, const void* key)
{
    if (!isCapped(description))
        return QE_OK;
    QeSoundCapRecord* record = findOrCreate(description);
    if (record == nullptr)
        return QE_EFAULT;
    QeArray<QeSoundCapNode>& nodes = *record->nodes;
    const QeSoundInstanceCap& global = description.globalCap;
    // With a limit of 3 and 3 playing, one is stolen and the later add brings the count back to 3.
    // With a limit of 0 and nothing playing there is nothing to steal, so the start fails; the
    // empty check also keeps size() - 1 from wrapping.
    if (global.enabled != 0 && description.globalCapCount >= global.limit) {
        if (nodes.isEmpty() || global.behaviour == QE_SOUND_CAP_JUST_FAIL)
            return QE_EBUSY;
        steal(description, nodes, global.behaviour == QE_SOUND_CAP_STEAL_NEWEST ? nodes.size() - 1 : 0);
    }
    const QeSoundInstanceCap& local = description.localCap;
    if (local.enabled == 0)
        return QE_OK;
    // Counted after any global steal, so a victim on the same game object has already freed its
    // place.
    uint32_t count = 0;
    int32_t first = -1, last = -1;
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].key != key)
            continue;
        ++count;
        last = int32_t(i);
        if (first < 0)
            first = int32_t(i);
    }
    if (count < local.limit)
        return QE_OK;
    // first is still -1 here when the limit is 0 and this game object has no instance to steal.
    if (first < 0 || local.behaviour == QE_SOUND_CAP_JUST_FAIL)
        return QE_EBUSY;
    steal(description, nodes, uint32_t(local.behaviour == QE_SOUND_CAP_STEAL_NEWEST ? last : first));
    return QE_OK;
}

QEerrno QeSoundInstanceCapRegistryLocal::add(QeSoundObjectDescription& description, const void* key, QeSoundObject* object)
{
    if (!isCapped(description))
        return QE_OK;
    QeSoundCapRecord* record = findOrCreate(description);
    if (record == nullptr || record->nodes->pushBack(QeSoundCapNode{key, object}) != QE_OK)
        return qeSetErrno(QE_EFAULT);
    if (description.globalCapCount < 0xFF)
        ++description.globalCapCount;
    return QE_OK;
}

// An instance that is not in the list, such as one just stolen, is no error and leaves the count
// alone.
QEerrno QeSoundInstanceCapRegistryLocal::remove(QeSoundObjectDescription& description, const void* key, QeSoundObject* object)
{
    if (!isCapped(description))
        return QE_OK;
    QeSoundCapRecord* record = findOrCreate(description);
    if (record == nullptr)
        return qeSetErrno(QE_EFAULT);
    QeArray<QeSoundCapNode>& nodes = *record->nodes;
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].key == key && nodes[i].object == object) {
            nodes.eraseAt(i);
            if (description.globalCapCount > 0)
                --description.globalCapCount;
            break;
        }
    }
    return QE_OK;
}

void QeSoundInstanceCapRegistryLocal::compact()
{
    // Backwards, so that closing a gap only moves records already looked at.
    for (uint32_t i = records.size(); i-- > 0;) {
        if (records[i].nodes->isEmpty()) {
            qeDeleteFromPool(pool, records[i].nodes);
            records.eraseAtUnordered(i);
        }
    }
}

QeSoundManager* qeSoundMakeInstanceCapRegistry(const QeSoundManagerMakeArgs& args)
{
    return qeNewFromPool<QeSoundInstanceCapRegistryLocal>(args.general, *args.instances);
}

} // namespace qevo
