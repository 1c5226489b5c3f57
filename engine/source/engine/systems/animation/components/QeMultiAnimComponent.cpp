/*
 * Holds up to kSlotCount clips for one object and plays one at a time. Initialisation makes a slot
 * for each numbered "guid" attribute; `current` then selects the slot that play, stop and the
 * ticker work on, and the playing flag says whether that slot is running. A play event changes the
 * selection, while the ticker fires the current slot's keys, notices when its loops are used up,
 * fires the finished output and may move on to the next filled slot. The slots are owned here, and
 * release() deactivates before it frees them.
 */
#include "engine/systems/animation/components/QeMultiAnimComponent.h"

#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventGraphHost.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/animation/components/QeAnimAttributes.h"
#include "engine/systems/animation/module/QeAnimAssets.h"
#include "engine/systems/animation/module/QeAnimModule.h"
#include "engine/systems/animation/playback/QeAnimPlayerList.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"

#include <cstdio>
#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeMultiAnimComponent::typeInfo("MultiAnim", "QeMultiAnimComponent", &QeGameComponent::typeInfo);

namespace {

const uint32_t kStop = QeNameHash("stop").value;
const uint32_t kLoopCount = QeNameHash("loopCount").value;

// Event ids hashed once, during static initialisation, so that handlers compare numbers only.
// Index 1 holds the hashes of "playAnim1" and "finishedAnim1".
struct SlotEvents {
    uint32_t play[QeMultiAnimComponent::kSlotCount];
    uint32_t finished[QeMultiAnimComponent::kSlotCount];
    SlotEvents()
    {
        // Room for "finishedAnim" (12 characters), up to three digits and the terminator.
        char name[16];
        for (uint32_t n = 0; n < QeMultiAnimComponent::kSlotCount; ++n) {
            snprintf(name, sizeof(name), "playAnim%u", n);
            play[n] = QeNameHash(name).value;
            snprintf(name, sizeof(name), "finishedAnim%u", n);
            finished[n] = QeNameHash(name).value;
        }
    }
};
const SlotEvents kSlotEvents;

// "<name><n>", the attribute of slot n.
const char* slotAttribute(char (&buffer)[32], const char* name, uint32_t n)
{
    // The result is the caller's own buffer, so the next call with that buffer overwrites the
    // name.
    snprintf(buffer, sizeof(buffer), "%s%u", name, n);
    return buffer;
}

} // namespace

// The slot takes over the caller's reference on the clip, and its destructor gives it back.
QeMultiAnimSlot::QeMultiAnimSlot(QeIAllocPool& pool, uint32_t slotIndex, QeAnimClipAsset* slotClip)
    : QeAnimPlayback(pool), index(slotIndex), clip(slotClip)
{
}

QeMultiAnimSlot::~QeMultiAnimSlot()
{
    if (clip != nullptr)
        clip->release();
}

const QeObjectTypeInfo* QeMultiAnimComponent::getTypeInfo() const
{
    return &typeInfo;
}

QeMultiAnimComponent::QeMultiAnimComponent(QeIAllocPool& owner, QeAnimPlayerList* list, QeAnimModule* animModule)
    : ticker(&QeMultiAnimComponent::onTick, this), pool(owner), players(list), ownerName(owner), module(animModule)
{
}

QeMultiAnimComponent::~QeMultiAnimComponent()
{
    releaseSlots();
}

QEerrno QeMultiAnimComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    for (uint32_t& word : loopCounts)
        word = kDefaultLoopCount;
    const QeGameObjectScopeChain& chain = context.scopeChain;
    for (uint32_t n = 0; n < kSlotCount; ++n) {
        char attribute[32];
        uint64_t id = 0;
        // A slot whose id is missing, of the wrong type or 0 stays null, and a filled slot may
        // follow an empty one. Code that walks the slots must therefore test each for null.
        if (qeAnimReadAssetId(chain, slotAttribute(attribute, "guid", n), &id) != QE_OK || id == 0)
            continue;
        if (ownerName.assign(context.getInstanceName()) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
        QeAnimClipAsset* clip = qeAnimAcquireClip(resolver, id);
        if (clip == nullptr)
            return qeSetErrno(QE_EDOOFUS);
        // The clip's reference passes to createSlot here. When its init fails, the slot is already
        // in the array, so releaseSlots() frees it together with the clip.
        err = createSlot(n, chain, clip);
        if (err != QE_OK)
            return qeSetErrno(err);
    }
    qeAnimReadBool(chain, "autoStart", &playing);
    qeAnimReadBool(chain, "playInOrder", &playInOrder);
    const QeAnimSiblings siblings = qeAnimFindSiblings(*this);
    events = siblings.events;
    model = siblings.model;
    camera = siblings.camera;
    return QE_OK;
}

