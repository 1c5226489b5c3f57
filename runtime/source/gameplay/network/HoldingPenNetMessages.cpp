// The holding pen's messages: conversion, checks, sending and arrival.
#include "gameplay/network/HoldingPenNetMessages.h"

#include "base/core/QeTrace.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "osd/holding_pen/HoldingPenEvents.h"
#include "osd/holding_pen/HoldingPenRaceState.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace network {

namespace {

// The first and last id bound what netDecodeHoldingPenMessage accepts, so a new message must lie
// between them or move them.
constexpr uint32_t kFirstId = uint32_t(HoldingPenMessage::RaceState);
constexpr uint32_t kLastId = uint32_t(HoldingPenMessage::CornerEvent);
// Besides being the highest type accepted, this is the value holdingPenToWire sends for a type
// outside the range.
constexpr uint32_t kMaxType = 19;
// Session slots run from 0 to 11, yet 12 is accepted too: holdingPenToWire sends it for a larger
// slot, and the same limit serves positions and the finished count.
constexpr uint32_t kMaxSlot = 12;
constexpr uint32_t kMaxCharacterFlag = 2;
constexpr uint32_t kMaxLaps = 32;
constexpr uint32_t kMaxScore = 131072;

bool eventValid(const NetHoldingPenEvent& e)
{
    // isfinite refuses NaN and infinity, which a plain range comparison could let through into the
    // event log's times.
    return std::isfinite(e.time) && e.type <= kMaxType && e.slot <= kMaxSlot && e.characterFlag <= kMaxCharacterFlag;
}

// The owner is the HoldingPenNetMessages that registerMessages gave to the registrar. A message
// that fails the check is dropped without a trace, before the cast record is used.
void handleRaceState(void* owner, const NetGameMessage& message, int32_t)
{
    if (holdingPenMessageValid(message))
        static_cast<HoldingPenNetMessages*>(owner)->onRaceState(
            reinterpret_cast<const NetHoldingPenRaceStateMessage&>(message));
}

void handleEvent(void* owner, const NetGameMessage& message, int32_t)
{
    // This message carries no name, so onEvent gets null and leaves the event's name as
    // constructed.
    if (holdingPenMessageValid(message))
        static_cast<HoldingPenNetMessages*>(owner)->onEvent(
            reinterpret_cast<const NetHoldingPenEventMessage&>(message).event, nullptr);
}

void handleCornerEvent(void* owner, const NetGameMessage& message, int32_t)
{
    // The check has found a terminator inside m.name, so onEvent may treat it as a C string.
    if (holdingPenMessageValid(message)) {
        const NetHoldingPenCornerEventMessage& m = reinterpret_cast<const NetHoldingPenCornerEventMessage&>(message);
        static_cast<HoldingPenNetMessages*>(owner)->onEvent(m.event, m.name);
    }
}

} // namespace

bool holdingPenMessageValid(const NetGameMessage& message)
{
    // The id alone decides which struct the header is taken to begin, so the caller must pass a
    // complete record of that id's type, not just a header.
    switch (message.id) {
    case uint32_t(HoldingPenMessage::RaceState): {
        const NetHoldingPenRaceStateMessage& m = reinterpret_cast<const NetHoldingPenRaceStateMessage&>(message);
        if (m.maxLap > kMaxLaps || m.raceLaps > kMaxLaps || m.maxScore > kMaxScore || m.scoreLimit > kMaxScore ||
            m.finishedCount > kMaxSlot)
            return false;
        // Every entry is checked, whether or not a kart uses it, so one bad entry refuses the
        // whole race state. The progress test is written as a negated range because NaN fails both
        // comparisons and is then refused.
        for (const NetHoldingPenEntry& e : m.entries)
            if (e.lap > kMaxLaps || e.position > kMaxSlot || !(e.progress >= 0.0f && e.progress <= 1.0f))
                return false;
        return true;
    }
    case uint32_t(HoldingPenMessage::Event):
        return eventValid(reinterpret_cast<const NetHoldingPenEventMessage&>(message).event);
    case uint32_t(HoldingPenMessage::CornerEvent): {
        const NetHoldingPenCornerEventMessage& m = reinterpret_cast<const NetHoldingPenCornerEventMessage&>(message);
        // memchr looks only inside the array, so a name without a terminator is refused rather
        // than read past its end.
        return eventValid(m.event) && std::memchr(m.name, 0, sizeof(m.name)) != nullptr;
    }
    default:
        return false;
    }
}

