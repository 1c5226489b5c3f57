// Kart messages 16-19: checks, send and receipt.
#include "gameplay/network/KartNetMessages.h"

#include "base/core/QeTrace.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "kart/track/KartTrackProgress.h"

#include <cmath>

namespace network {

namespace {

// Moves kart messages between the game's reports and the kart module. A send fills a message and
// hands it to the dispatcher, or straight to onMessage while none is registered, so both routes
// end in the same handler. kartNetMessageValid serves the decoder as well as onMessage, and the
// casts to a message type rest on the id it has checked. The dispatcher pointer chooses the route:
// it is set only after a successful registration and cleared by unregisterMessages.
constexpr uint32_t kNoKart = 12;
constexpr uint32_t kEntries = 12;

bool validIndex(uint32_t index)
{
    // 12 itself passes because it stands for no kart: 0 to 11 name karts, 13 is refused.
    return index <= kNoKart;
}

void handle(void* owner, const NetGameMessage& message, int32_t fromPeer)
{
    static_cast<KartNetMessages*>(owner)->onMessage(message, fromPeer);
}

} // namespace

bool kartNetMessageValid(const NetGameMessage& message)
{
    // The id picks the record type before any cast, so fields are read only as the type their id
    // names.
    switch (message.id) {
    case game::kKartMessageProgress: {
        const NetKartProgressMessage& m = reinterpret_cast<const NetKartProgressMessage&>(message);
        return validIndex(m.kartIndex) && std::isfinite(m.raceTime) && std::isfinite(m.lapDistance);
    }
    case game::kKartMessagePositions: {
        const NetKartPositionsMessage& m = reinterpret_cast<const NetKartPositionsMessage&>(message);
        // The count must match exactly, since onMessage copies all twelve entries and passes this
        // count on with them.
        if (m.entriesCount != kEntries || !std::isfinite(m.raceTime))
            return false;
        for (const NetKartPositionEntry& e : m.entries) {
            if (!std::isfinite(e.lapDistance) || !validIndex(e.position))
                return false;
        }
        return true;
    }
    case game::kKartMessageLapped:
    case game::kKartMessageOvertake: {
        const NetKartLappedMessage& m = reinterpret_cast<const NetKartLappedMessage&>(message);
        return validIndex(m.kartA) && validIndex(m.kartB);
    }
    default:
        return false;
    }
}

qevo::QEerrno kartDecodeNetMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                   uint32_t* outId)
{
    return netDecodeCheckedMessage(data, bits, game::kKartMessageProgress, game::kKartMessageOvertake,
                                   &kartNetMessageValid, record, recordSize, outId);
}

qevo::QEerrno KartNetMessages::registerMessages(NetMessageDispatcher& target)
{
    // Leaves any earlier dispatcher first, so a second call does not keep handlers in two places.
    unregisterMessages();
    NetMessageRegistrar group(target, this);
    for (uint32_t id = game::kKartMessageProgress; id <= game::kKartMessageOvertake; ++id)
        group.add(id, &handle, true);
    const qevo::QEerrno err = group.finish();
    // After an error the pointer stays null, and sends go on being applied locally.
    if (err == qevo::QE_OK)
        dispatcher = &target;
    return err;
}

void KartNetMessages::unregisterMessages()
{
    if (dispatcher == nullptr)
        return;
    dispatcher->unregisterMessagesOf(this);
    dispatcher = nullptr;
}

void KartNetMessages::sendProgress(const game::KartProgressReport& report)
{
    NetKartProgressMessage m;
    netInitMessage(&m, *netMessageLayout(game::kKartMessageProgress));
    m.raceTime = report.raceTime;
    // An index of 12 or more is sent as 12, so 200 passes the receiver's index check as no kart
    // instead of having the whole message refused.
    m.kartIndex = report.kartIndex < kNoKart ? report.kartIndex : kNoKart;
    m.lap = report.lap;
    m.lapReversed = report.lapReversed;
    m.lapDistance = report.lapDistance;
    m.knot = report.knot;
    // Without a dispatcher the report is applied before this call returns, with the local peer as
    // its sender.
    if (dispatcher != nullptr)
        dispatcher->send(NetMessageRecipients(), m.header);
    else
        onMessage(m.header, NetMessageDispatcher::kLocalPeer);
}

void KartNetMessages::sendPair(uint32_t id, uint32_t kartA, uint32_t kartB)
{
    // Only these two ids share NetKartLappedMessage; another id would pair this record with a
    // layout that is not its own.
    if (id != game::kKartMessageLapped && id != game::kKartMessageOvertake)
        return;
    NetKartLappedMessage m;
    netInitMessage(&m, *netMessageLayout(id));
    m.kartA = kartA < kNoKart ? kartA : kNoKart;
    m.kartB = kartB < kNoKart ? kartB : kNoKart;
    if (dispatcher != nullptr)
        dispatcher->send(NetMessageRecipients(), m.header);
    else
        onMessage(m.header, NetMessageDispatcher::kLocalPeer);
}

void KartNetMessages::onMessage(const NetGameMessage& message, int32_t fromPeer)
{
    // Local sends are checked here too: sendProgress corrects the kart index but not the floats,
    // so a race time that is not finite is dropped at this point.
    if (!kartNetMessageValid(message)) {
        qevo::qeTrace("kart message %u from peer %d refused\n", unsigned(message.id), int(fromPeer));
        return;
    }
    if (karts == nullptr)
        return;
    switch (message.id) {
    case game::kKartMessageProgress: {
        const NetKartProgressMessage& m = reinterpret_cast<const NetKartProgressMessage&>(message);
        const game::KartProgressReport report = {m.raceTime, m.kartIndex, m.lap, m.lapReversed, m.lapDistance, m.knot};
        game::kartApplyProgress(*karts, report);
        break;
    }
    case game::kKartMessagePositions: {
        const NetKartPositionsMessage& m = reinterpret_cast<const NetKartPositionsMessage&>(message);
        game::KartPositionEntry entries[kEntries];
        // Entry i keeps its place in the list, so the order of the message is the order the kart
        // module gets.
        for (uint32_t i = 0; i < kEntries; ++i) {
            const NetKartPositionEntry& e = m.entries[i];
            entries[i] = {e.lap, e.lapReversed, e.lapDistance, e.position, e.knot};
        }
        game::kartApplyPositionList(*karts, m.raceTime, entries, m.entriesCount);
        break;
    }
    // The check above lets only four ids through, so just lapped and overtake arrive here; the id
    // goes along to tell them apart.
    default: {
        const NetKartLappedMessage& m = reinterpret_cast<const NetKartLappedMessage&>(message);
        game::kartApplyPair(*karts, message.id, m.kartA, m.kartB);
        break;
    }
    }
}

} // namespace network