QEerrno QeMultiAnimComponent::createSlot(uint32_t n, const QeGameObjectScopeChain& chain, QeAnimClipAsset* clip)
{
    char attribute[32];
    float start = 0.0f, end = 0.0f;
    clip->channels.getTimeRange(&start, &end);
    bool useExtents = false;
    qeAnimReadBool(chain, slotAttribute(attribute, "useExtents", n), &useExtents);
    // Extents replace the clip's own range, and a missing one counts as 0: endExtent 4 alone gives
    // start 0 and length 4.
    if (useExtents) {
        start = end = 0.0f;
        qeAnimReadFloat(chain, slotAttribute(attribute, "startExtent", n), &start);
        qeAnimReadFloat(chain, slotAttribute(attribute, "endExtent", n), &end);
    }
    const float length = end - start;
    float duration = 0.0f;
    qeAnimReadFloat(chain, slotAttribute(attribute, "duration", n), &duration);
    int32_t loops = 0;
    // Only a successful read replaces the default count stored by initialise.
    if (qeAnimReadInt(chain, slotAttribute(attribute, "loopCount", n), &loops) == QE_OK)
        loopCounts[n] = uint32_t(loops);

    QeMultiAnimSlot* slot = qeNewFromPool<QeMultiAnimSlot>(&pool, pool, n, clip);
    if (slot == nullptr) {
        clip->release();
        return QE_ENOMEM;
    }
    slots[n] = slot;
    QePropertyRegistry* registry = players != nullptr ? players->getRegistry() : nullptr;
    // A duration of 0 means the length itself. Extents 1 and 4 with duration 6 pass duration 6 and
    // length 3; without a duration both are 3.
    QEerrno err = slot->init(clip->channels, duration != 0.0f ? duration : length, length, start, registry,
                             kMaxWatchedKeys);
    slot->clock.loops = loopCounts[n];
    return err;
}

void QeMultiAnimComponent::releaseSlots()
{
    // Taken by reference so that the helper can clear the array entry itself; the destructor runs
    // this loop again after release().
    for (QeMultiAnimSlot*& slot : slots)
        qeDeleteFromPoolAndNull(&pool, slot);
}

QEerrno QeMultiAnimComponent::release(QeComponentFactoryList& factories)
{
    // The player list must never keep a player whose component is gone.
    if (active)
        onDeactivate();
    releaseSlots();
    return QeGameComponent::release(factories);
}

QEerrno QeMultiAnimComponent::onActivate()
{
    active = true;
    // Added whether or not the clips have keys, because the tick also detects the end of a clip.
    if (module != nullptr)
        tickerAdded = module->addTicker(&ticker) == QE_OK;
    // All filled slots are bound, not just the current one, so changing slots later needs no
    // binding.
    for (QeMultiAnimSlot* slot : slots) {
        if (slot != nullptr)
            slot->bindTargets(model, camera != nullptr, ownerName.c_str());
    }
    // The player is added directly: with the flag already set, play() would first remove a player
    // that is not yet in the list.
    if (playing && slots[current] != nullptr && players != nullptr) {
        slots[current]->keys.clearFired();
        players->add(&slots[current]->player);
    }
    QEerrno result = QE_OK;
    if (events != nullptr) {
        for (uint32_t n = 0; n < kSlotCount; ++n) {
            QEerrno err = events->addEventHandler(kSlotEvents.play[n], QeObjectEventHandler{&onEvent, this});
            result = err != QE_OK ? err : result;
        }
        QEerrno err = events->addEventHandler(kStop, QeObjectEventHandler{&onEvent, this});
        result = err != QE_OK ? err : result;
    }
    return result;
}

QEerrno QeMultiAnimComponent::onDeactivate()
{
    active = false;
    // Runs before the targets are released, so the player is out of the list by then. It also
    // clears the playing flag, so unlike "Anim" this component does not resume by itself at the
    // next activation.
    QEerrno result = stop();
    if (tickerAdded && module != nullptr)
        module->removeTicker(&ticker);
    tickerAdded = false;
    for (QeMultiAnimSlot* slot : slots) {
        if (slot != nullptr)
            slot->releaseTargets();
    }
    return result;
}

