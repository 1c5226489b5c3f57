// Reverb effects, the effect manager and the placeholder look-ups of a system without one.
#include "architecture/high_level/sound/config/QeSoundEffects.h"

#include "architecture/high_level/sound/config/QeSoundCurves.h"
#include "architecture/high_level/sound/config/QeSoundMixGroups.h"
#include "architecture/high_level/sound/internal/win/QeSoundDevice.h"
#include "architecture/high_level/sound/runtime/QeSoundMappings.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"

#include <cmath>
#include <new>

namespace qevo {

// Keeps the reverb settings of the effect buses in one block of records and passes a record's
// settings to the sound device when they differ from what was last sent. reserve builds the
// records once, takeNextRecord hands them out in order, and update first lets modulate rewrite the
// mapped settings from the global game parameters, then compares parameters with applied. The base
// manager's look-ups answer from one shared placeholder record instead.
QeSoundReverbEffect::QeSoundReverbEffect() : allocator(nullptr), busId(0), busBit(0), recordNumber(0)
{
    setDefaults();
    for (float& value : applied)
        value = NAN;
}

QeSoundReverbEffect::~QeSoundReverbEffect()
{
    // The placeholder has no pool, so there is nothing to free its tables through.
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

// Built on the first call and shared by all callers, so a setting written through one returned
// pointer shows up for the others.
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
    // The records were built by placement new in a raw block, so their destructors must be run by
    // hand, and before the block goes, since they free the mapping tables.
    for (uint32_t i = 0; i < count; ++i)
        records[i].~QeSoundReverbEffect();
    if (records != nullptr)
        pool->deallocate(records);
}

QEerrno QeSoundEffectManagerLocal::reserve(uint32_t wanted)
{
    // Only one successful reservation is allowed, even one of 0 records: record pointers are
    // handed out and would dangle if the block were replaced. A failed allocation leaves reserved
    // false.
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
        // With at most 8 records the shift stays within bits 0 to 7; record 3 gets bit value 8.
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

// Checks against count, not taken, so a record that has not been handed out yet can be found too.
QEerrno QeSoundEffectManagerLocal::findByNumber(uint32_t number, QeSoundReverbEffect** out)
{
    if (number >= count)
        return qeSetErrno(QE_EINVAL);
    *out = &records[number];
    return QE_OK;
}

QEerrno QeSoundEffectManagerLocal::findByBus(uint32_t busId, QeSoundReverbEffect** out)
{
    // Stops at taken because a record not handed out still has bus id 0 and would wrongly match a
    // search for 0.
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
    if (QeSoundEffectManagerLocal* manager = qeNewFromPool<QeSoundEffectManagerLocal>(args.general, *args.general)) {
        // The pointer is read once, here, so the game-parameter set has to exist already; with
        // null, modulate does nothing.
        manager->globals = args.managers->gameParameters;
        return manager;
    }
    return nullptr;
}

// A setting's value for curve output c: levels in dB, times and ratios by their own scales.
static float settingValue(uint32_t slot, float c)
{
    switch (slot) {
    case QE_SOUND_REVERB_PRE_DELAY:
    case QE_SOUND_REVERB_DECAY:
        return c;
    case QE_SOUND_REVERB_DAMPING:
        // Maps 0..1 onto 0.1..2.0; an output of 0.5 gives 1.05.
        return 1.9f * c + 0.1f;
    case QE_SOUND_REVERB_SLOTS - 1:
        // Slot 9, mapped onto 0.5..8.0; an output of 0.5 gives 4.25.
        return 7.5f * c + 0.5f;
    default:
        return qeSoundMappedOffset(QE_SOUND_VOLUME, c);
    }
}

void QeSoundEffectManagerLocal::modulate()
{
    if (globals == nullptr)
        return;
    for (uint32_t r = 0; r < count; ++r) {
        QeSoundReverbEffect& effect = records[r];
        for (uint32_t slot = 0; slot < QE_SOUND_REVERB_SLOTS; ++slot) {
            const QeSoundMappingTable& table = effect.mappings[slot];
            // Entries assign rather than add up, so when several drive one slot the last usable
            // one decides. A missing curve or unknown parameter leaves the slot's earlier value.
            for (uint32_t i = 0; i < table.count; ++i) {
                float normalised = 0.0f;
                const QeSoundMappingEntry& entry = table.entries[i];
                if (entry.curve != nullptr && globals->getNormalised(entry.gameParameterId, &normalised) == QE_OK)
                    effect.parameters[slot] = settingValue(slot, entry.curve->evaluate(normalised));
            }
        }
    }
}

void QeSoundEffectManagerLocal::update()
{
    // Must come before the comparison below, or a changed game parameter would reach the device
    // one update late.
    modulate();
    const int32_t sends = qeSoundGetDevice().sendCount;
    for (uint32_t r = 0; r < count; ++r) {
        QeSoundReverbEffect& effect = records[r];
        // Skipped before applied is touched: with 2 sends, record 2 stays pending and is sent once
        // the device has a third.
        if (int32_t(effect.recordNumber) >= sends)
            continue;
        bool changed = false;
        // NaN equals nothing, so a record that was never sent always counts as changed.
        for (uint32_t slot = 0; slot < QE_SOUND_REVERB_SLOTS; ++slot)
            changed = changed || !(effect.applied[slot] == effect.parameters[slot]);
        if (!changed)
            continue;
        const float* p = effect.parameters;
        // Filled by field position, which differs from slot order: slot 6 comes before slots 4 and
        // 5, and the unnamed slots 1, 2 and 9 go last.
        const QeSoundReverbParameters settings = {{0.0f, 0.0f, 0.0f}, p[QE_SOUND_REVERB_TREBLE], p[QE_SOUND_REVERB_BASS],
                                                  p[QE_SOUND_REVERB_PRE_DELAY], p[QE_SOUND_REVERB_EARLY], p[QE_SOUND_REVERB_LATE],
                                                  p[QE_SOUND_REVERB_DECAY], p[QE_SOUND_REVERB_DAMPING], {p[1], p[2], p[9]}};
        qeSound_SetEffect(int32_t(effect.recordNumber), settings);
        for (uint32_t slot = 0; slot < QE_SOUND_REVERB_SLOTS; ++slot)
            effect.applied[slot] = effect.parameters[slot];
    }
}

} // namespace qevo
