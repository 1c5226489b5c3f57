// The damage rules' pit lanes: each frame the karts a lane sends in, the pit message that runs
// their repair on every machine, and the repair itself.
#include "gameplay/race/RaceSystems.h"

#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/pickups/RepairObjects.h"
#include "gameplay/race/RaceSystemVFXSpawner.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"

namespace game {

namespace {

constexpr uint32_t kPitLaneRepairId = uint32_t(network::WorldObjectMessage::PitLaneRepair);

} // namespace

// Can be called repeatedly with the same argument: the mark lets only a real change through. The
// mark is set only when the dispatcher accepts the id, and requestPitRepair() reads it to choose
// between sending and repairing locally. Without a dispatcher the mark stays as it is.
void RaceSystemDamage::registerPitMessage(bool on)
{
    network::NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher();
    if (dispatcher == nullptr)
        return;
    if (on && pitMessageRegistered == 0)
        pitMessageRegistered = dispatcher->registerMessage(kPitLaneRepairId, &handlePitLaneRepair, this, true) == qevo::QE_OK ? 1 : 0;
    else if (!on && pitMessageRegistered != 0) {
        dispatcher->unregisterMessage(kPitLaneRepairId);
        pitMessageRegistered = 0;
    }
}

// Each enabled lane reports the karts it sends in this frame, and each of those asks for a repair.
// update() calls this only while the rules run.
void RaceSystemDamage::checkPitLanes()
{
    KartModule* module = getKartModule();
    if (module == nullptr)
        return;
    for (uint32_t i = 0; i < pitLanes.size(); ++i) {
        const PitLaneComponent* lane = static_cast<const PitLaneComponent*>(pitLanes.at(i));
        if (!lane->isEnabled())
            continue;
        Kart* karts[KartModule::kMaxKarts];
        const uint32_t count = lane->checkKarts(*module, karts, KartModule::kMaxKarts);
        for (uint32_t k = 0; k < count; ++k)
            requestPitRepair(*karts[k]);
    }
}

// Decides how one kart's repair reaches the machines. With a registered message it is sent and
// comes back through handlePitLaneRepair(); a client repairs its kart itself as well as sending.
void RaceSystemDamage::requestPitRepair(Kart& kart)
{
    const KartModule* module = getKartModule();
    const uint32_t index = module != nullptr ? module->indexOfKart(&kart) : KartModule::kNoKart;
    network::NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher();
    // Every reason not to send ends in a local repair, so the kart is never left without one:
    // offline play, a refused registration or a kart that has no index in the module.
    if (pitMessageRegistered == 0 || dispatcher == nullptr || !dispatcher->isRegistered(kPitLaneRepairId) ||
        index >= KartModule::kMaxKarts) {
        runPitRepair(kart);
        return;
    }
    network::NetPitLaneRepairMessage message;
    network::netInitMessage(&message, *network::netMessageLayout(kPitLaneRepairId));
    message.kartIndex = index;
    // The dispatcher applies a message here first except on a client, whose kart is repaired
    // here by hand.
    if (dispatcher->getRole() == network::kNetworkRoleClient)
        runPitRepair(kart);
    dispatcher->send(network::NetMessageRecipients(), message.header);
}

// The dispatcher calls a plain function; self is the system pointer given at registration.
void RaceSystemDamage::handlePitLaneRepair(void* self, const network::NetGameMessage& message, int32_t fromPeer)
{
    static_cast<RaceSystemDamage*>(self)->onNetPitLaneRepair(message, fromPeer);
}

// Runs for messages from this machine and from others. The id is checked before the cast, as the
// layout is only known to fit for that id.
void RaceSystemDamage::onNetPitLaneRepair(const network::NetGameMessage& message, int32_t fromPeer)
{
    if (message.id != kPitLaneRepairId)
        return;
    const uint32_t index = reinterpret_cast<const network::NetPitLaneRepairMessage&>(message).kartIndex;
    KartModule* module = getKartModule();
    // The index comes out of a message, so its range is checked before it is used; an index
    // outside it ends as a null kart.
    Kart* kart = module != nullptr && index < KartModule::kMaxKarts ? module->getKart(index) : nullptr;
    // Another machine decides only for a kart it drives.
    if (kart == nullptr || (fromPeer != network::NetMessageDispatcher::kLocalPeer && kart->locallyDriven))
        return;
    runPitRepair(*kart);
}

// Shared end of the local and the network path. The visit is noted before the repair starts, so
// that the trace holds the damage state the kart arrived with. The gate effect plays only while
// activate() has it switched on.
void RaceSystemDamage::runPitRepair(Kart& kart)
{
    if (RaceSystemVFXSpawner* spawner = getEffects(); spawner != nullptr && spawner->isEffectEnabled(kModeEffectPitGateEnter))
        spawner->spawnEffect(kModeEffectPitGateEnter, this, true, kart.kartTransform);
    notePitRepair(kart);
    startPitRepair(kart, spawnRepairAt(getObjectSpawner(), kart));
    ++pitRepairs;
}

// Opens a trace entry with mendedAt at -1, meaning not mended yet, and remembers its index under
// the kart. When the trace is full or the kart has no slot nothing is noted, but the repair goes
// on.
void RaceSystemDamage::notePitRepair(const Kart& kart)
{
    const KartModule* module = getKartModule();
    const uint32_t index = module != nullptr ? module->indexOfKart(&kart) : KartModule::kNoKart;
    if (index >= PitFigures::kKarts || pitFigures.traceCount >= PitFigures::kTraceEntries)
        return;
    PitFigures::Entry& entry = pitFigures.trace[pitFigures.traceCount];
    entry = {rulesTime, -1.0f, index, kart.damage.state};
    // The index is kept in a signed byte where a negative value means no open entry, so the trace
    // can't grow beyond 128 entries without a wider type.
    pitFigures.awaiting[index] = int8_t(pitFigures.traceCount++);
}

// Hits before the rules' start (a kart kept from an earlier race) are not this race's.
void RaceSystemDamage::takeDamageBaseline()
{
    // An empty slot starts from 0 hits.
    const KartModule* module = getKartModule();
    for (uint32_t k = 0; k < PitFigures::kKarts; ++k) {
        const Kart* kart = module != nullptr ? module->getKart(k) : nullptr;
        damageFigures.seen[k] = kart != nullptr ? kart->damage.hitsTaken : 0;
    }
}

// Turns each kart's running hit count into single hits. With 2 seen and hitsTaken at 5, the loop
// runs three times, adds 3 to the total and writes three entries with the same time and state.
void RaceSystemDamage::noteDamagedKarts()
{
    const KartModule* module = getKartModule();
    for (uint32_t k = 0; module != nullptr && k < PitFigures::kKarts; ++k) {
        const Kart* kart = module->getKart(k);
        if (kart == nullptr)
            continue;
        const uint32_t hits = kart->damage.hitsTaken;
        if (hits < damageFigures.seen[k]) // another kart in this slot
            damageFigures.seen[k] = hits;
        for (; damageFigures.seen[k] < hits; ++damageFigures.seen[k]) {
            ++damageFigures.hits;
            // A full trace stops taking entries, but the total above goes on counting.
            if (damageFigures.traceCount < DamageFigures::kTraceEntries)
                damageFigures.trace[damageFigures.traceCount++] = {rulesTime, k, kart->damage.state};
        }
    }
}

// Closes the entries that notePitRepair() opened. A kart without an open entry is skipped, and one
// that is still damaged or missing from its slot is looked at again next frame.
void RaceSystemDamage::noteMendedKarts()
{
    const KartModule* module = getKartModule();
    for (uint32_t k = 0; module != nullptr && k < PitFigures::kKarts; ++k) {
        const int8_t entry = pitFigures.awaiting[k];
        const Kart* kart = entry >= 0 ? module->getKart(k) : nullptr;
        if (kart == nullptr || kart->damage.isDamaged())
            continue;
        pitFigures.trace[entry].mendedAt = rulesTime;
        // Frees the kart for its next visit and keeps the mended time from being overwritten in
        // later frames.
        pitFigures.awaiting[k] = -1;
        ++pitFigures.mended;
    }
}

} // namespace game
