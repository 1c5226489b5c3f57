// The multi-animation mover: animation-set signals through the request queue.
#include "gameplay/trackside/MoverMultiAnimComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/hashing/QeHash.h"
#include "engine/systems/animation/components/QeAnimComponentFactory.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/trackside/MultiAnimRequestQueue.h"

#include <cstring>
#include <new>

namespace game {

using namespace qevo;

// Turns "playAnim" signals into a switch of animation set. onPlayAnim reads the loop count from
// the signal's node and passes it to handlePlaySignal, which offers the choice to the shared
// request queue or, when the queue doesn't take it, switches at once. For a queued choice only
// storedLoopCount is kept here, and selectAnimation uses it when the switch is carried out. The
// factory gives each new object the queue set by registerMoverMultiAnimType, so registration has
// to come before creation.
const QeObjectTypeInfo MoverMultiAnimComponent::typeInfo("MMAnim", "MoverMultiAnimComponent",
                                                         &QeMultiAnimComponent::typeInfo);

namespace {

const uint32_t s_playAnim[MultiAnimRequestQueue::kAnimationSets] = {
    QeNameHash("playAnim0").value, QeNameHash("playAnim1").value, QeNameHash("playAnim2").value,
    QeNameHash("playAnim3").value, QeNameHash("playAnim4").value,
};
const uint32_t s_loopCount = QeNameHash("loopCount").value;

class MoverMultiAnimFactory : public QeComponentFactory {
public:
    MoverMultiAnimFactory() : QeComponentFactory("MMAnim") { madeType = &MoverMultiAnimComponent::typeInfo; }
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(MoverMultiAnimComponent), alignof(MoverMultiAnimComponent));
        const QeAnimComponentFactory& engine = qeMultiAnimComponentFactory();
        return block != nullptr ? new (block) MoverMultiAnimComponent(*pool, engine.players, engine.module, queue)
                                : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        MoverMultiAnimComponent* mover = static_cast<MoverMultiAnimComponent*>(component);
        // The object was built by placement new in a pool block, so its destructor is run by hand,
        // and before the block goes back to the pool.
        mover->~MoverMultiAnimComponent();
        return freeBlock(mover);
    }

    MultiAnimRequestQueue* queue = nullptr;
};

MoverMultiAnimFactory s_factory;

} // namespace

MoverMultiAnimComponent::MoverMultiAnimComponent(QeIAllocPool& pool, QeAnimPlayerList* players, QeAnimModule* module,
                                                 MultiAnimRequestQueue* queue)
    : QeMultiAnimComponent(pool, players, module), requests(queue)
{
}

const QeObjectTypeInfo* MoverMultiAnimComponent::getTypeInfo() const
{
    return &typeInfo;
}

void MoverMultiAnimComponent::setObjectId(const uint8_t id[16])
{
    std::memcpy(objectId, id, sizeof(objectId));
}

void MoverMultiAnimComponent::onPlayAnim(uint32_t eventId, QeWorldObjectNode& node)
{
    int32_t loops = 0;
    // A missing datum is passed on as null, not as 0, because handlePlaySignal plays once for null
    // but sets a count of 0 as given.
    const void* data = node.desc.dataAddress(s_loopCount, sizeof(int32_t));
    if (data != nullptr)
        std::memcpy(&loops, data, sizeof(loops));
    handlePlaySignal(eventId, data != nullptr ? &loops : nullptr);
}

void MoverMultiAnimComponent::handlePlaySignal(uint32_t eventId, const int32_t* loopCount)
{
    uint32_t index = 0;
    for (uint32_t n = 0; n < MultiAnimRequestQueue::kAnimationSets; ++n)
        if (s_playAnim[n] == eventId)
            index = n;
    // Refreshed on each signal: an owner with an id overrides what setObjectId stored, otherwise
    // the earlier id stays.
    const QeWorldObjectComponent* object = WorldObject::ownerOf(*this);
    if (object != nullptr && object->objectId != nullptr)
        std::memcpy(objectId, object->objectId, sizeof(objectId));
    const int32_t loops = loopCount != nullptr ? *loopCount : 1;
    // With no queue, or when request returns false, control falls through to the immediate switch
    // and storedLoopCount keeps its old value.
    if (requests != nullptr && requests->request(objectId, index)) {
        storedLoopCount = loops; // the set switches when the host's request is applied
        return;
    }
    stop();
    setCurrentSlot(index);
    // A negative count leaves the slot's own setting alone; cast to unsigned, -1 would become
    // 4294967295 loops.
    if (loops >= 0)
        setSlotLoopCount(index, uint32_t(loops));
    play();
}

void MoverMultiAnimComponent::selectAnimation(int32_t index)
{
    // Stopping comes first so that it acts on the old set, before the current slot changes. An
    // index such as 5 or -1 keeps the current set, which is then played again.
    stop();
    if (index >= 0 && uint32_t(index) < MultiAnimRequestQueue::kAnimationSets)
        setCurrentSlot(uint32_t(index));
    if (slot(currentSlot()) != nullptr && storedLoopCount >= 0)
        setSlotLoopCount(currentSlot(), uint32_t(storedLoopCount));
    play();
}

void MoverMultiAnimComponent::restartCurrent()
{
    rewindCurrent();
    play();
}

QEerrno registerMoverMultiAnimType(QeComponentFactoryList& list, QeIAllocPool& pool, MultiAnimRequestQueue* queue)
{
    // The one static factory holds the queue, so a second registration changes it only for objects
    // made afterwards.
    s_factory.queue = queue;
    return list.add(s_factory, pool);
}

} // namespace game
