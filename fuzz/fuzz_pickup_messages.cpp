// Spawn and pickup messages (51, 52, 55, 56) from an untrusted peer: the bytes are a received
// packet. The decoder's refusal leaves the record alone; an accepted message is in range and
// round-trips. Then the same bits reach a host and a client, each with a power-up pickup spawner
// whose number 0 is out and no karts: the host never spawns for a peer, a client spawns at most
// the one object the host named, and no pickup is taken without a kart.
#include "QeFuzzCHeapPool.h"
#include "QeFuzzNetDecode.h"
#include "QeFuzzNetRewrite.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetPickupMessages.h"
#include "gameplay/pickups/PickupComponents.h"
#include "gameplay/pickups/PickupSystems.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace network;

namespace {

// A world object wired by hand: a hierarchy whose two children are the spawnable component and the
// pickup, with a record over its root. The parts hold each other's addresses, so an object must
// stay where it was constructed.
struct PickupObject {
    PickupObject(game::SpawnerSystem& spawners, game::RaceSystemPickup& pickups, uint32_t type)
    {
        static const uint8_t id[16] = {};
        children[0] = &component;
        children[1] = &pickup;
        root.children = children;
        root.count = 2;
        component.parent = &root;
        pickup.parent = &root;
        component.system = &spawners;
        component.type = type;
        pickup.system = &pickups;
        pickup.spawnable = &component;
        record = std::make_unique<qevo::QeWorldObjectRecord>(id, nullptr, &root);
    }
    // Members die in reverse order, so the root goes last, after the child array and both
    // components. Emptying it here keeps its destructor from meeting pointers to them.
    ~PickupObject()
    {
        root.children = nullptr;
        root.count = 0;
    }
    qevo::QeGameComponentHierarchy root;
    game::SpawnableObjectComponent component;
    game::PowerupPickup pickup;
    qevo::QeGameComponent* children[2] = {};
    std::unique_ptr<qevo::QeWorldObjectRecord> record;
};

// Gives the spawner system its objects and owns them. Each is held by unique_ptr, so its address
// survives growth of the vector.
struct Maker final : game::SpawnableObjectMaker {
    Maker(game::SpawnerSystem& s, game::RaceSystemPickup& p) : spawners(s), pickups(p) {}
    qevo::QeWorldObjectRecord* makeObject(const char* templateName) override
    {
        objects.push_back(std::make_unique<PickupObject>(spawners, pickups, game::spawnableTypeFromName(templateName)));
        // Activation comes after the constructor has set the component's system, type and parent.
        objects.back()->component.onActivate();
        return objects.back()->record.get();
    }
    // Only deactivates the match; the object stays in the vector until the maker is destroyed, so
    // its record's address remains valid. An unlisted record changes nothing.
    void removeObject(qevo::QeWorldObjectRecord* object) override
    {
        for (auto& o : objects)
            if (o->record.get() == object)
                o->component.onDeactivate();
    }
    game::SpawnerSystem& spawners;
    game::RaceSystemPickup& pickups;
    std::vector<std::unique_ptr<PickupObject>> objects;
};

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// False when the machine changed where it must not have.
bool receiveOn(int32_t role, const uint8_t* data, uint32_t bits)
{
    // Pools and systems are made anew for each role, so the host's run cannot affect the client's.
    // The pools come first and so outlive the spawners that use them.
    qefuzz::CHeapPool objects, modules;
    game::SpawnerSystem spawners;
    game::RaceSystemPickup pickups;
    Maker maker(spawners, pickups);
    if (spawners.initialiseWithPools(objects, modules) != qevo::QE_OK)
        abort();
    spawners.setObjectMaker(&maker);
    spawners.setNetworkRole(role);
    spawners.setRaceEntered(1);
    pickups.setNetworkRole(role);
    if (spawners.createObjectSpawner(game::kSpawnPowerupPickup, 2, 2) != qevo::QE_OK)
        abort();
    spawners.startSpawners();
    game::ObjectSpawner& spawner = *spawners.getObjectSpawner(game::kSpawnPowerupPickup);
    // The one object out before the packet arrives; the counts checked below start from it.
    if (spawner.spawnLocal(kIdentity) == nullptr)
        abort();

    NetMessageDispatcher dispatcher;
    dispatcher.setRole(role);
    NetPickupMessages messages;
    messages.spawners = &spawners;
    messages.roleOverride = role;
    messages.hostOverride = 0;
    pickups.setMessageSink(&messages);
    if (messages.registerMessages(dispatcher) != qevo::QE_OK)
        abort();
    // The last argument is 1 on the host and 0 on the client, where it equals the hostOverride set
    // above.
    dispatcher.receive(data, bits, role == kNetworkRoleHost ? 1 : 0);

    const uint32_t active = spawner.getActiveCount();
    // One object was out beforehand, so the host must still have exactly 1: nothing added and
    // nothing removed. A client may have 0 to 2, as a message can remove that object or add
    // another.
    bool sound = role == kNetworkRoleHost ? active == 1 : active <= 2;
    for (uint32_t i = 0; i < active; ++i) {
        const game::SpawnableObjectComponent* object = spawner.getActive(i);
        const game::PickupComponentBase* pickup = messages.findPickup(game::kSpawnPowerupPickup, object->sequence);
        // Testing `sound` first makes one failure stick, and the null test guards the reads of the
        // pickup after it.
        sound = sound && pickup != nullptr && pickup->state == game::PickupComponentBase::kStateAvailable &&
                pickup->collectingKart == nullptr;
    }
    messages.unregisterMessages();
    // Locals are destroyed in reverse order, the maker before the spawners, so shutdown runs while
    // the maker can still take removeObject calls.
    spawners.shutdown();
    return sound;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024)
        return 0;
    // Aligned because the bytes are read below as a NetGameMessage.
    alignas(8) uint8_t record[kNetMaxRecord];
    uint32_t id = 0;
    if (qefuzz::decodeNetRecord(netDecodePickupMessage, data, size, record, sizeof(record), &id)) {
        const NetGameMessage& message = *reinterpret_cast<const NetGameMessage*>(record);
        if (!netPickupMessageValid(message))
            abort();
        qefuzz::expectRewritesAlike(netDecodePickupMessage, message, id);
    }
    // A packet the decoder refused is still delivered to both roles, so the dispatcher's own
    // handling of it runs too. The size limit keeps this product at 8192 or less.
    const uint32_t bits = uint32_t(size) * 8;
    if (!receiveOn(kNetworkRoleHost, data, bits) || !receiveOn(kNetworkRoleClient, data, bits))
        abort();
    return 0;
}
