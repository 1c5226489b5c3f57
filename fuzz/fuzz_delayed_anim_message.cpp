// Delayed animation requests (message 94) from an untrusted host: the bytes are a received packet.
// A client holds at most the one request it got, and only while it is due ahead of the race clock
// and within the horizon; one due already is applied at once or dropped; whatever it applies is a
// set 0 to 4 on the one object whose id it names; once the clock passes every due time the queue
// is empty and nothing was applied twice.
#include "QeFuzzCHeapPool.h"
#include "QeFuzzNetGroup.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/VisualScriptNetMessages.h"
#include "gameplay/trackside/MoverMultiAnimComponent.h"
#include "gameplay/trackside/MultiAnimRequestQueue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr float kNow = 5.0f;
const uint8_t kObjectId[16] = {0x01, 0x4D, 0x4D};

qevo::QeGameComponentHierarchy* lookup(void* context, const uint8_t wanted[16])
{
    qevo::QeWorldObjectComponent* object = static_cast<qevo::QeWorldObjectComponent*>(context);
    return std::memcmp(wanted, object->objectId, 16) == 0 ? object : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024)
        return 0;
    alignas(8) uint8_t record[network::kNetMaxRecord];
    uint32_t id = 0;
    const uint32_t bits = uint32_t(size) * 8;
    const bool decoded = network::netDecodeVisualScriptMessage(data, bits, record, sizeof(record), &id) == qevo::QE_OK;
    if (!decoded || id != uint32_t(network::VisualScriptMessage::MultiAnimRequest))
        return 0;
    const network::NetMultiAnimRequestMessage& message =
        *reinterpret_cast<const network::NetMultiAnimRequestMessage*>(record);

    qefuzz::CHeapPool pool;
    network::VisualScriptNetMessages messages;
    game::MultiAnimRequestQueue queue(pool);
    queue.setMessages(&messages);
    queue.raceTimeOverride = kNow;
    game::MoverMultiAnimComponent mover(pool, nullptr, nullptr, &queue);
    qevo::QeWorldObjectComponent object(nullptr);
    object.objectId = kObjectId;
    qevo::QeGameComponent* children[1] = {&mover};
    object.children = children;
    object.count = 1;
    mover.parent = &object;
    messages.objectLookup = &lookup;
    messages.lookupContext = &object;
    messages.roleOverride = network::kNetworkRoleClient;
    messages.hostOverride = 0;
    messages.requests = &queue;
    network::NetMessageDispatcher dispatcher;
    dispatcher.setRole(network::kNetworkRoleClient);
    if (messages.registerMessages(dispatcher) != qevo::QE_OK)
        abort();

    mover.selectAnimation(0);
    uint8_t named[16];
    network::netJoinObjectId(message.objectLow, message.objectHigh, named);
    const bool ours = std::memcmp(named, kObjectId, 16) == 0;
    const bool ahead = message.due > kNow;
    const bool beyondHorizon = message.due > kNow + network::VisualScriptNetMessages::kRequestHorizon;
    dispatcher.receive(data, bits, 0);
    const uint32_t waiting = queue.getPendingCount();
    bool sound = waiting == (ahead && !beyondHorizon ? 1u : 0u);
    if (!ahead)
        sound = sound && mover.currentSlot() == (ours ? message.animationSet : 0u) &&
                queue.getDroppedCount() == (ours ? 0u : 1u);
    else
        sound = sound && mover.currentSlot() == 0u && queue.getDroppedCount() == 0u;

    queue.raceTimeOverride = 86401.0f;
    queue.update();
    sound = sound && queue.getPendingCount() == 0 && mover.currentSlot() < game::MultiAnimRequestQueue::kAnimationSets;
    if (waiting == 1)
        sound = sound && mover.currentSlot() == (ours ? message.animationSet : 0u) &&
                queue.getDroppedCount() == (ours ? 0u : 1u);
    messages.unregisterMessages();
    object.children = nullptr;
    object.count = 0;
    if (!sound)
        abort();
    return 0;
}