qevo::QEerrno netDecodeHoldingPenMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                         uint32_t* outId)
{
    return netDecodeCheckedMessage(data, bits, kFirstId, kLastId, &holdingPenMessageValid, record, recordSize, outId);
}

uint32_t holdingPenWaitingPeers(const LobbySession* session, int32_t out[12])
{
    uint32_t n = 0;
    // A null session ends the loop before its first pass and gives 0. At most one id is added for
    // each of the 12 slots, so out cannot overflow.
    for (uint32_t i = 0; session != nullptr && i < 12; ++i) {
        const LobbyPlayerSlot* slot = session->getSlot(i);
        bool waiting = false;
        int32_t peer = -1;
        // The slot's getTeam value is what serves as the peer id here; a slot that has none is
        // skipped like one that is not waiting.
        if (slot == nullptr || !slot->isComplete() || slot->excluded != 0 || !slot->getFlag(&waiting) || !waiting ||
            !slot->getTeam(&peer))
            continue;
        // Several slots can share one peer, which must get each event once. Waiting slots with
        // peers 7, 7 and 9 give out = {7, 9} and a return of 2.
        bool listed = false;
        for (uint32_t j = 0; j < n; ++j)
            listed = listed || out[j] == peer;
        if (!listed)
            out[n++] = peer;
    }
    return n;
}

void holdingPenToWire(const game::HoldingPenEvent& event, NetHoldingPenEvent* out)
{
    out->time = event.time;
    // A type outside 0 to 19 is sent as 19, so both -1 and 25 become 19 and still pass eventValid.
    out->type = event.type >= 0 && uint32_t(event.type) <= kMaxType ? uint32_t(event.type) : kMaxType;
    out->actorId = event.actorId;
    out->otherId = event.otherId;
    out->slot = event.slot <= kMaxSlot ? event.slot : kMaxSlot;
    out->kind = uint32_t(event.kind);
    // An unknown flag falls back to 0, not to the maximum as type and slot do.
    out->characterFlag = event.characterFlag >= 0 && uint32_t(event.characterFlag) <= kMaxCharacterFlag
                             ? uint32_t(event.characterFlag)
                             : 0u;
}

game::HoldingPenEvent holdingPenFromWire(const NetHoldingPenEvent& wire)
{
    // The wire struct has neither name nor arrival time; onEvent fills in both afterwards.
    game::HoldingPenEvent event;
    event.time = wire.time;
    event.type = int32_t(wire.type);
    event.actorId = wire.actorId;
    event.otherId = wire.otherId;
    event.slot = wire.slot;
    event.kind = int32_t(wire.kind);
    event.characterFlag = int32_t(wire.characterFlag);
    return event;
}

void holdingPenToWire(const game::HoldingPenRaceRecord& record, NetHoldingPenRaceStateMessage* out)
{
    // These casts do not clamp as the event conversion does. A count of -1 would become
    // 4294967295, far outside the limits in holdingPenMessageValid, so the record must hold values
    // in range.
    out->maxLap = uint32_t(record.maxLap);
    out->raceLaps = uint32_t(record.raceLaps);
    out->maxScore = uint32_t(record.maxScore);
    out->scoreLimit = uint32_t(record.scoreLimit);
    out->finishedCount = uint32_t(record.finishedCount);
    for (uint32_t i = 0; i < game::HoldingPenRaceRecord::kKarts; ++i) {
        const game::HoldingPenRaceEntry& from = record.entries[i];
        NetHoldingPenEntry& to = out->entries[i];
        to.playerId = from.playerId;
        to.lap = uint32_t(from.lap);
        to.progress = from.progress;
        to.position = uint32_t(from.position);
    }
}

game::HoldingPenRaceRecord holdingPenFromWire(const NetHoldingPenRaceStateMessage& wire)
{
    // After holdingPenMessageValid the counts are small, so the casts back to signed keep their
    // values.
    game::HoldingPenRaceRecord record;
    record.maxLap = int32_t(wire.maxLap);
    record.raceLaps = int32_t(wire.raceLaps);
    record.maxScore = int32_t(wire.maxScore);
    record.scoreLimit = int32_t(wire.scoreLimit);
    record.finishedCount = int32_t(wire.finishedCount);
    for (uint32_t i = 0; i < game::HoldingPenRaceRecord::kKarts; ++i) {
        const NetHoldingPenEntry& from = wire.entries[i];
        game::HoldingPenRaceEntry& to = record.entries[i];
        to.playerId = from.playerId;
        to.lap = int32_t(from.lap);
        to.progress = from.progress;
        to.position = int32_t(from.position);
    }
    return record;
}

