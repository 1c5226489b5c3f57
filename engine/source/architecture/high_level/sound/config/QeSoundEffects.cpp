// Reverb effects, the effect manager and the placeholder look-ups of a system without one.
#include "architecture/high_level/sound/config/QeSoundEffects.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"

#include <cmath>
#include <new>

namespace qevo {

QeSoundReverbEffect::QeSoundReverbEffect() : allocator(nullptr), busId(0), busBit(0), recordNumber(0)
{
    setDefaults();
    for (float& value : applied)
        value = NAN;
}

QeSoundReverbEffect::~QeSoundReverbEffect()
{
    if (allocator == nullptr)
        return;
    for (QeSoundMappingTable& table : mappings)
        qeSoundFreeMappingTable(*allocator, table);
}

void QeSoundReverbEffect::setDefaults()
{
    for (float& value : parameters)
        value = 0.0f;
    parameters[QE_SOUND_REVERB_PRE_DELAY] = 0.1f;
    parameters[QE_SOUND_REVERB_DECAY] = 2.3f;
    parameters[QE_SOUND_REVERB_DAMPING] = 0.9f;
}

static QeSoundReverbEffect& placeholderEffect()
{
    static QeSoundReverbEffect effect;
    return effect;
}

QEerrno QeSoundEffectManager::findByNumber(uint32_t number, QeSoundReverbEffect** out)
{
    (void)number;
    *out = &placeholderEffect();
    return QE_OK;
}

QEerrno QeSoundEffectManager::findByBus(uint32_t busId, QeSoundReverbEffect** out)
{
    (void)busId;
    *out = &placeholderEffect();
    return QE_OK;
}

QeSoundEffectManagerLocal::QeSoundEffectManagerLocal(QeIAllocPool& allocator)
    : pool(&allocator), records(nullptr), count(0), taken(0), reserved(false)
{
}

QeSoundEffectManagerLocal::~QeSoundEffectManagerLocal()
{
    for (uint32_t i = 0; i < count; ++i)
        records[i].~QeSoundReverbEffect();
    if (records != nullptr)
        pool->deallocate(records);
}

QEerrno QeSoundEffectManagerLocal::reserve(uint32_t wanted)
{
    if (reserved || wanted > kMaxRecords)
        return qeSetErrno(QE_EINVAL);
    if (wanted > 0) {
        records = static_cast<QeSoundReverbEffect*>(pool->allocate(uint32_t(sizeof(QeSoundReverbEffect)) * wanted, 8));
        if (records == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    for (uint32_t i = 0; i < wanted; ++i) {
        QeSoundReverbEffect* record = new (&records[i]) QeSoundReverbEffect();
        record->allocator = pool;
        record->recordNumber = i;
        record->busBit = 1u << i;
    }
    count = wanted;
    reserved = true;
    return QE_OK;
}

QEerrno QeSoundEffectManagerLocal::takeNextRecord(QeSoundReverbEffect** out)
{
    if (taken >= count)
        return qeSetErrno(QE_EINVAL);
    *out = &records[taken++];
    return QE_OK;
}

QEerrno QeSoundEffectManagerLocal::findByNumber(uint32_t number, QeSoundReverbEffect** out)
{
    if (number >= count)
        return qeSetErrno(QE_EINVAL);
    *out = &records[number];
    return QE_OK;
}

QEerrno QeSoundEffectManagerLocal::findByBus(uint32_t busId, QeSoundReverbEffect** out)
{
    for (uint32_t i = 0; i < taken; ++i) {
        if (records[i].busId == busId) {
            *out = &records[i];
            return QE_OK;
        }
    }
    return qeSetErrno(QE_ENOENT);
}

QeSoundManager* qeSoundMakeEffectManager(const QeSoundManagerMakeArgs& args)
{
    return qeNewFromPool<QeSoundEffectManagerLocal>(args.general, *args.general);
}

} // namespace qevo
