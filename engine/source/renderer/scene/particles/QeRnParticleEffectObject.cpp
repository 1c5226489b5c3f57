// Render-side particle effect objects: their commands, instance hand-over and the factory.
#include "renderer/scene/particles/QeRnParticleEffectObject.h"

#include "base/core/hashing/QeHash.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/particles/QeRnParticleEffectInstance.h"
#include "renderer/scene/particles/QeRnParticleManager.h"

#include <cstring>

namespace qevo {

namespace {

// Carries out the commands sent to a particle effect object and keeps track of the instances it
// has let go. A command reaches handleCommand, which checks the payload size and then replaces the
// current instance or acts on it. A replaced instance goes to the manager's finishing list, and
// the object keeps only its index there, which the manager's callbacks keep up to date. The
// factory links its objects into a list so that it can destroy those still alive.
const uint32_t kRecordHeaderBytes = sizeof(QeRnCommandRecord);
const uint32_t kMatrixBytes = 64;
const uint32_t kParameterBytes = 16;
const uint32_t kViewFlagsBytes = 4;
const uint32_t kPlayerViews = 4;

// The record's size includes its header. A size at or below the header gives 0 instead of wrapping
// round to a huge unsigned count that would pass every length check.
uint32_t payloadBytes(const QeRnCommandRecord& record)
{
    return record.size > kRecordHeaderBytes ? record.size - kRecordHeaderBytes : 0;
}

// Changes only A to Z; other bytes pass through, so the result does not depend on the locale.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

} // namespace

QeRnParticleEffectObject::QeRnParticleEffectObject(QeRnParticleManager& manager)
    : manager(manager), finishingList(*manager.getAllocator())
{
}

QeRnParticleEffectObject::~QeRnParticleEffectObject()
{
    // The order matters: killing needs the current instance, and releasing it may add one more
    // index to finishingList, which the loop below must also detach. An entry left attached would
    // call back into a destroyed object.
    killAll();
    releaseInstance();
    for (uint32_t index : finishingList)
        if (QeRnFinishingEntry* entry = manager.getFinishing(index)) {
            entry->removed = nullptr;
            entry->removedContext = nullptr;
            entry->moved = nullptr;
            entry->movedContext = nullptr;
        }
    finishingList.clear();
}

// A null instance leaves the stored ids alone, so after a failed set-up a rebuild still uses the
// ids of the last effect that was made. The caller releases the old instance first, because the
// pointer is simply overwritten here.
void QeRnParticleEffectObject::adopt(QeRnParticleEffectInstance* made, uint64_t pack, uint32_t effect)
{
    instance = made;
    if (made != nullptr) {
        packId = pack;
        effectId = effect;
    }
}

// Takes no length, so a non-null pointer must cover 40 bytes: the pack id in bytes 0-7 and the
// name in bytes 8-39. The old instance goes even when the set-up is null or names no known effect.
void QeRnParticleEffectObject::createFromSetup(const void* setup40)
{
    releaseInstance();
    if (setup40 == nullptr)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(setup40);
    uint64_t pack = 0;
    memcpy(&pack, bytes, 8);
    char name[QE_RN_PFX_NAME_BYTES] = {};
    // Copies at most 31 characters, so the zeroed last element always ends the string, even when
    // all 32 source bytes are in use.
    for (uint32_t i = 0; i + 1 < QE_RN_PFX_NAME_BYTES && bytes[8 + i] != 0; ++i)
        name[i] = lowerAscii(char(bytes[8 + i]));
    QeRnParticleEffectPrototype* prototype = manager.getResources().findPrototypeByName(pack, name);
    QeRnParticleEffectInstance* made = prototype != nullptr ? manager.createEffectInstance(prototype) : nullptr;
    adopt(made, pack, qeHashDjb2(name, strlen(name)));
}

void QeRnParticleEffectObject::rebuild()
{
    releaseInstance();
    QeRnParticleEffectPrototype* prototype = manager.getResources().findPrototypeById(packId, effectId);
    adopt(prototype != nullptr ? manager.createEffectInstance(prototype) : nullptr, packId, effectId);
}

void QeRnParticleEffectObject::onRemoved(void* self, uint32_t index)
{
    static_cast<QeRnParticleEffectObject*>(self)->finishingList.removeValue(index);
}

// Keeps the stored indices valid when the manager renumbers an entry: if entry 7 becomes 3, a
// stored 7 is rewritten to 3. Otherwise later commands would reach another object's instance.
void QeRnParticleEffectObject::onMoved(void* self, uint32_t newIndex, uint32_t oldIndex)
{
    for (uint32_t& index : static_cast<QeRnParticleEffectObject*>(self)->finishingList)
        if (index == oldIndex)
            index = newIndex;
}

void QeRnParticleEffectObject::releaseInstance()
{
    if (instance == nullptr)
        return;
    QeRnParticleEffectInstance* leaving = instance;
    instance = nullptr;
    QeRnFinishingEntry* entry = manager.addFinishing(leaving);
    if (entry == nullptr)
        return;
    // Copied by value because the callbacks identify an entry by its index, not by its address.
    const uint32_t index = entry->index;
    // Without room to remember it, the entry must not call back into this object.
    if (finishingList.pushBack(index) != QE_OK)
        return;
    entry->removed = &onRemoved;
    entry->removedContext = this;
    entry->moved = &onMoved;
    entry->movedContext = this;
}

void QeRnParticleEffectObject::killAll()
{
    uint32_t counts[2] = {};
    if (instance != nullptr)
        instance->killParticles(counts);
    for (uint32_t index : finishingList)
        if (QeRnFinishingEntry* entry = manager.getFinishing(index))
            entry->instance->killParticles(counts);
    // Both loops add into the same pair, so current and finishing instances are reported in one
    // call.
    manager.countKilled(counts);
}

void QeRnParticleEffectObject::handleCommand(const QeRnCommandRecord& record, const void* payload)
{
    const uint32_t bytes = payload != nullptr ? payloadBytes(record) : 0;
    switch (record.command) {
    case QE_RN_PFX_SETUP:
        // A short payload is passed on as null, which still releases the current instance but
        // makes no new one.
        createFromSetup(bytes >= QE_RN_PFX_SETUP_BYTES ? payload : nullptr);
        return;
    case QE_RN_PFX_REBUILD: rebuild(); return;
    // Handled before the null check below, since finishing instances may still need moving when
    // there is no current one.
    case QE_RN_PFX_TRANSFORM_ALL:
        if (bytes >= kMatrixBytes) {
            QeMatrix4 m;
            memcpy(&m, payload, kMatrixBytes);
            if (instance != nullptr)
                instance->setTransform(m);
            for (uint32_t index : finishingList)
                if (QeRnFinishingEntry* entry = manager.getFinishing(index))
                    entry->instance->setTransform(m);
        }
        return;
    default: break;
    }
    if (instance == nullptr)
        return;
    switch (record.command) {
    case QE_RN_PFX_RELEASE: releaseInstance(); break;
    case QE_RN_PFX_START: instance->start(true); break;
    case QE_RN_PFX_RESUME: instance->resume(); break;
    case QE_RN_PFX_PAUSE: instance->pause(); break;
    case QE_RN_PFX_STOP: instance->stop(); break;
    case QE_RN_PFX_KILL: {
        uint32_t counts[2] = {};
        instance->killParticles(counts);
        manager.countKilled(counts);
        break;
    }
    case QE_RN_PFX_TRANSFORM:
        if (bytes >= kMatrixBytes) {
            QeMatrix4 m;
            memcpy(&m, payload, kMatrixBytes);
            instance->setTransform(m);
        }
        break;
    case QE_RN_PFX_PARAMETER:
        if (bytes >= kParameterBytes) {
            float value;
            uint32_t words[3];
            memcpy(&value, payload, 4);
            // The value comes first, then three words: emitter number, kind and operation, 4 + 12
            // = 16 bytes.
            memcpy(words, static_cast<const uint8_t*>(payload) + 4, 12);
            instance->setParameter(words[0], words[1], words[2], value);
        }
        break;
    case QE_RN_PFX_VIEWS:
        if (bytes >= kViewFlagsBytes) {
            uint32_t flags;
            memcpy(&flags, payload, 4);
            uint32_t mask = 0;
            // Translates player bits into the manager's view bits: flags 5 (binary 101) combine
            // the bits of players 0 and 2.
            for (uint32_t p = 0; p < kPlayerViews; ++p)
                if ((flags & (1u << p)) != 0)
                    mask |= manager.getPlayerViewBit(p);
            instance->setViewMask(mask);
        }
        break;
    default: break;
    }
}

QeRnParticleEffectFactory::~QeRnParticleEffectFactory() { destroyAll(); }

QeRnObject* QeRnParticleEffectFactory::createObject(const void* payload)
{
    QeRnParticleEffectObject* object = qeNewFromPool<QeRnParticleEffectObject>(manager.getAllocator(), manager);
    if (object == nullptr)
        return nullptr;
    // New objects go in at the head, so only the old head needs its back link set.
    object->nextLive = live;
    if (live != nullptr)
        live->previousLive = object;
    live = object;
    ++liveCount;
    if (payload != nullptr)
        object->createFromSetup(payload);
    return object;
}

void QeRnParticleEffectFactory::destroyObject(QeRnObject* object)
{
    if (object == nullptr)
        return;
    QeRnParticleEffectObject* o = static_cast<QeRnParticleEffectObject*>(object);
    // An object without a predecessor is the head, so live moves on to its successor. The links
    // sit inside the object, so unlinking has to come before the delete.
    if (o->previousLive != nullptr)
        o->previousLive->nextLive = o->nextLive;
    else
        live = o->nextLive;
    if (o->nextLive != nullptr)
        o->nextLive->previousLive = o->previousLive;
    --liveCount;
    qeDeleteFromPool(manager.getAllocator(), o);
}

void QeRnParticleEffectFactory::destroyAll()
{
    // Ends because each call unlinks the head and moves live forward.
    while (live != nullptr)
        destroyObject(live);
}

} // namespace qevo
