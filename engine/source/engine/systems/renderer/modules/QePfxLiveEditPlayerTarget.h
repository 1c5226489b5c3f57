// The particle live-edit server's view of the renderer's player: each request the manager takes
// goes to the player as it stands. Render thread only, as both are.
#pragma once
#include "engine/systems/debug/QePfxLiveEditManager.h"

namespace qevo {

// Adapts the renderer's particle player to the interface the live-edit manager calls, so that the
// manager's side needs no knowledge of the player's type. The forward declaration is enough here
// because the class holds just a reference; the calls themselves are in the source file, which
// includes the player's header.
class QePfxLiveEditPlayer;

class QePfxLiveEditPlayerTarget final : public QePfxLiveEditTarget {
public:
    // Only binds the reference; the player is not called during construction.
    explicit QePfxLiveEditPlayerTarget(QePfxLiveEditPlayer& player) : player(player) {}

    bool isActive() override;
    bool playPrototype(int32_t effectHash) override;
    bool stopPrototype(bool kill) override;
    bool createPrototype(int32_t effectHash) override;
    // Takes the edit-side value type, which the source file converts before the player sees it.
    int32_t setPrototypeEffectParameter(int32_t effectHash, int32_t number, const QePfxEditValue& value) override;
    int32_t setPrototypeEmitterParameter(int32_t effectHash, int32_t emitter, int32_t number,
                                         const QePfxEditValue& value) override;
    int32_t setPrototypeEmitterEnabled(int32_t effectHash, int32_t emitter, bool enabled) override;
    int32_t createPrototypeEmitter(int32_t effectHash, int32_t emitter, uint32_t complexity) override;
    int32_t removePrototypeEmitter(int32_t effectHash, int32_t emitter) override;
    int32_t setEffectParameter(uint64_t packId, int32_t effectHash, int32_t number, const QePfxEditValue& value) override;
    int32_t setEmitterParameter(uint64_t packId, int32_t effectHash, int32_t emitter, int32_t number,
                                const QePfxEditValue& value) override;
    int32_t createEmitter(uint64_t packId, int32_t effectHash, int32_t emitter, uint32_t complexity) override;
    int32_t removeEmitter(uint64_t packId, int32_t effectHash, int32_t emitter) override;
    bool isEffectAvailable(uint64_t packId, int32_t effectHash) override;

private:
    // Not owned: the player must outlive this object, and the reference cannot be pointed at
    // another player later.
    QePfxLiveEditPlayer& player;
};

} // namespace qevo
