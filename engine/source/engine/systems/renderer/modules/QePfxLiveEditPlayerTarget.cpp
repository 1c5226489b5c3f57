/*
 * Forwards live-edit requests to the particle player, one call for one call. Prototype requests
 * name an effect by hash alone, while the others add the pack id in front. Edit values are rebuilt
 * as the player's own value type on the way, and results come back unchanged. No state is kept
 * between calls, so any ordering between requests is a matter for the caller and the player.
 */
#include "engine/systems/renderer/modules/QePfxLiveEditPlayerTarget.h"

#include "renderer/scene/particles/QePfxLiveEditPlayer.h"

namespace qevo {

// Fills the fields by position, so the order type, bytes, length must match that of QePfxValue.
static QePfxValue toValue(const QePfxEditValue& v)
{
    return QePfxValue{v.type, v.bytes, v.length};
}

bool QePfxLiveEditPlayerTarget::isActive()
{
    return player.isActive();
}

bool QePfxLiveEditPlayerTarget::playPrototype(int32_t effectHash)
{
    return player.playPrototype(effectHash);
}

bool QePfxLiveEditPlayerTarget::stopPrototype(bool kill)
{
    return player.stopPrototype(kill);
}

bool QePfxLiveEditPlayerTarget::createPrototype(int32_t effectHash)
{
    return player.createPrototype(effectHash);
}

int32_t QePfxLiveEditPlayerTarget::setPrototypeEffectParameter(int32_t effectHash, int32_t number,
                                                               const QePfxEditValue& value)
{
    // The number returned is the player's own; it is not turned into a bool or an errno here.
    return player.setPrototypeEffectParameter(effectHash, number, toValue(value));
}

int32_t QePfxLiveEditPlayerTarget::setPrototypeEmitterParameter(int32_t effectHash, int32_t emitter, int32_t number,
                                                                const QePfxEditValue& value)
{
    // emitter and number are both int32_t, so swapping them would still compile and address the
    // wrong parameter.
    return player.setPrototypeEmitterParameter(effectHash, emitter, number, toValue(value));
}

int32_t QePfxLiveEditPlayerTarget::setPrototypeEmitterEnabled(int32_t effectHash, int32_t emitter, bool enabled)
{
    return player.setPrototypeEmitterEnabled(effectHash, emitter, enabled);
}

int32_t QePfxLiveEditPlayerTarget::createPrototypeEmitter(int32_t effectHash, int32_t emitter, uint32_t complexity)
{
    return player.createPrototypeEmitter(effectHash, emitter, complexity);
}

int32_t QePfxLiveEditPlayerTarget::removePrototypeEmitter(int32_t effectHash, int32_t emitter)
{
    return player.removePrototypeEmitter(effectHash, emitter);
}

int32_t QePfxLiveEditPlayerTarget::setEffectParameter(uint64_t packId, int32_t effectHash, int32_t number,
                                                      const QePfxEditValue& value)
{
    // packId must stay first: exchanged with effectHash it would convert silently and lose its
    // upper 32 bits.
    return player.setEffectParameter(packId, effectHash, number, toValue(value));
}

int32_t QePfxLiveEditPlayerTarget::setEmitterParameter(uint64_t packId, int32_t effectHash, int32_t emitter,
                                                       int32_t number, const QePfxEditValue& value)
{
    // Keeps the order pack, effect, emitter, number; the last three share one type, so the
    // compiler cannot catch a mix-up.
    return player.setEmitterParameter(packId, effectHash, emitter, number, toValue(value));
}

int32_t QePfxLiveEditPlayerTarget::createEmitter(uint64_t packId, int32_t effectHash, int32_t emitter,
                                                 uint32_t complexity)
{
    return player.createEmitter(packId, effectHash, emitter, complexity);
}

int32_t QePfxLiveEditPlayerTarget::removeEmitter(uint64_t packId, int32_t effectHash, int32_t emitter)
{
    return player.removeEmitter(packId, effectHash, emitter);
}

bool QePfxLiveEditPlayerTarget::isEffectAvailable(uint64_t packId, int32_t effectHash)
{
    // Asks the player afresh on each call; no answer is cached here.
    return player.isEffectAvailable(packId, effectHash);
}

} // namespace qevo
