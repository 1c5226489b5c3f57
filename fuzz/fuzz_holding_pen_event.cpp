// Holding-pen messages from an untrusted peer: the bytes are a received packet read as one
// message of ids 101 to 103. A message the decoder refuses leaves the record alone; one it
// accepts is in range, writes back to bits that read the same, and is stored by a waiting
// machine's handlers, whose log never holds more than six events, each name terminated.
#include "QeFuzzNetDecode.h"
#include "QeFuzzNetRewrite.h"
#include "gameplay/network/HoldingPenNetMessages.h"
#include "gameplay/network/NetGameMessages.h"
#include "osd/holding_pen/HoldingPenEvents.h"
#include "osd/holding_pen/HoldingPenRaceState.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace network;

namespace {

// A waiting machine with no race of its own.
struct Lobby final : game::HoldingPenGame {
    float gameTime() const override { return clock; }
    bool isSessionHost() const override { return false; }
    uint32_t kartIndexOf(const game::Kart&) const override { return 12; }
    uint32_t raceSlotOf(const game::Player&) const override { return 12; }
    const game::Player* firstEntryPlayer() const override { return nullptr; }
    const game::Player* playerAt(int32_t) const override { return nullptr; }
    const game::Kart* kartAt(uint32_t) const override { return nullptr; }
    bool cornerName(uint32_t, char*, uint32_t) const override { return false; }
    void sendEvent(const game::HoldingPenEvent&) override {}
    bool canGatherRace() const override { return false; }
    int32_t raceLaps() const override { return 0; }
    int32_t scoreLimit() const override { return 0; }
    float trackLength() const override { return 0.0f; }
    bool kartSummary(uint32_t, game::HoldingPenKartSummary*) const override { return false; }
    uint32_t waitingPeers(int32_t*) const override { return 0; }
    void sendRaceState(int32_t, const game::HoldingPenRaceRecord&) override {}
    int32_t currentMode() const override { return 0; }
    bool teamOfPlayer(uint16_t, int32_t*) const override { return false; }
    bool driverText(uint16_t, char*, uint32_t) const override { return false; }
    float clock = 0.0f;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024)
        return 0;
    alignas(8) uint8_t record[kNetMaxRecord];
    uint32_t id = 0;
    if (!qefuzz::decodeNetRecord(netDecodeHoldingPenMessage, data, size, record, sizeof(record), &id))
        return 0;
    const NetGameMessage& message = *reinterpret_cast<const NetGameMessage*>(record);
    if (!holdingPenMessageValid(message))
        abort();

    qefuzz::expectRewritesAlike(netDecodeHoldingPenMessage, message, id);

    static Lobby lobby;
    static game::HoldingPenEventLog log(lobby);
    static game::HoldingPenRaceState state(lobby);
    lobby.clock += 1.0f;
    HoldingPenNetMessages handlers;
    handlers.eventLog = &log;
    handlers.raceState = &state;
    if (id == uint32_t(HoldingPenMessage::RaceState))
        handlers.onRaceState(reinterpret_cast<const NetHoldingPenRaceStateMessage&>(message));
    else if (id == uint32_t(HoldingPenMessage::Event))
        handlers.onEvent(reinterpret_cast<const NetHoldingPenEventMessage&>(message).event, nullptr);
    else
        handlers.onEvent(reinterpret_cast<const NetHoldingPenCornerEventMessage&>(message).event,
                         reinterpret_cast<const NetHoldingPenCornerEventMessage&>(message).name);
    if (log.getEventCount() > game::HoldingPenEventLog::kMaxEvents)
        abort();
    for (uint32_t i = 0; i < log.getEventCount(); ++i)
        if (std::memchr(log.getEvent(i).name, 0, sizeof(log.getEvent(i).name)) == nullptr)
            abort();
    return 0;
}