QEerrno QeMultiAnimComponent::play()
{
    QeMultiAnimSlot* slot = slots[current];
    if (slot != nullptr) {
        // Playing again restarts: the player must not enter the list twice.
        if (playing && players != nullptr)
            players->remove(&slot->player);
        slot->rewind();
        slot->keys.clearFired();
        if (players != nullptr)
            players->add(&slot->player);
    }
    // Set even when the current slot is empty; onTick then stops at its null check.
    playing = true;
    return QE_OK;
}

QEerrno QeMultiAnimComponent::stop()
{
    if (!playing)
        return QE_OK;
    QeMultiAnimSlot* slot = slots[current];
    if (slot != nullptr) {
        if (players != nullptr)
            players->remove(&slot->player);
        slot->keys.clearFired();
    }
    playing = false;
    return QE_OK;
}

void QeMultiAnimComponent::rewindCurrent()
{
    if (slots[current] != nullptr)
        slots[current]->rewind();
}

void QeMultiAnimComponent::rewindAll()
{
    for (QeMultiAnimSlot* slot : slots) {
        if (slot != nullptr)
            slot->rewind();
    }
    current = 0;
}

void QeMultiAnimComponent::setSlotLoopCount(uint32_t n, uint32_t count)
{
    if (n >= kSlotCount)
        return;
    // Kept for an empty slot too, while a filled slot's clock takes the new count at once.
    loopCounts[n] = count;
    if (slots[n] != nullptr)
        slots[n]->clock.loops = count;
}

void QeMultiAnimComponent::onPlayAnim(uint32_t eventId, QeWorldObjectNode& node)
{
    uint32_t n = 0;
    // The slot number is found by searching the hashed ids; an id that matches none leaves n at
    // kSlotCount and is ignored.
    while (n < kSlotCount && kSlotEvents.play[n] != eventId)
        ++n;
    if (n == kSlotCount)
        return;
    // Must come before `current` changes, because stop() removes the player of the current slot;
    // afterwards the old player would stay in the list.
    stop();
    current = n;
    // Without the node's value the clip plays once. A value of 0 makes it endless, and a negative
    // one such as -1 keeps the slot's present count.
    int32_t loops = 1;
    if (const void* data = node.desc.dataAddress(kLoopCount, sizeof(int32_t)))
        memcpy(&loops, data, sizeof(loops));
    if (loops >= 0)
        setSlotLoopCount(n, uint32_t(loops));
    play();
}

void QeMultiAnimComponent::onStop()
{
    // stop() leaves the clock where it was, so the rewind is a separate step; it happens even when
    // nothing was playing.
    stop();
    rewindCurrent();
}

void QeMultiAnimComponent::onEvent(void* context, uint32_t eventId, QeWorldObjectNode& node)
{
    QeMultiAnimComponent& self = *static_cast<QeMultiAnimComponent*>(context);
    if (eventId == kStop)
        self.onStop();
    else
        self.onPlayAnim(eventId, node);
}

void QeMultiAnimComponent::onTick(void* self, double dt)
{
    QeMultiAnimComponent& c = *static_cast<QeMultiAnimComponent*>(self);
    QeMultiAnimSlot* slot = c.slots[c.current];
    if (slot == nullptr || !c.playing)
        return;
    if (slot->clock.playing)
        slot->keys.tick(slot->clock.localTime, float(dt), c.events, int32_t(slot->index));
    const QeAnimClock& clock = slot->clock;
    // A count of 0 never finishes. With length 2 and 3 loops the end comes once the time is above
    // 6, not at exactly 6.
    if (clock.loops == 0 || !(clock.time > clock.length * float(clock.loops)))
        return;
    // Fired while `current` still names the finished slot, since the search below may change it.
    QeEventGraphHost::fireOutputAll(c.events, kSlotEvents.finished[c.current]);
    c.stop();
    if (!c.playInOrder)
        return;
    // The search wraps around, and its last step, kSlotCount, lands on the current slot again, so
    // a single filled slot repeats.
    for (uint32_t step = 1; step <= kSlotCount; ++step) {
        const uint32_t next = (c.current + step) % kSlotCount;
        if (c.slots[next] != nullptr) {
            c.current = next;
            break;
        }
    }
    // stop() has cleared the flag, so play() removes nothing here; it rewinds the chosen slot and
    // adds its player.
    c.play();
}

} // namespace qevo
