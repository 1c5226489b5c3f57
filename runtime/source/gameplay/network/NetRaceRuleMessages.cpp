// Checks and decoding of the race-rule messages.
#include "gameplay/network/NetRaceRuleMessages.h"

#include "gameplay/network/NetGameMessages.h"

#include <cmath>

namespace network {

namespace {

// Decides whether received race-rule and gate records may be used, and decodes them from bits
// under those checks. Each validator switches on the id, casts to the matching record and tests
// its fields; an id it does not list is refused. The decoders hand their validator to
// netDecodeCheckedMessage together with an id range. No state is kept between calls.
constexpr uint32_t kLastKart = 11;
// One past the last kart: stands for no owner, so it is accepted only as the previous owner of a
// corner.
constexpr uint32_t kNoKart = 12;
constexpr uint32_t kLastNemesisReason = 4; // a mutual clear

bool validTime(float seconds)
{
    // The comparison alone would refuse NaN but let positive infinity through, hence the isfinite
    // test.
    return std::isfinite(seconds) && seconds >= 0.0f;
}

bool isRaceRuleId(uint32_t id)
{
    return id == uint32_t(RaceRuleMessage::EliminationsBegin) || id == uint32_t(RaceRuleMessage::EliminateKart) ||
           id == uint32_t(RaceRuleMessage::CornerCompleted) || id == uint32_t(RaceRuleMessage::CornerOwnerChanged) ||
           id == uint32_t(RaceRuleMessage::SetNemesis);
}

} // namespace

bool netRaceRuleMessageValid(const NetGameMessage& message)
{
    switch (message.id) {
    case uint32_t(RaceRuleMessage::EliminationsBegin):
        return validTime(reinterpret_cast<const NetEliminationsBeginMessage&>(message).roundStartTime);
    case uint32_t(RaceRuleMessage::EliminateKart): {
        const NetEliminateKartMessage& eliminate = reinterpret_cast<const NetEliminateKartMessage&>(message);
        // A race position counts from 0, so it shares the kart limit: position 11 is the last of
        // twelve and 12 is refused.
        return eliminate.kartIndex <= kLastKart && eliminate.racePosition <= kLastKart;
    }
    case uint32_t(RaceRuleMessage::CornerCompleted): {
        const NetCornerCompletedMessage& claim = reinterpret_cast<const NetCornerCompletedMessage&>(message);
        return claim.kartIndex <= kLastKart && validTime(claim.time);
    }
    case uint32_t(RaceRuleMessage::CornerOwnerChanged): {
        const NetCornerOwnerChangedMessage& change = reinterpret_cast<const NetCornerOwnerChangedMessage&>(message);
        // A corner taken for the first time has no previous owner, so 12 passes there, while the
        // new owner must be a real kart of 0 to 11.
        return change.newOwnerIndex <= kLastKart && change.previousOwnerIndex <= kNoKart && validTime(change.time);
    }
    case uint32_t(RaceRuleMessage::SetNemesis): {
        const NetSetNemesisMessage& mark = reinterpret_cast<const NetSetNemesisMessage&>(message);
        // A kart cannot be its own nemesis: the pair 3 and 3 is refused though both indices are in
        // range.
        return mark.kartIndex <= kLastKart && mark.nemesisIndex <= kLastKart && mark.kartIndex != mark.nemesisIndex &&
               mark.reason <= kLastNemesisReason;
    }
    default:
        return false;
    }
}

qevo::QEerrno netDecodeRaceRuleMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                       uint32_t* outId)
{
    // The four ids are not one run: read the id's range first, then refuse the ones between.
    alignas(8) uint8_t scratch[kNetMaxRecord];
    // This first read goes into scratch so that the caller's record stays untouched if the id is
    // then refused. Id 45, for example, lies between 40 and 49 but is not in the list, and ends as
    // QE_EFTYPE.
    uint32_t id = 0;
    qevo::QEerrno err = netReadMessageBits(data, bits, uint32_t(RaceRuleMessage::EliminationsBegin),
                                           uint32_t(RaceRuleMessage::SetNemesis), scratch, &id);
    if (err != qevo::QE_OK)
        return err;
    if (!isRaceRuleId(id))
        return qevo::QE_EFTYPE;
    // Reads the same bits again, now with the range narrowed to the one id found, so the field
    // checks run before success is reported.
    return netDecodeCheckedMessage(data, bits, id, id, &netRaceRuleMessageValid, record, recordSize, outId);
}

namespace {

constexpr uint32_t kFirstGateKind = 11; // the points gate's spawnable types, small and large after it
constexpr uint32_t kLastGateKind = 13;
constexpr uint32_t kMaxGateLevel = 5;

bool isGateKind(uint32_t kind)
{
    return kind >= kFirstGateKind && kind <= kLastGateKind;
}

} // namespace

bool netGateMessageValid(const NetGameMessage& message)
{
    switch (message.id) {
    case uint32_t(WorldObjectMessage::GateKartCollisionRequest): {
        const auto& request = reinterpret_cast<const NetGateKartCollisionRequestMessage&>(message);
        return request.kartIndex <= kLastKart && isGateKind(request.objectKind);
    }
    case uint32_t(WorldObjectMessage::GateKartCollision): {
        const auto& pass = reinterpret_cast<const NetGateKartCollisionMessage&>(message);
        // Levels count from 1, so 0 is refused as well as 6; the time left in the chain may be 0.
        return pass.kartIndex <= kLastKart && isGateKind(pass.objectKind) && pass.level >= 1 &&
               pass.level <= kMaxGateLevel && validTime(pass.chainTimeLeft);
    }
    case uint32_t(WorldObjectMessage::GateChainLapse):
        return reinterpret_cast<const NetGateChainLapseMessage&>(message).kartIndex <= kLastKart;
    case uint32_t(WorldObjectMessage::GateStar):
        return isGateKind(reinterpret_cast<const NetGateStarMessage&>(message).spawnerKind);
    default:
        return false;
    }
}

qevo::QEerrno netDecodeGateMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize, uint32_t* outId)
{
    // The gate ids 62 to 65 follow one another without a gap, so one range is enough and no
    // scratch read is needed.
    return netDecodeCheckedMessage(data, bits, uint32_t(WorldObjectMessage::GateKartCollisionRequest),
                                   uint32_t(WorldObjectMessage::GateStar), &netGateMessageValid, record, recordSize, outId);
}

} // namespace network
