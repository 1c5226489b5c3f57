// The "MultiAnim" component: up to five clips in numbered slots, one playing at a time. The
// events "playAnim0" to "playAnim4" choose the slot (with an optional "loopCount"), "stop" stops
// and rewinds it. A slot that has played its loops fires "finishedAnim<n>" and, with
// "playInOrder", hands over to the next filled slot. Keys fire "a<n + 1><text>". Game components
// with several animations derive from it. Update thread only, never while the jobs run.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/text/QeString.h"
#include "engine/systems/animation/playback/QeAnimPlayback.h"
#include "engine/systems/animation/playback/QeAnimPlayer.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {

class QeAnimClipAsset;
class QeAnimModule;
class QeAnimPlayerList;
class QeEventComponent;
class QeGameObjectScopeChain;
class QeIPoseContainer;
class QeWorldObjectNode;

class QeMultiAnimSlot : public QeAnimPlayback {
public:
    QeMultiAnimSlot(QeIAllocPool& pool, uint32_t slotIndex, QeAnimClipAsset* slotClip);
    ~QeMultiAnimSlot();

    uint32_t index;        // 0 to 4
    QeAnimClipAsset* clip; // one reference
};

class QeMultiAnimComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "MultiAnim", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr uint32_t kSlotCount = 5;
    static constexpr uint32_t kMaxWatchedKeys = 10;
    static constexpr uint32_t kDefaultLoopCount = 0x01010101; // in practice never finishes

    QeMultiAnimComponent(QeIAllocPool& pool, QeAnimPlayerList* players, QeAnimModule* module);
    ~QeMultiAnimComponent() override;

    // Reads "guid<n>" (absent or 0: an empty slot; another id that names no loaded clip: 88),
    // "useExtents<n>", "startExtent<n>", "endExtent<n>", "duration<n>", "loopCount<n>",
    // "autoStart" and "playInOrder", and finds the siblings.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno release(QeComponentFactoryList& factories) override;
    QEerrno onActivate() override;
    QEerrno onDeactivate() override;

    // Rewinds the current slot and plays it (also an empty one: nothing then plays); 0.
    virtual QEerrno play();
    // When playing, takes the current slot's player out; 0.
    virtual QEerrno stop();
    virtual void rewindCurrent();
    virtual void rewindAll(); // every slot rewound, slot 0 current
    virtual void setSlotLoopCount(uint32_t slot, uint32_t count);
    // "playAnim<n>": stop, slot n current, its loop count from the event's "loopCount" (1 when
    // the event has none; a negative one leaves it), play.
    virtual void onPlayAnim(uint32_t eventId, QeWorldObjectNode& node);
    virtual void onStop(); // stop, then rewind the current slot

    bool isPlaying() const { return playing; }
    uint32_t currentSlot() const { return current; }
    QeMultiAnimSlot* slot(uint32_t n) const { return n < kSlotCount ? slots[n] : nullptr; }

protected:
    // Makes slot n current (nothing past the last slot); playing is left as it is.
    void setCurrentSlot(uint32_t n)
    {
        if (n < kSlotCount)
            current = n;
    }

private:
    static void onTick(void* self, double dt);
    static void onEvent(void* context, uint32_t eventId, QeWorldObjectNode& node);
    QEerrno createSlot(uint32_t n, const QeGameObjectScopeChain& chain, QeAnimClipAsset* clip);
    void releaseSlots();

    QeAnimOwnerTicker ticker;
    QeIAllocPool& pool;
    QeAnimPlayerList* players;
    QeString ownerName;
    bool playing = true;
    QeEventComponent* events = nullptr;
    QeIPoseContainer* model = nullptr;
    QeGameComponent* camera = nullptr;
    QeAnimModule* module;
    QeMultiAnimSlot* slots[kSlotCount] = {}; // from pool; null for an empty slot
    uint32_t loopCounts[kSlotCount] = {};     // the slots' parameter words
    uint32_t current = 0;
    bool playInOrder = true;
    bool tickerAdded = false;
    bool active = false; // between onActivate and onDeactivate
};

} // namespace qevo