HoldingPenNetMessages::~HoldingPenNetMessages()
{
    // The dispatcher holds this object as the owner of its handlers, so they must go before the
    // object does.
    unregisterMessages();
}

qevo::QEerrno HoldingPenNetMessages::registerMessages(NetMessageDispatcher& target)
{
    // Leaving the previous dispatcher first keeps the object registered with one dispatcher at a
    // time, the one that the member names.
    unregisterMessages();
    NetMessageRegistrar group(target, this);
    group.add(uint32_t(HoldingPenMessage::RaceState), &handleRaceState);
    group.add(uint32_t(HoldingPenMessage::Event), &handleEvent);
    group.add(uint32_t(HoldingPenMessage::CornerEvent), &handleCornerEvent);
    const qevo::QEerrno err = group.finish();
    // The pointer is kept only after full success. After a failure it stays null, and send falls
    // back to sendNetworkGameMessage.
    if (err == qevo::QE_OK)
        dispatcher = &target;
    return err;
}

void HoldingPenNetMessages::unregisterMessages()
{
    if (dispatcher == nullptr)
        return;
    // The dispatcher must still exist here; if it is destroyed first, forgetDispatcher has to be
    // called beforehand.
    dispatcher->unregisterMessagesOf(this);
    dispatcher = nullptr;
}

qevo::QEerrno HoldingPenNetMessages::send(const NetMessageRecipients& to, const NetGameMessage& message)
{
    // Counted before the attempt, so sends that return an error are included.
    ++sentCount;
    return dispatcher != nullptr ? dispatcher->send(to, message) : sendNetworkGameMessage(to, message);
}

qevo::QEerrno HoldingPenNetMessages::sendEvent(const game::HoldingPenEvent& event, const int32_t* peers, uint32_t count)
{
    NetMessageRecipients to;
    to.mode = 1;
    // The list stops at kMaxPeers, the size of the recipients array; peers beyond it are left out.
    for (uint32_t i = 0; i < count && to.count < NetMessageRecipients::kMaxPeers; ++i)
        to.peers[to.count++] = peers[i];
    if (event.name[0] != '\0') {
        NetHoldingPenCornerEventMessage m;
        // netInitMessage prepares the record from the layout of its id, so it must come before the
        // fields are filled. The layout pointer is dereferenced unchecked, so the id must have
        // one.
        netInitMessage(&m, *netMessageLayout(uint32_t(HoldingPenMessage::CornerEvent)));
        holdingPenToWire(event, &m.event);
        // The precision stops reading after 31 characters even if event.name has no terminator,
        // and snprintf ends the copy, which holdingPenMessageValid requires.
        std::snprintf(m.name, sizeof(m.name), "%.31s", event.name);
        return send(to, m.header);
    }
    NetHoldingPenEventMessage m;
    netInitMessage(&m, *netMessageLayout(uint32_t(HoldingPenMessage::Event)));
    holdingPenToWire(event, &m.event);
    return send(to, m.header);
}

qevo::QEerrno HoldingPenNetMessages::sendRaceState(int32_t peer, const game::HoldingPenRaceRecord& record)
{
    NetMessageRecipients to;
    to.mode = 2;
    to.count = 1;
    to.peers[0] = peer;
    NetHoldingPenRaceStateMessage m;
    netInitMessage(&m, *netMessageLayout(uint32_t(HoldingPenMessage::RaceState)));
    holdingPenToWire(record, &m);
    return send(to, m.header);
}

void HoldingPenNetMessages::onRaceState(const NetHoldingPenRaceStateMessage& message)
{
    if (raceState != nullptr)
        raceState->apply(holdingPenFromWire(message));
}

void HoldingPenNetMessages::onEvent(const NetHoldingPenEvent& wire, const char* name)
{
    if (eventLog == nullptr)
        return;
    game::HoldingPenEvent event = holdingPenFromWire(wire);
    if (name != nullptr)
        event.setName(name);
    // event.time came from the sender; the arrival time is taken from the log's own clock, so it
    // can be compared with the log's later times.
    event.receivedTime = eventLog->now();
    eventLog->add(event);
}

} // namespace network
