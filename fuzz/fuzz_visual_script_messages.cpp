// Visual-scripting messages (92 kart claim, 93 gate state, 94 animation request, 95 node fired)
// from an untrusted peer: the bytes are a received packet. The decoder's refusal leaves the record
// alone; an accepted message is in range and round-trips. Then the same bits reach a host and a
// client: the host applies nothing from a peer but a claim of a kart that peer drives, a client
// takes only claims of a race's kart, and a client's request queue keeps at most what it received.
#include "QeFuzzCHeapPool.h"
#include "QeFuzzNetGroup.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/VisualScriptNetMessages.h"
#include "gameplay/trackside/MultiAnimRequestQueue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int32_t kSender = 1;      // the peer the bits come from on the host
constexpr uint32_t kSendersKart = 4; // the one kart that peer drives

// What the messages reach of the nodes.
struct NodeLog final : network::VisualScriptNodeSync {
    uint32_t fired = 0;
    uint32_t claims = 0;
    bool badClaim = false;
    void fireSyncedNode(uint32_t) override { ++fired; }
    void claimSyncedKart(uint32_t, uint32_t kart) override
    {
        ++claims;
        badClaim = badClaim || kart >= network::VisualScriptNetMessages::kNoKart;
    }
};

// Returns false when a machine applied what it must not have.
bool receiveOn(int32_t role, const uint8_t* data, uint32_t bits)
{
    qefuzz::CHeapPool pool;
    game::MultiAnimRequestQueue queue(pool);
    queue.raceTimeOverride = 5.0f;
    NodeLog nodes;
    network::VisualScriptNetMessages messages;
    messages.roleOverride = role;
    messages.hostOverride = 0;
    messages.requests = &queue;
    messages.nodes = &nodes;
    messages.kartPeer = [](void*, uint32_t kart) { return kart == kSendersKart ? kSender : -2; };
    messages.objectLookup = [](void*, const uint8_t*) -> qevo::QeGameComponentHierarchy* { return nullptr; };
    queue.setMessages(&messages);
    network::NetMessageDispatcher dispatcher;
    dispatcher.setRole(role);
    if (messages.registerMessages(dispatcher) != qevo::QE_OK)
        abort();
    const int32_t fromPeer = role == network::kNetworkRoleHost ? kSender : 0;
    dispatcher.receive(data, bits, fromPeer);
    bool sound = !nodes.badClaim && queue.getPendingCount() <= 1;
    if (role == network::kNetworkRoleHost)
        sound = sound && queue.getPendingCount() == 0 && nodes.fired == 0 && nodes.claims <= 1;
    queue.raceTimeOverride = 86401.0f;
    queue.update();
    messages.unregisterMessages();
    return sound && queue.getPendingCount() == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024)
        return 0;
    qefuzz::fuzzNetGroup(data, size, &network::netDecodeVisualScriptMessage, network::VisualScriptNetMessages::kFirstId,
                         network::VisualScriptNetMessages::kLastId, &network::netVisualScriptMessageValid);
    const uint32_t bits = uint32_t(size) * 8;
    if (!receiveOn(network::kNetworkRoleHost, data, bits) || !receiveOn(network::kNetworkRoleClient, data, bits))
        abort();
    return 0;
}
