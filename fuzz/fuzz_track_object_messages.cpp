// Track-object messages (75 to 80) from an untrusted peer: the bytes are a received packet. The
// decoder's refusal leaves the record alone; an accepted message is in range and round-trips.
// Then the same bits reach a host and a client, each with one host-controlled mover (a free
// segment between two timed ones) and no karts: the host must refuse every order from a peer, the
// client applies the host's, and the mover's next moves must end and keep its progress on the path.
#include "QeFuzzCHeapPool.h"
#include "QeFuzzNetGroup.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/TrackObjectNetMessages.h"
#include "gameplay/trackside/MoverBaseClass.h"
#include "gameplay/trackside/MoverComponents.h"
#include "gameplay/trackside/TracksideSystems.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class FuzzMover final : public game::MoverBaseClass {
public:
    FuzzMover(game::MoverManagerSystem* manager, qevo::QeIAllocPool& pool) : MoverBaseClass(manager, pool) {}
    float getSegmentDuration(uint32_t index) const override { return index == 1 ? 0.0f : 2.0f; }
};

// Returns false when the machine's mover changed where it must not have.
bool receiveOn(int32_t role, const uint8_t* data, uint32_t bits)
{
    qefuzz::CHeapPool pool;
    game::MoverManagerSystem manager;
    if (manager.initialiseWithPool(pool) != qevo::QE_OK)
        abort();
    manager.roleOverride = role;
    manager.raceTimeOverride = 5.0f;
    game::MoverBaseComponent settings;
    settings.setName("fuzz_mover");
    settings.setLoopBehaviour("loop");
    FuzzMover mover(&manager, pool);
    mover.bindSiblings(&settings, nullptr);
    mover.segmentCount = 3.0f;
    mover.nodesResolved = true;
    manager.addMover(&mover);
    network::NetMessageDispatcher dispatcher;
    dispatcher.setRole(role);
    manager.getMessages().hostOverride = 0;
    if (manager.getMessages().registerMessages(dispatcher) != qevo::QE_OK)
        abort();
    const int32_t fromPeer = role == network::kNetworkRoleHost ? 1 : 0;
    dispatcher.receive(data, bits, fromPeer);
    bool sound = true;
    if (role == network::kNetworkRoleHost)
        sound = !settings.running && mover.startTime == 0.0f && mover.progress == 0.0f;
    for (float t : {5.0f, 7.5f, 60.0f}) {
        manager.raceTimeOverride = t;
        manager.update(1.0f / 60.0f);
        if (!(mover.progress >= 0.0f && mover.progress <= mover.segmentCount))
            sound = false;
    }
    manager.removeMover(&mover);
    manager.getMessages().unregisterMessages();
    manager.shutdown();
    return sound;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024)
        return 0;
    qefuzz::fuzzNetGroup(data, size, &network::netDecodeTrackObjectMessage, network::TrackObjectNetMessages::kFirstId,
                         network::TrackObjectNetMessages::kLastId, &network::netTrackObjectMessageValid);
    const uint32_t bits = uint32_t(size) * 8;
    if (!receiveOn(network::kNetworkRoleHost, data, bits) || !receiveOn(network::kNetworkRoleClient, data, bits))
        abort();
    return 0;
}
