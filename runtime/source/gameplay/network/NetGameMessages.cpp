// The field tables of the network game messages and their records. Offsets come from our own
// records; the order and encodings are the wire format.
#include "gameplay/network/NetGameMessages.h"

#include "gameplay/network/NetPowerupMessages.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeBitStream.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace network {

// Describes network game messages as tables of fields and offers the calls that create, write and
// read them. kLayouts ties a message id to its record size and table, and netMessageLayout finds
// these and the power-up layouts by id. A sender fills a record set up by netCreateMessage or
// netInitMessage and hands it to netWriteMessage. The receiving calls build on netReadMessage,
// which reads the id first and lets it choose the table for the rest. Entry order is wire order,
// so moving, adding or resizing an entry changes the message for both ends.
static constexpr NetFieldDesc netRanged(NetFieldKind kind, size_t offset, int32_t min, int32_t max)
{
    return {uint8_t(kind), uint32_t(offset), min, max, 0.0f, 0.0f, 0.0f, nullptr, 0};
}

// The integer bounds stay 0 because this kind uses the float ones. The width follows from (max -
// min) / step, so a finer step or wider bounds can cost more bits.
static constexpr NetFieldDesc netQuantized(size_t offset, float min, float max, float step)
{
    return {kNetQuantized, uint32_t(offset), 0, 0, min, max, step, nullptr, 0};
}

// For kinds whose width is fixed by the kind itself; they read neither bounds nor step.
static constexpr NetFieldDesc netField(NetFieldKind kind, size_t offset)
{
    return {uint8_t(kind), uint32_t(offset), 0, 0, 0.0f, 0.0f, 0.0f, nullptr, 0};
}

// The nested table's offsets count from the start of the nested record, which the walk adds
// through `offset`.
static constexpr NetFieldDesc netRecord(size_t offset, const NetFieldDesc* fields)
{
    return {kNetRecord, uint32_t(offset), 0, 0, 0.0f, 0.0f, 0.0f, fields, 0};
}

// Reuses the bounds: min carries the offset of the element count and max the capacity. The count
// must be a uint16_t member of the same record that holds the array, because both offsets are
// taken from that record's start.
static constexpr NetFieldDesc netList(size_t offset, size_t countOffset, int32_t capacity, const NetFieldDesc* fields,
                                      size_t elementSize)
{
    return {kNetList, uint32_t(offset), int32_t(countOffset), capacity, 0.0f, 0.0f, 0.0f, fields, uint32_t(elementSize)};
}

// `bytes` is the whole array with its terminator, so 32 allows 31 characters.
static constexpr NetFieldDesc netText(size_t offset, int32_t bytes)
{
    return {kNetText, uint32_t(offset), 0, bytes, 0.0f, 0.0f, 0.0f, nullptr, 0};
}

// The walks test only the kind to find the end, so each table needs this as its last entry.
static constexpr NetFieldDesc netEnd()
{
    return {kNetEnd, 0, 0, 0, 0.0f, 0.0f, 0.0f, nullptr, 0};
}

// Takes 114 bits in an untagged stream, as do the other counts given below: time has 16560000
// steps and needs 24 bits, x and z 20 each, y 17 for its narrower bounds, the rotation 32 and the
// flag 1. Positions outside the bounds are clamped, not refused.
const NetFieldDesc kNetTimedPoseFields[] = {
    netQuantized(offsetof(NetTimedPose, time), 0.0f, 16560.0f, 0.001f),
    netQuantized(offsetof(NetTimedPose, position[0]), -5000.0f, 5000.0f, 0.01f),
    netQuantized(offsetof(NetTimedPose, position[1]), -500.0f, 500.0f, 0.01f),
    netQuantized(offsetof(NetTimedPose, position[2]), -5000.0f, 5000.0f, 0.01f),
    netField(kNetRotation, offsetof(NetTimedPose, rotation)),
    netField(kNetFlag, offsetof(NetTimedPose, flag)),
    netEnd(),
};

// The pose part of the timed table without time and flag, at 20 + 17 + 20 + 32 = 89 bits. The
// object spawn messages nest it.
const NetFieldDesc kNetPoseFields[] = {
    netQuantized(offsetof(NetPose, position[0]), -5000.0f, 5000.0f, 0.01f),
    netQuantized(offsetof(NetPose, position[1]), -500.0f, 500.0f, 0.01f),
    netQuantized(offsetof(NetPose, position[2]), -5000.0f, 5000.0f, 0.01f),
    netField(kNetRotation, offsetof(NetPose, rotation)),
    netEnd(),
};

// Starts with the same time, position and rotation entries as the timed pose. Each velocity
// component spans 20000 at 0.01, which is 2000000 steps and 21 bits, and the whole record takes
// 180 bits.
const NetFieldDesc kNetMotionStateFields[] = {
    netQuantized(offsetof(NetMotionState, time), 0.0f, 16560.0f, 0.001f),
    netQuantized(offsetof(NetMotionState, position[0]), -5000.0f, 5000.0f, 0.01f),
    netQuantized(offsetof(NetMotionState, position[1]), -500.0f, 500.0f, 0.01f),
    netQuantized(offsetof(NetMotionState, position[2]), -5000.0f, 5000.0f, 0.01f),
    netField(kNetRotation, offsetof(NetMotionState, rotation)),
    netQuantized(offsetof(NetMotionState, velocity[0]), -10000.0f, 10000.0f, 0.01f),
    netQuantized(offsetof(NetMotionState, velocity[1]), -10000.0f, 10000.0f, 0.01f),
    netQuantized(offsetof(NetMotionState, velocity[2]), -10000.0f, 10000.0f, 0.01f),
    netField(kNetFlag, offsetof(NetMotionState, flag)),
    netRanged(kNetUnsignedRanged, offsetof(NetMotionState, state), 0, 4),
    netEnd(),
};

// Four flags and a 2-bit state make 6 bits.
const NetFieldDesc kNetFlagBlockFields[] = {
    netField(kNetFlag, offsetof(NetFlagBlock, flags[0])),
    netField(kNetFlag, offsetof(NetFlagBlock, flags[1])),
    netField(kNetFlag, offsetof(NetFlagBlock, flags[2])),
    netField(kNetFlag, offsetof(NetFlagBlock, flags[3])),
    netRanged(kNetUnsignedRanged, offsetof(NetFlagBlock, state), 0, 3),
    netEnd(),
};

// The times and the distance go as whole floats, so they arrive exactly as they were sent, without
// bounds or steps. The record takes 194 bits. finishTimeValid uses a full 32-bit word, unlike the
// two flags before it, which arrive as 0 or 1.
const NetFieldDesc kNetRaceResultFields[] = {
    netField(kNetUint32, offsetof(NetRaceResult, racePosition)),
    netField(kNetUint32, offsetof(NetRaceResult, score)),
    netField(kNetFloat, offsetof(NetRaceResult, bestLapTime)),
    netField(kNetFloat, offsetof(NetRaceResult, finishTime)),
    netField(kNetFloat, offsetof(NetRaceResult, raceDistance)),
    netField(kNetFlag, offsetof(NetRaceResult, reserved)),
    netField(kNetFlag, offsetof(NetRaceResult, didNotFinish)),
    netField(kNetUint32, offsetof(NetRaceResult, finishTimeValid)),
    netEnd(),
};

// The bounds are inclusive, so 0 to 12 has 13 values and takes 4 bits.
const NetFieldDesc kNetSlotEntryFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetSlotEntry, slot), 0, 12),
    netEnd(),
};

// Both parts use their full width, 16 and 8 bits, so no value is clamped.
const NetFieldDesc kNetShortPairFields[] = {
    netField(kNetShort, offsetof(NetShortPair, value)),
    netField(kNetByte, offsetof(NetShortPair, small)),
    netEnd(),
};

// The upper bound of 65536 is itself allowed, which makes this 17 bits where 65535 would need 16.
static const NetFieldDesc kNetListValueFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetListValue, value), 0, 65536),
    netEnd(),
};

// An element table of one entry: a list is described by records, so even a plain 16-bit value
// needs a table of its own.
static const NetFieldDesc kNetShortValueFields[] = {
    netField(kNetShort, offsetof(NetShortValue, value)),
    netEnd(),
};

// As in the other message tables, the id comes first with the range 0 to 127, or 7 bits.
// netReadMessage depends on this: it reads the id by itself and continues with the second entry.
// The whole message takes 7 + 4 + 114 + 6 + 3 = 134 bits.
static const NetFieldDesc kNetKartStateMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetKartStateMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetKartStateMessage, kartIndex), 0, 12),
    netRecord(offsetof(NetKartStateMessage, state), kNetTimedPoseFields),
    netRecord(offsetof(NetKartStateMessage, control), kNetFlagBlockFields),
    netRanged(kNetUnsignedRanged, offsetof(NetKartStateMessage, identity), 0, 4),
    netEnd(),
};

// The state message without its control block and identity, which brings it from 134 to 125 bits.
static const NetFieldDesc kNetKartPoseMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetKartPoseMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetKartPoseMessage, kartIndex), 0, 12),
    netRecord(offsetof(NetKartPoseMessage, state), kNetTimedPoseFields),
    netEnd(),
};

// Id and kart index make 11 bits; the id alone says what happened.
static const NetFieldDesc kNetKartOutOfFuelMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetKartOutOfFuelMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetKartOutOfFuelMessage, kartIndex), 0, 12),
    netEnd(),
};

// The state has four values, 0 to 3, in 2 bits. A larger one in the record would be sent as 3.
static const NetFieldDesc kNetKartDamageStateMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetKartDamageStateMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetKartDamageStateMessage, kartIndex), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetKartDamageStateMessage, damageState), 0, 3),
    netEnd(),
};

// boostCode is sent as a raw 32-bit word, so its values need no bound here.
static const NetFieldDesc kNetKartBoostMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetKartBoostMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetKartBoostMessage, playerSlot), 0, 12),
    netField(kNetUint32, offsetof(NetKartBoostMessage, boostCode)),
    netEnd(),
};

// The action is limited to 0 to 3. A fifth action would arrive as 3 until the bound here is
// raised, and that widens the message from 13 to 14 bits.
static const NetFieldDesc kNetKartActionMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetKartActionMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetKartActionMessage, playerSlot), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetKartActionMessage, action), 0, 3),
    netEnd(),
};

// The position goes as three whole floats, not as the quantized kind of the pose tables, so it has
// no bounds and keeps its full precision. The reader also clears the fourth float, so `position`
// must have room for four.
static const NetFieldDesc kNetKartPlacementMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetKartPlacementMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetKartPlacementMessage, index), 0, 12),
    netField(kNetThreeFloats, offsetof(NetKartPlacementMessage, position)),
    netField(kNetRotation, offsetof(NetKartPlacementMessage, rotation)),
    netEnd(),
};

// A message of 12 bits: 7 for the id, 4 for the index and 1 for the flag.
static const NetFieldDesc kNetKartIdleMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetKartIdleMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetKartIdleMessage, index), 0, 12),
    netField(kNetFlag, offsetof(NetKartIdleMessage, flag)),
    netEnd(),
};

// kartIndex is a raw 32-bit word here, so unlike the ranged indexes of other messages it is not
// clamped to 12 on either side. A receiver has to check it before using it as an index.
static const NetFieldDesc kNetKartProgressMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetKartProgressMessage, header.id), 0, 127),
    netField(kNetFloat, offsetof(NetKartProgressMessage, raceTime)),
    netField(kNetUint32, offsetof(NetKartProgressMessage, kartIndex)),
    netField(kNetUint32, offsetof(NetKartProgressMessage, lap)),
    netField(kNetByte, offsetof(NetKartProgressMessage, lapReversed)),
    netField(kNetFloat, offsetof(NetKartProgressMessage, lapDistance)),
    netField(kNetUint32, offsetof(NetKartProgressMessage, knot)),
    netEnd(),
};

// One element of the positions list, at 136 bits. It has no kart index of its own, so nothing but
// its place in the list could tell whose it is.
static const NetFieldDesc kNetKartPositionEntryFields[] = {
    netField(kNetUint32, offsetof(NetKartPositionEntry, lap)),
    netField(kNetByte, offsetof(NetKartPositionEntry, lapReversed)),
    netField(kNetFloat, offsetof(NetKartPositionEntry, lapDistance)),
    netField(kNetUint32, offsetof(NetKartPositionEntry, position)),
    netField(kNetUint32, offsetof(NetKartPositionEntry, knot)),
    netEnd(),
};

// The list has a 16-bit count and then only the elements in use. An empty one makes 55 bits and a
// full one 55 + 12 * 136 = 1687. A received count above 12 rejects the whole message.
static const NetFieldDesc kNetKartPositionsMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetKartPositionsMessage, header.id), 0, 127),
    netField(kNetFloat, offsetof(NetKartPositionsMessage, raceTime)),
    netList(offsetof(NetKartPositionsMessage, entries), offsetof(NetKartPositionsMessage, entriesCount), 12, kNetKartPositionEntryFields,
            sizeof(NetKartPositionEntry)),
    netEnd(),
};

// Both karts are raw 32-bit words and are not limited to the range 0 to 12 when they arrive.
static const NetFieldDesc kNetKartLappedMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetKartLappedMessage, header.id), 0, 127),
    netField(kNetUint32, offsetof(NetKartLappedMessage, kartA)),
    netField(kNetUint32, offsetof(NetKartLappedMessage, kartB)),
    netEnd(),
};

// Same shape as the lapped message, 71 bits; only the id tells the two apart, so it decides how
// kartA and kartB are to be taken.
static const NetFieldDesc kNetKartOvertakeMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetKartOvertakeMessage, header.id), 0, 127),
    netField(kNetUint32, offsetof(NetKartOvertakeMessage, kartA)),
    netField(kNetUint32, offsetof(NetKartOvertakeMessage, kartB)),
    netEnd(),
};

// The start time uses the bounds and step of the timed pose, so both round to the same
// thousandths. It takes 24 bits, and a negative time is sent as 0.
static const NetFieldDesc kNetEliminationsBeginMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetEliminationsBeginMessage, header.id), 0, 127),
    netQuantized(offsetof(NetEliminationsBeginMessage, roundStartTime), 0.0f, 16560.0f, 0.001f),
    netEnd(),
};

// Index and position are both 4-bit values in a message of 15 bits. Both ranges include 12.
static const NetFieldDesc kNetEliminateKartMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetEliminateKartMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetEliminateKartMessage, kartIndex), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetEliminateKartMessage, racePosition), 0, 12),
    netEnd(),
};

// After the id, time and flag comes a list of 17-bit values. Twelve of them make 48 + 12 * 17 =
// 252 bits. perPlayerCount has to be set by the sender, since a count of 0 sends no value at all.
static const NetFieldDesc kNetTrophyStateMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetTrophyStateMessage, header.id), 0, 127),
    netQuantized(offsetof(NetTrophyStateMessage, timeStamp), 0.0f, 16560.0f, 0.001f),
    netField(kNetFlag, offsetof(NetTrophyStateMessage, flag)),
    netList(offsetof(NetTrophyStateMessage, perPlayer), offsetof(NetTrophyStateMessage, perPlayerCount), 12, kNetListValueFields, sizeof(NetListValue)),
    netEnd(),
};

// The object id is limited to 65535, which fits 16 bits exactly; a larger one would be clamped and
// would then name another object.
static const NetFieldDesc kNetTrophyRearmMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetTrophyRearmMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetTrophyRearmMessage, objectId), 0, 65535),
    netEnd(),
};

// The object id comes before the kart index here, while the touch request below has them the other
// way round. Both take 27 bits, so reading one with the table of the other would not fail but give
// wrong values.
static const NetFieldDesc kNetTrophyDropMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetTrophyDropMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetTrophyDropMessage, objectId), 0, 65535),
    netRanged(kNetUnsignedRanged, offsetof(NetTrophyDropMessage, kartIndex), 0, 12),
    netEnd(),
};

// Kart index first and object id second, the reverse of the drop message.
static const NetFieldDesc kNetTrophyTouchRequestMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetTrophyTouchRequestMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetTrophyTouchRequestMessage, kartIndex), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetTrophyTouchRequestMessage, objectId), 0, 65535),
    netEnd(),
};

// The two kart indexes go up to 13, one more than in most tables. That still fits 4 bits, so
// lowering the bound would save nothing and would turn 13 into 12. count takes 17 bits and value
// 8, because 65536 and 128 are allowed.
static const NetFieldDesc kNetTrophiesDroppedMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetTrophiesDroppedMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetTrophiesDroppedMessage, kartIndex), 0, 13),
    netRanged(kNetUnsignedRanged, offsetof(NetTrophiesDroppedMessage, otherKartIndex), 0, 13),
    netRanged(kNetUnsignedRanged, offsetof(NetTrophiesDroppedMessage, count), 0, 65536),
    netRanged(kNetUnsignedRanged, offsetof(NetTrophiesDroppedMessage, value), 0, 128),
    netEnd(),
};

// corner needs 9 bits because 256 is included. The time ends at 3600 here, not at 16560, which
// gives 3600000 steps and 22 bits; later times are clamped to 3600.
static const NetFieldDesc kNetCornerCompletedMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetCornerCompletedMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetCornerCompletedMessage, kartIndex), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetCornerCompletedMessage, corner), 0, 256),
    netQuantized(offsetof(NetCornerCompletedMessage, time), 0.0f, 3600.0f, 0.001f),
    netEnd(),
};

// The new owner goes before the previous one. Both have the same range, so exchanging the two
// entries on one side would go unnoticed by the reader.
static const NetFieldDesc kNetCornerOwnerChangedMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetCornerOwnerChangedMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetCornerOwnerChangedMessage, newOwnerIndex), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetCornerOwnerChangedMessage, previousOwnerIndex), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetCornerOwnerChangedMessage, corner), 0, 256),
    netQuantized(offsetof(NetCornerOwnerChangedMessage, time), 0.0f, 3600.0f, 0.001f),
    netEnd(),
};

// The reason has six values, 0 to 5, in 3 bits. The patterns 6 and 7 are cut to 5 when an untagged
// stream is read.
static const NetFieldDesc kNetSetNemesisMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetSetNemesisMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetSetNemesisMessage, kartIndex), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetSetNemesisMessage, nemesisIndex), 0, 12),
    netField(kNetFlag, offsetof(NetSetNemesisMessage, isNemesis)),
    netRanged(kNetUnsignedRanged, offsetof(NetSetNemesisMessage, reason), 0, 5),
    netEnd(),
};

// Kind, nested pose and object id make 5 + 89 + 16 bits after the id, 117 in all. Kinds run from 0
// to 23; a new kind above that needs a higher bound in each table that carries one as a ranged
// field.
static const NetFieldDesc kNetObjectSpawnMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetObjectSpawnMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetObjectSpawnMessage, objectKind), 0, 23),
    netRecord(offsetof(NetObjectSpawnMessage, pose), kNetPoseFields),
    netRanged(kNetUnsignedRanged, offsetof(NetObjectSpawnMessage, objectId), 0, 65535),
    netEnd(),
};

// The plain spawn with a 2-bit group between pose and object id. As the group is not at the end,
// the plain table cannot read this message.
static const NetFieldDesc kNetObjectSpawnGroupedMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetObjectSpawnGroupedMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetObjectSpawnGroupedMessage, objectKind), 0, 23),
    netRecord(offsetof(NetObjectSpawnGroupedMessage, pose), kNetPoseFields),
    netRanged(kNetUnsignedRanged, offsetof(NetObjectSpawnGroupedMessage, group), 0, 3),
    netRanged(kNetUnsignedRanged, offsetof(NetObjectSpawnGroupedMessage, objectId), 0, 65535),
    netEnd(),
};

// Extends the plain spawn at its end with two raw words, so `spawnArgs` must be 8 bytes long. The
// word at the lower offset goes first.
static const NetFieldDesc kNetObjectSpawnWithArgsMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetObjectSpawnWithArgsMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetObjectSpawnWithArgsMessage, objectKind), 0, 23),
    netRecord(offsetof(NetObjectSpawnWithArgsMessage, pose), kNetPoseFields),
    netRanged(kNetUnsignedRanged, offsetof(NetObjectSpawnWithArgsMessage, objectId), 0, 65535),
    netField(kNetTwoWords, offsetof(NetObjectSpawnWithArgsMessage, spawnArgs)),
    netEnd(),
};

// Names an object by its spawner's kind and its id in 28 bits. The kind has the same bound of 23
// as in the spawn tables, and the two must stay equal for a kill to name each kind that can be
// spawned.
static const NetFieldDesc kNetObjectKillMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetObjectKillMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetObjectKillMessage, spawnerKind), 0, 23),
    netRanged(kNetUnsignedRanged, offsetof(NetObjectKillMessage, objectId), 0, 65535),
    netEnd(),
};

// The team ranges from 0 to 6 in 3 bits and the holder from 0 to 12 in 4. A new record has
// holderIndex 0, which is a valid index, so the sender has to set it in each case.
static const NetFieldDesc kNetTeamPickupStateMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetTeamPickupStateMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetTeamPickupStateMessage, objectId), 0, 65535),
    netRanged(kNetUnsignedRanged, offsetof(NetTeamPickupStateMessage, team), 0, 6),
    netRanged(kNetUnsignedRanged, offsetof(NetTeamPickupStateMessage, holderIndex), 0, 12),
    netEnd(),
};

// Kart, kind and object id make this message exactly 32 bits with the id.
static const NetFieldDesc kNetPickupKartCollisionMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetPickupKartCollisionMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetPickupKartCollisionMessage, kartIndex), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetPickupKartCollisionMessage, objectKind), 0, 23),
    netRanged(kNetUnsignedRanged, offsetof(NetPickupKartCollisionMessage, objectId), 0, 65535),
    netEnd(),
};

// Has the same fields and order as the collision message above, so only the id says whether the
// kart came or went. A change to one table most likely concerns the other.
static const NetFieldDesc kNetPickupKartLeftMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetPickupKartLeftMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetPickupKartLeftMessage, kartIndex), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetPickupKartLeftMessage, objectKind), 0, 23),
    netRanged(kNetUnsignedRanged, offsetof(NetPickupKartLeftMessage, objectId), 0, 65535),
    netEnd(),
};

// Carries nothing but the kart, 11 bits in all.
static const NetFieldDesc kNetPitLaneRepairMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetPitLaneRepairMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetPitLaneRepairMessage, kartIndex), 0, 12),
    netEnd(),
};

// Has no object kind, unlike the pickup collision, so the message id itself must tell the receiver
// what sort of object the id belongs to.
static const NetFieldDesc kNetHatKartCollisionMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetHatKartCollisionMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetHatKartCollisionMessage, kartIndex), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetHatKartCollisionMessage, objectId), 0, 65535),
    netEnd(),
};

// The hat collision with one more bit at its end. `value` arrives as 0 or 1, whatever non-zero
// byte the sender stored.
static const NetFieldDesc kNetHatEventMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetHatEventMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetHatEventMessage, kartIndex), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetHatEventMessage, objectId), 0, 65535),
    netField(kNetFlag, offsetof(NetHatEventMessage, value)),
    netEnd(),
};

// attackerIndex goes up to 13 while kartIndex ends at 12. The position is sent as whole floats and
// the rotation packed to 32 bits, which makes 159 bits.
static const NetFieldDesc kNetHatDropMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetHatDropMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetHatDropMessage, kartIndex), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetHatDropMessage, attackerIndex), 0, 13),
    netRanged(kNetUnsignedRanged, offsetof(NetHatDropMessage, objectId), 0, 65535),
    netField(kNetThreeFloats, offsetof(NetHatDropMessage, position)),
    netField(kNetRotation, offsetof(NetHatDropMessage, rotation)),
    netEnd(),
};

// The object id alone, 23 bits with the message id; no position is sent, so the receiver has to
// get it elsewhere.
static const NetFieldDesc kNetHatRespawnMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetHatRespawnMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetHatRespawnMessage, objectId), 0, 65535),
    netEnd(),
};

// Object id and kind are raw 32-bit words here, not the ranged 16 and 5 bits of the spawn and
// pickup messages, so neither is clamped.
static const NetFieldDesc kNetGateKartCollisionRequestMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetGateKartCollisionRequestMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetGateKartCollisionRequestMessage, kartIndex), 0, 12),
    netField(kNetUint32, offsetof(NetGateKartCollisionRequestMessage, objectId)),
    netField(kNetUint32, offsetof(NetGateKartCollisionRequestMessage, objectKind)),
    netEnd(),
};

// Repeats the fields of the request in the same order and adds the outcome. level includes 10 and
// takes 4 bits. The time left uses a step of 0.01 instead of 0.001, which saves 3 bits: 1656000
// steps fit 21. The points are raw words and so have no upper bound here.
static const NetFieldDesc kNetGateKartCollisionMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetGateKartCollisionMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetGateKartCollisionMessage, kartIndex), 0, 12),
    netField(kNetUint32, offsetof(NetGateKartCollisionMessage, objectId)),
    netField(kNetUint32, offsetof(NetGateKartCollisionMessage, objectKind)),
    netRanged(kNetUnsignedRanged, offsetof(NetGateKartCollisionMessage, level), 0, 10),
    netField(kNetUint32, offsetof(NetGateKartCollisionMessage, basePoints)),
    netField(kNetUint32, offsetof(NetGateKartCollisionMessage, totalPoints)),
    netField(kNetFlag, offsetof(NetGateKartCollisionMessage, star)),
    netField(kNetFlag, offsetof(NetGateKartCollisionMessage, newChain)),
    netQuantized(offsetof(NetGateKartCollisionMessage, chainTimeLeft), 0.0f, 16560.0f, 0.01f),
    netEnd(),
};

// The chain is named by its kart alone, in 11 bits.
static const NetFieldDesc kNetGateChainLapseMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetGateChainLapseMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetGateChainLapseMessage, kartIndex), 0, 12),
    netEnd(),
};

// Identifies the gate by the same raw 32-bit words as the gate collision, with the id before the
// kind.
static const NetFieldDesc kNetGateStarMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetGateStarMessage, header.id), 0, 127),
    netField(kNetUint32, offsetof(NetGateStarMessage, objectId)),
    netField(kNetUint32, offsetof(NetGateStarMessage, spawnerKind)),
    netEnd(),
};

// Same 11-bit shape as the other messages that carry just a kart index.
static const NetFieldDesc kNetScaredyCatHitMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetScaredyCatHitMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetScaredyCatHitMessage, kartIndex), 0, 12),
    netEnd(),
};

// Both ids are full 16-bit values, so they are compared and returned as sent, with no clamping.
static const NetFieldDesc kNetDriverSelectRequestMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetDriverSelectRequestMessage, header.id), 0, 127),
    netField(kNetShort, offsetof(NetDriverSelectRequestMessage, playerId)),
    netField(kNetShort, offsetof(NetDriverSelectRequestMessage, driverId)),
    netEnd(),
};

// Repeats the two ids of the request before the answer, so a receiver can tell which request it
// belongs to. The answer adds one bit, 40 in all.
static const NetFieldDesc kNetDriverSelectResultMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetDriverSelectResultMessage, header.id), 0, 127),
    netField(kNetShort, offsetof(NetDriverSelectResultMessage, playerId)),
    netField(kNetShort, offsetof(NetDriverSelectResultMessage, driverId)),
    netField(kNetFlag, offsetof(NetDriverSelectResultMessage, accepted)),
    netEnd(),
};

// The id is the whole message. Its table must still be present, because netMessageLayout finds
// only messages with a layout; after the id the reader meets the end entry at once and succeeds.
static const NetFieldDesc kNetDriverSelectFinishRequestMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetDriverSelectFinishRequestMessage, header.id), 0, 127),
    netEnd(),
};

// Seven bits like the request above, and told apart from it by the id.
static const NetFieldDesc kNetDriverSelectFinishedMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetDriverSelectFinishedMessage, header.id), 0, 127),
    netEnd(),
};

// Nests the whole race result, 194 bits, behind the kart index for 205 bits in total.
static const NetFieldDesc kNetPlayerFinishedMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetPlayerFinishedMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetPlayerFinishedMessage, kartIndex), 0, 12),
    netRecord(offsetof(NetPlayerFinishedMessage, result), kNetRaceResultFields),
    netEnd(),
};

// points is a signed 32-bit field, so a deduction can be sent as a negative number; there is no
// clamp.
static const NetFieldDesc kNetAddScoreMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetAddScoreMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetAddScoreMessage, kartIndex), 0, 12),
    netField(kNetInt32, offsetof(NetAddScoreMessage, points)),
    netEnd(),
};

// A fixed set of 27 small fields after the id, each listed by itself because a kNetList would put
// a count on the wire. The players take 4 bits each, the values 17, the signed values 15, the
// small ones 3 and the factors 5, in all 229 bits. The factors keep one decimal only: 1.25 becomes
// 1.2 or 1.3.
static const NetFieldDesc kNetScoreTableMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetScoreTableMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetScoreTableMessage, players[0]), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetScoreTableMessage, players[1]), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetScoreTableMessage, players[2]), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetScoreTableMessage, players[3]), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetScoreTableMessage, values[0]), 0, 100000),
    netRanged(kNetUnsignedRanged, offsetof(NetScoreTableMessage, values[1]), 0, 100000),
    netRanged(kNetUnsignedRanged, offsetof(NetScoreTableMessage, values[2]), 0, 100000),
    netRanged(kNetUnsignedRanged, offsetof(NetScoreTableMessage, values[3]), 0, 100000),
    netRanged(kNetSignedRanged, offsetof(NetScoreTableMessage, signedValues[0]), -10000, 10000),
    netRanged(kNetSignedRanged, offsetof(NetScoreTableMessage, signedValues[1]), -10000, 10000),
    netRanged(kNetSignedRanged, offsetof(NetScoreTableMessage, signedValues[2]), -10000, 10000),
    netRanged(kNetSignedRanged, offsetof(NetScoreTableMessage, signedValues[3]), -10000, 10000),
    netRanged(kNetSignedRanged, offsetof(NetScoreTableMessage, signedValues[4]), -10000, 10000),
    netRanged(kNetSignedRanged, offsetof(NetScoreTableMessage, signedValues[5]), -10000, 10000),
    netRanged(kNetUnsignedRanged, offsetof(NetScoreTableMessage, small[0]), 0, 4),
    netRanged(kNetUnsignedRanged, offsetof(NetScoreTableMessage, small[1]), 0, 4),
    netRanged(kNetUnsignedRanged, offsetof(NetScoreTableMessage, small[2]), 0, 4),
    netRanged(kNetUnsignedRanged, offsetof(NetScoreTableMessage, small[3]), 0, 4),
    netRanged(kNetUnsignedRanged, offsetof(NetScoreTableMessage, small[4]), 0, 4),
    netRanged(kNetUnsignedRanged, offsetof(NetScoreTableMessage, small[5]), 0, 4),
    netQuantized(offsetof(NetScoreTableMessage, factors[0]), 0.0f, 2.0f, 0.1f),
    netQuantized(offsetof(NetScoreTableMessage, factors[1]), 0.0f, 2.0f, 0.1f),
    netQuantized(offsetof(NetScoreTableMessage, factors[2]), 0.0f, 2.0f, 0.1f),
    netQuantized(offsetof(NetScoreTableMessage, factors[3]), 0.0f, 2.0f, 0.1f),
    netQuantized(offsetof(NetScoreTableMessage, factors[4]), 0.0f, 2.0f, 0.1f),
    netQuantized(offsetof(NetScoreTableMessage, factors[5]), 0.0f, 2.0f, 0.1f),
    netEnd(),
};

// The same 12-bit shape as the kart idle message, but with an id, record and layout of its own.
static const NetFieldDesc kNetPlayerIdleMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetPlayerIdleMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetPlayerIdleMessage, kartIndex), 0, 12),
    netField(kNetFlag, offsetof(NetPlayerIdleMessage, idle)),
    netEnd(),
};

// The time is a whole float, without the limit of 16560 that the quantized times have.
static const NetFieldDesc kNetBeginEventMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetBeginEventMessage, header.id), 0, 127),
    netField(kNetFloat, offsetof(NetBeginEventMessage, time)),
    netEnd(),
};

// The start time takes 64 bits, sent low half first in an untagged stream; it is not in the float
// form of the other race times.
static const NetFieldDesc kNetStartRaceMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetStartRaceMessage, header.id), 0, 127),
    netField(kNetUint64, offsetof(NetStartRaceMessage, startTime)),
    netEnd(),
};

// Carries no data beyond its id.
static const NetFieldDesc kNetForceFinishMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetForceFinishMessage, header.id), 0, 127),
    netEnd(),
};

// Carries no data beyond its id, so who quits has to be known from outside the message.
static const NetFieldDesc kNetQuitRaceMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetQuitRaceMessage, header.id), 0, 127),
    netEnd(),
};

// A list of up to 12 slots at 4 bits each after a 16-bit count. A full list makes 23 + 48 = 71
// bits. A slot above 12 is clamped, but a count above 12 is refused.
static const NetFieldDesc kNetRaceValuesMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetRaceValuesMessage, header.id), 0, 127),
    netList(offsetof(NetRaceValuesMessage, entries), offsetof(NetRaceValuesMessage, entriesCount), 12, kNetSlotEntryFields, sizeof(NetSlotEntry)),
    netEnd(),
};

// Same fields as the begin event message: the id and a whole float.
static const NetFieldDesc kNetRestartRaceMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetRestartRaceMessage, header.id), 0, 127),
    netField(kNetFloat, offsetof(NetRestartRaceMessage, time)),
    netEnd(),
};

// Only the id; the time of a restart travels in the restart message above.
static const NetFieldDesc kNetRestartRequestMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetRestartRequestMessage, header.id), 0, 127),
    netEnd(),
};

// The slots are signed so that -1 can be sent: 14 values from -1 to 12 in 4 bits, with -1 as 0 and
// 12 as 13. netInitMessage leaves all four at 0, which is a valid slot, so the sender has to write
// -1 itself where it is meant.
static const NetFieldDesc kNetClientReadyMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetClientReadyMessage, header.id), 0, 127),
    netRanged(kNetSignedRanged, offsetof(NetClientReadyMessage, playerSlots[0]), -1, 12),
    netRanged(kNetSignedRanged, offsetof(NetClientReadyMessage, playerSlots[1]), -1, 12),
    netRanged(kNetSignedRanged, offsetof(NetClientReadyMessage, playerSlots[2]), -1, 12),
    netRanged(kNetSignedRanged, offsetof(NetClientReadyMessage, playerSlots[3]), -1, 12),
    netEnd(),
};

// Same slots and ranges as the ready message, and the same need to set -1 by hand.
static const NetFieldDesc kNetClientLoadedMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetClientLoadedMessage, header.id), 0, 127),
    netRanged(kNetSignedRanged, offsetof(NetClientLoadedMessage, playerSlots[0]), -1, 12),
    netRanged(kNetSignedRanged, offsetof(NetClientLoadedMessage, playerSlots[1]), -1, 12),
    netRanged(kNetSignedRanged, offsetof(NetClientLoadedMessage, playerSlots[2]), -1, 12),
    netRanged(kNetSignedRanged, offsetof(NetClientLoadedMessage, playerSlots[3]), -1, 12),
    netEnd(),
};

// Carries only its id, so the receiver learns that a state was reached but not from whom.
static const NetFieldDesc kNetAllCompleteMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetAllCompleteMessage, header.id), 0, 127),
    netEnd(),
};

// The nested pair is the one part of this record whose starting values come from its own type;
// netInitMessage constructs it after zeroing the record.
static const NetFieldDesc kNetLobbyPlayerInfoMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetLobbyPlayerInfoMessage, header.id), 0, 127),
    netRecord(offsetof(NetLobbyPlayerInfoMessage, pair), kNetShortPairFields),
    netEnd(),
};

// index includes 4 and so takes 3 bits, not 2. The value is a whole float.
static const NetFieldDesc kNetLobbyCountdownMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetLobbyCountdownMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetLobbyCountdownMessage, index), 0, 4),
    netField(kNetFloat, offsetof(NetLobbyCountdownMessage, value)),
    netEnd(),
};

// One bit for each of the 12 slots, listed in slot order since a flag has no count or index on the
// wire. The message takes 19 bits.
static const NetFieldDesc kNetComputerSlotsMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetComputerSlotsMessage, header.id), 0, 127),
    netField(kNetFlag, offsetof(NetComputerSlotsMessage, slotFlags[0])),
    netField(kNetFlag, offsetof(NetComputerSlotsMessage, slotFlags[1])),
    netField(kNetFlag, offsetof(NetComputerSlotsMessage, slotFlags[2])),
    netField(kNetFlag, offsetof(NetComputerSlotsMessage, slotFlags[3])),
    netField(kNetFlag, offsetof(NetComputerSlotsMessage, slotFlags[4])),
    netField(kNetFlag, offsetof(NetComputerSlotsMessage, slotFlags[5])),
    netField(kNetFlag, offsetof(NetComputerSlotsMessage, slotFlags[6])),
    netField(kNetFlag, offsetof(NetComputerSlotsMessage, slotFlags[7])),
    netField(kNetFlag, offsetof(NetComputerSlotsMessage, slotFlags[8])),
    netField(kNetFlag, offsetof(NetComputerSlotsMessage, slotFlags[9])),
    netField(kNetFlag, offsetof(NetComputerSlotsMessage, slotFlags[10])),
    netField(kNetFlag, offsetof(NetComputerSlotsMessage, slotFlags[11])),
    netEnd(),
};

// By far the largest capacity of the lists here: 64 values of 16 bits give up to 26 + 1024 = 1050
// bits. The array in the record must hold 64 elements, because the reader accepts any count up to
// that.
static const NetFieldDesc kNetTeamSelectUpdateMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetTeamSelectUpdateMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetTeamSelectUpdateMessage, kind), 0, 6),
    netList(offsetof(NetTeamSelectUpdateMessage, values), offsetof(NetTeamSelectUpdateMessage, valuesCount), 64, kNetShortValueFields, sizeof(NetShortValue)),
    netEnd(),
};

// The request carries one value where the update has a list. The kinds have the same range in
// both, 0 to 6, and must be extended together.
static const NetFieldDesc kNetTeamSelectRequestMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetTeamSelectRequestMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetTeamSelectRequestMessage, kind), 0, 6),
    netField(kNetShort, offsetof(NetTeamSelectRequestMessage, value)),
    netEnd(),
};

// The kart index is a whole byte and not a 0 to 12 range, because netInitMessage uses 255 for none
// and a range would clamp that to 12.
static const NetFieldDesc kNetKartClaimMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetKartClaimMessage, header.id), 0, 127),
    netField(kNetByte, offsetof(NetKartClaimMessage, kartIndex)),
    netField(kNetUint32, offsetof(NetKartClaimMessage, networkId)),
    netEnd(),
};

// The network id is a raw 32-bit word, so each of its values can be sent.
static const NetFieldDesc kNetNodeFiredMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetNodeFiredMessage, header.id), 0, 127),
    netField(kNetUint32, offsetof(NetNodeFiredMessage, networkId)),
    netEnd(),
};

// The object is named by two 64-bit halves, low one first, which makes 128 of the 144 bits. The
// kart index is a whole byte and so arrives without a clamp.
static const NetFieldDesc kNetGateStateMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetGateStateMessage, header.id), 0, 127),
    netField(kNetFlag, offsetof(NetGateStateMessage, taken)),
    netField(kNetUint64, offsetof(NetGateStateMessage, objectLow)),
    netField(kNetUint64, offsetof(NetGateStateMessage, objectHigh)),
    netField(kNetByte, offsetof(NetGateStateMessage, kartIndex)),
    netEnd(),
};

// Names its object by the same two halves as the gate state message. `due` is a whole float, so
// the time is not rounded to a step.
static const NetFieldDesc kNetMultiAnimRequestMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMultiAnimRequestMessage, header.id), 0, 127),
    netField(kNetFloat, offsetof(NetMultiAnimRequestMessage, due)),
    netField(kNetUint32, offsetof(NetMultiAnimRequestMessage, animationSet)),
    netField(kNetUint64, offsetof(NetMultiAnimRequestMessage, objectLow)),
    netField(kNetUint64, offsetof(NetMultiAnimRequestMessage, objectHigh)),
    netEnd(),
};

// Used by two ids, enable and continue, which both need the race time beside the mover's hash.
static const NetFieldDesc kNetMoverTimeMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMoverTimeMessage, header.id), 0, 127),
    netField(kNetUint32, offsetof(NetMoverTimeMessage, moverHash)),
    netField(kNetFloat, offsetof(NetMoverTimeMessage, raceTime)),
    netEnd(),
};

// Used by three ids, disable, stop and pause, which differ in nothing but the id. A field added
// here goes into all three.
static const NetFieldDesc kNetMoverOrderMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMoverOrderMessage, header.id), 0, 127),
    netField(kNetUint32, offsetof(NetMoverOrderMessage, moverHash)),
    netEnd(),
};

// kartIndex is a raw word, not a 4-bit range, so a received one may be any 32-bit value.
static const NetFieldDesc kNetMoverCollisionMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMoverCollisionMessage, header.id), 0, 127),
    netField(kNetUint32, offsetof(NetMoverCollisionMessage, moverHash)),
    netField(kNetUint32, offsetof(NetMoverCollisionMessage, kartIndex)),
    netEnd(),
};

// progress is a fraction in steps of 0.002: 500 steps in 9 bits, so 0.5 is sent as 250. playerId
// keeps its full 16 bits because 0xFFFF is its starting value. One entry makes 35 bits.
static const NetFieldDesc kNetHoldingPenEntryFields[] = {
    netField(kNetShort, offsetof(NetHoldingPenEntry, playerId)),
    netRanged(kNetUnsignedRanged, offsetof(NetHoldingPenEntry, lap), 0, 32),
    netQuantized(offsetof(NetHoldingPenEntry, progress), 0.0f, 1.0f, 0.002f),
    netRanged(kNetUnsignedRanged, offsetof(NetHoldingPenEntry, position), 0, 12),
    netEnd(),
};

// Computes the offset of element i by hand, so that each element can be a nested record of its
// own: entry 3 starts 3 * sizeof(NetHoldingPenEntry) after the array.
#define QE_HOLDING_PEN_ENTRY(i) \
    netRecord(offsetof(NetHoldingPenRaceStateMessage, entries) + (i) * sizeof(NetHoldingPenEntry), kNetHoldingPenEntryFields)

// All twelve entries are sent each time, without a count, so the message has a fixed size of 59 +
// 12 * 35 = 479 bits. Entries that were not filled keep the player id 0xFFFF from netInitMessage,
// which is how a receiver can tell them. The two score fields need 18 bits because 131072 is
// included.
static const NetFieldDesc kNetHoldingPenRaceStateMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetHoldingPenRaceStateMessage, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetHoldingPenRaceStateMessage, maxLap), 0, 32),
    netRanged(kNetUnsignedRanged, offsetof(NetHoldingPenRaceStateMessage, raceLaps), 0, 32),
    netRanged(kNetUnsignedRanged, offsetof(NetHoldingPenRaceStateMessage, maxScore), 0, 131072),
    netRanged(kNetUnsignedRanged, offsetof(NetHoldingPenRaceStateMessage, scoreLimit), 0, 131072),
    netRanged(kNetUnsignedRanged, offsetof(NetHoldingPenRaceStateMessage, finishedCount), 0, 12),
    QE_HOLDING_PEN_ENTRY(0), QE_HOLDING_PEN_ENTRY(1), QE_HOLDING_PEN_ENTRY(2),  QE_HOLDING_PEN_ENTRY(3),
    QE_HOLDING_PEN_ENTRY(4), QE_HOLDING_PEN_ENTRY(5), QE_HOLDING_PEN_ENTRY(6),  QE_HOLDING_PEN_ENTRY(7),
    QE_HOLDING_PEN_ENTRY(8), QE_HOLDING_PEN_ENTRY(9), QE_HOLDING_PEN_ENTRY(10), QE_HOLDING_PEN_ENTRY(11),
    netEnd(),
};
#undef QE_HOLDING_PEN_ENTRY

// Times run to 86400 in steps of 0.1, which is 864000 steps and 20 bits. The type includes 19, the
// value netInitMessage sets for none, so a new type needs a higher bound and must not take over
// 19. The event makes 95 bits.
static const NetFieldDesc kNetHoldingPenEventFields[] = {
    netQuantized(offsetof(NetHoldingPenEvent, time), 0.0f, 86400.0f, 0.1f),
    netRanged(kNetUnsignedRanged, offsetof(NetHoldingPenEvent, type), 0, 19),
    netField(kNetShort, offsetof(NetHoldingPenEvent, actorId)),
    netField(kNetShort, offsetof(NetHoldingPenEvent, otherId)),
    netRanged(kNetUnsignedRanged, offsetof(NetHoldingPenEvent, slot), 0, 12),
    netField(kNetUint32, offsetof(NetHoldingPenEvent, kind)),
    netRanged(kNetUnsignedRanged, offsetof(NetHoldingPenEvent, characterFlag), 0, 2),
    netEnd(),
};

// The event behind the id, 102 bits. The record must keep the event directly after the header, as
// netInitMessage relies on it.
static const NetFieldDesc kNetHoldingPenEventMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetHoldingPenEventMessage, header.id), 0, 127),
    netRecord(offsetof(NetHoldingPenEventMessage, event), kNetHoldingPenEventFields),
    netEnd(),
};

// Adds a name of up to 31 characters: 8 bits of length and 8 for each character, so a name of 5
// brings 102 bits to 150. A received length of 32 or more rejects the message.
static const NetFieldDesc kNetHoldingPenCornerEventMessageFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetHoldingPenCornerEventMessage, header.id), 0, 127),
    netRecord(offsetof(NetHoldingPenCornerEventMessage, event), kNetHoldingPenEventFields),
    netText(offsetof(NetHoldingPenCornerEventMessage, name), 32),
    netEnd(),
};

// One row for each message id, giving the size of its record and its field table. Row order does
// not matter to the lookup by id, but netMessageLayoutAt returns rows in this order. Each record
// must stay within kNetMaxRecord, because netReadMessage builds it in a scratch buffer of that
// size. An id must be below 128 and appear once; a second row with the same id would replace the
// first in the lookup.
static const NetMessageLayout kLayouts[] = {
    {uint32_t(KartMessage::State), 2, 0, sizeof(NetKartStateMessage), kNetKartStateMessageFields},
    {uint32_t(KartMessage::Pose), 2, 0, sizeof(NetKartPoseMessage), kNetKartPoseMessageFields},
    {uint32_t(KartMessage::OutOfFuel), 2, 0, sizeof(NetKartOutOfFuelMessage), kNetKartOutOfFuelMessageFields},
    {uint32_t(KartMessage::DamageState), 2, 0, sizeof(NetKartDamageStateMessage), kNetKartDamageStateMessageFields},
    {uint32_t(KartMessage::Boost), 2, 0, sizeof(NetKartBoostMessage), kNetKartBoostMessageFields},
    {uint32_t(KartMessage::Action), 2, 0, sizeof(NetKartActionMessage), kNetKartActionMessageFields},
    {uint32_t(KartMessage::Placement), 14, 0, sizeof(NetKartPlacementMessage), kNetKartPlacementMessageFields},
    {uint32_t(KartMessage::Idle), 14, 0, sizeof(NetKartIdleMessage), kNetKartIdleMessageFields},
    {uint32_t(KartProgressMessage::Progress), 3, 0, sizeof(NetKartProgressMessage), kNetKartProgressMessageFields},
    {uint32_t(KartProgressMessage::Positions), 3, 0, sizeof(NetKartPositionsMessage), kNetKartPositionsMessageFields},
    {uint32_t(KartProgressMessage::Lapped), 3, 0, sizeof(NetKartLappedMessage), kNetKartLappedMessageFields},
    {uint32_t(KartProgressMessage::Overtake), 3, 0, sizeof(NetKartOvertakeMessage), kNetKartOvertakeMessageFields},
    {uint32_t(RaceRuleMessage::EliminationsBegin), 1, 0, sizeof(NetEliminationsBeginMessage), kNetEliminationsBeginMessageFields},
    {uint32_t(RaceRuleMessage::EliminateKart), 1, 0, sizeof(NetEliminateKartMessage), kNetEliminateKartMessageFields},
    {uint32_t(TrophyMessage::State), 5, 0, sizeof(NetTrophyStateMessage), kNetTrophyStateMessageFields},
    {uint32_t(TrophyMessage::Rearm), 5, 0, sizeof(NetTrophyRearmMessage), kNetTrophyRearmMessageFields},
    {uint32_t(TrophyMessage::Drop), 5, 0, sizeof(NetTrophyDropMessage), kNetTrophyDropMessageFields},
    {uint32_t(TrophyMessage::TouchRequest), 5, 0, sizeof(NetTrophyTouchRequestMessage), kNetTrophyTouchRequestMessageFields},
    {uint32_t(TrophyMessage::TrophiesDropped), 5, 0, sizeof(NetTrophiesDroppedMessage), kNetTrophiesDroppedMessageFields},
    {uint32_t(RaceRuleMessage::CornerCompleted), 6, 0, sizeof(NetCornerCompletedMessage), kNetCornerCompletedMessageFields},
    {uint32_t(RaceRuleMessage::CornerOwnerChanged), 6, 0, sizeof(NetCornerOwnerChangedMessage), kNetCornerOwnerChangedMessageFields},
    {uint32_t(RaceRuleMessage::SetNemesis), 7, 0, sizeof(NetSetNemesisMessage), kNetSetNemesisMessageFields},
    {uint32_t(WorldObjectMessage::Spawn), 8, 0, sizeof(NetObjectSpawnMessage), kNetObjectSpawnMessageFields},
    {uint32_t(WorldObjectMessage::SpawnGrouped), 8, 0, sizeof(NetObjectSpawnGroupedMessage), kNetObjectSpawnGroupedMessageFields},
    {uint32_t(WorldObjectMessage::SpawnWithArgs), 8, 0, sizeof(NetObjectSpawnWithArgsMessage), kNetObjectSpawnWithArgsMessageFields},
    {uint32_t(WorldObjectMessage::Kill), 8, 0, sizeof(NetObjectKillMessage), kNetObjectKillMessageFields},
    {uint32_t(WorldObjectMessage::TeamPickupState), 8, 0, sizeof(NetTeamPickupStateMessage), kNetTeamPickupStateMessageFields},
    {uint32_t(WorldObjectMessage::PickupKartCollision), 8, 0, sizeof(NetPickupKartCollisionMessage), kNetPickupKartCollisionMessageFields},
    {uint32_t(WorldObjectMessage::PickupKartLeft), 8, 0, sizeof(NetPickupKartLeftMessage), kNetPickupKartLeftMessageFields},
    {uint32_t(WorldObjectMessage::PitLaneRepair), 8, 0, sizeof(NetPitLaneRepairMessage), kNetPitLaneRepairMessageFields},
    {uint32_t(WorldObjectMessage::HatKartCollision), 8, 0, sizeof(NetHatKartCollisionMessage), kNetHatKartCollisionMessageFields},
    {uint32_t(WorldObjectMessage::HatEvent), 8, 0, sizeof(NetHatEventMessage), kNetHatEventMessageFields},
    {uint32_t(WorldObjectMessage::HatDrop), 8, 0, sizeof(NetHatDropMessage), kNetHatDropMessageFields},
    {uint32_t(WorldObjectMessage::HatRespawn), 8, 0, sizeof(NetHatRespawnMessage), kNetHatRespawnMessageFields},
    {uint32_t(WorldObjectMessage::GateKartCollisionRequest), 8, 0, sizeof(NetGateKartCollisionRequestMessage), kNetGateKartCollisionRequestMessageFields},
    {uint32_t(WorldObjectMessage::GateKartCollision), 8, 0, sizeof(NetGateKartCollisionMessage), kNetGateKartCollisionMessageFields},
    {uint32_t(WorldObjectMessage::GateChainLapse), 8, 0, sizeof(NetGateChainLapseMessage), kNetGateChainLapseMessageFields},
    {uint32_t(WorldObjectMessage::GateStar), 8, 0, sizeof(NetGateStarMessage), kNetGateStarMessageFields},
    {uint32_t(WorldObjectMessage::ScaredyCatHit), 8, 0, sizeof(NetScaredyCatHitMessage), kNetScaredyCatHitMessageFields},
    {uint32_t(PlayerMessage::DriverSelectRequest), 9, 0, sizeof(NetDriverSelectRequestMessage), kNetDriverSelectRequestMessageFields},
    {uint32_t(PlayerMessage::DriverSelectResult), 9, 1, sizeof(NetDriverSelectResultMessage), kNetDriverSelectResultMessageFields},
    {uint32_t(PlayerMessage::DriverSelectFinishRequest), 9, 0, sizeof(NetDriverSelectFinishRequestMessage), kNetDriverSelectFinishRequestMessageFields},
    {uint32_t(PlayerMessage::DriverSelectFinished), 9, 0, sizeof(NetDriverSelectFinishedMessage), kNetDriverSelectFinishedMessageFields},
    {uint32_t(RaceMessage::PlayerFinished), 10, 0, sizeof(NetPlayerFinishedMessage), kNetPlayerFinishedMessageFields},
    {uint32_t(RaceMessage::AddScore), 10, 0, sizeof(NetAddScoreMessage), kNetAddScoreMessageFields},
    {uint32_t(RaceMessage::ScoreTable), 10, 0, sizeof(NetScoreTableMessage), kNetScoreTableMessageFields},
    {uint32_t(PlayerMessage::Idle), 9, 0, sizeof(NetPlayerIdleMessage), kNetPlayerIdleMessageFields},
    {uint32_t(TrackObjectMessage::MoverEnable), 11, 1, sizeof(NetMoverTimeMessage), kNetMoverTimeMessageFields},
    {uint32_t(TrackObjectMessage::MoverDisable), 11, 1, sizeof(NetMoverOrderMessage), kNetMoverOrderMessageFields},
    {uint32_t(TrackObjectMessage::MoverStop), 11, 1, sizeof(NetMoverOrderMessage), kNetMoverOrderMessageFields},
    {uint32_t(TrackObjectMessage::MoverPause), 11, 1, sizeof(NetMoverOrderMessage), kNetMoverOrderMessageFields},
    {uint32_t(TrackObjectMessage::MoverContinue), 11, 1, sizeof(NetMoverTimeMessage), kNetMoverTimeMessageFields},
    {uint32_t(TrackObjectMessage::MoverCollision), 11, 0, sizeof(NetMoverCollisionMessage), kNetMoverCollisionMessageFields},
    {uint32_t(VisualScriptMessage::KartClaim), 13, 0, sizeof(NetKartClaimMessage), kNetKartClaimMessageFields},
    {uint32_t(VisualScriptMessage::GateState), 13, 0, sizeof(NetGateStateMessage), kNetGateStateMessageFields},
    {uint32_t(VisualScriptMessage::MultiAnimRequest), 13, 0, sizeof(NetMultiAnimRequestMessage), kNetMultiAnimRequestMessageFields},
    {uint32_t(VisualScriptMessage::NodeFired), 13, 1, sizeof(NetNodeFiredMessage), kNetNodeFiredMessageFields},
    {uint32_t(RaceFlowMessage::BeginEvent), 1, 0, sizeof(NetBeginEventMessage), kNetBeginEventMessageFields},
    {uint32_t(RaceFlowMessage::StartRace), 1, 0, sizeof(NetStartRaceMessage), kNetStartRaceMessageFields},
    {uint32_t(RaceFlowMessage::ForceFinish), 1, 0, sizeof(NetForceFinishMessage), kNetForceFinishMessageFields},
    {uint32_t(RaceFlowMessage::QuitRace), 1, 0, sizeof(NetQuitRaceMessage), kNetQuitRaceMessageFields},
    {uint32_t(RaceMessage::RaceValues), 1, 0, sizeof(NetRaceValuesMessage), kNetRaceValuesMessageFields},
    {uint32_t(RaceFlowMessage::RestartRace), 1, 0, sizeof(NetRestartRaceMessage), kNetRestartRaceMessageFields},
    {uint32_t(RaceFlowMessage::RestartRequest), 1, 0, sizeof(NetRestartRequestMessage), kNetRestartRequestMessageFields},
    {uint32_t(ClientSyncMessage::Ready), 12, 0, sizeof(NetClientReadyMessage), kNetClientReadyMessageFields},
    {uint32_t(ClientSyncMessage::Loaded), 12, 0, sizeof(NetClientLoadedMessage), kNetClientLoadedMessageFields},
    {uint32_t(ClientSyncMessage::AllComplete), 12, 0, sizeof(NetAllCompleteMessage), kNetAllCompleteMessageFields},
    {uint32_t(LobbyMessage::PlayerInfo), 15, 0, sizeof(NetLobbyPlayerInfoMessage), kNetLobbyPlayerInfoMessageFields},
    {uint32_t(LobbyMessage::Countdown), 15, 0, sizeof(NetLobbyCountdownMessage), kNetLobbyCountdownMessageFields},
    {uint32_t(LobbyMessage::ComputerSlots), 15, 0, sizeof(NetComputerSlotsMessage), kNetComputerSlotsMessageFields},
    {uint32_t(LobbyMessage::TeamSelectUpdate), 15, 0, sizeof(NetTeamSelectUpdateMessage), kNetTeamSelectUpdateMessageFields},
    {uint32_t(LobbyMessage::TeamSelectRequest), 15, 0, sizeof(NetTeamSelectRequestMessage), kNetTeamSelectRequestMessageFields},
    {uint32_t(HoldingPenMessage::RaceState), 16, 0, sizeof(NetHoldingPenRaceStateMessage), kNetHoldingPenRaceStateMessageFields},
    {uint32_t(HoldingPenMessage::Event), 16, 0, sizeof(NetHoldingPenEventMessage), kNetHoldingPenEventMessageFields},
    {uint32_t(HoldingPenMessage::CornerEvent), 16, 0, sizeof(NetHoldingPenCornerEventMessage), kNetHoldingPenCornerEventMessageFields},
};

// Turns a timed pose into a motion state. The pose has no velocity and no state, so both stay 0.
NetMotionState netMotionFromPose(const NetTimedPose& pose)
{
    NetMotionState state = {};
    state.time = pose.time;
    // The length is that of the target array, so the pose's array has to be at least as long; the
    // same holds for the rotation.
    std::memcpy(state.position, pose.position, sizeof(state.position));
    std::memcpy(state.rotation, pose.rotation, sizeof(state.rotation));
    state.flag = pose.flag;
    return state;
}

static constexpr uint32_t kOwnLayoutCount = sizeof(kLayouts) / sizeof(kLayouts[0]);

namespace {

// Every send and receive looks its id up twice; a table by id keeps that off the message's cost.
struct LayoutsById {
    // One slot for each value of the 7-bit id; a slot without a layout stays null.
    const NetMessageLayout* byId[128] = {};
    LayoutsById()
    {
        uint32_t count = 0;
        // Power-up rows go in first and the rows of kLayouts second, so if both had the same id,
        // the one from kLayouts would win. The ids index the array directly and must therefore be
        // below 128.
        const NetMessageLayout* powerups = netPowerupLayouts(&count);
        for (uint32_t i = 0; i < count; ++i)
            byId[powerups[i].id] = &powerups[i];
        for (const NetMessageLayout& layout : kLayouts)
            byId[layout.id] = &layout;
    }
};

} // namespace

// The power-up group's layouts follow the table's own.
const NetMessageLayout* netMessageLayout(uint32_t id)
{
    // Built on the first call and shared by later ones; C++ runs the construction once even when
    // several threads arrive together.
    static const LayoutsById table;
    return id < 128 ? table.byId[id] : nullptr;
}

uint32_t netMessageLayoutCount()
{
    // The call is made for the count alone; the returned rows are not needed here.
    uint32_t count = 0;
    netPowerupLayouts(&count);
    return kOwnLayoutCount + count;
}

const NetMessageLayout* netMessageLayoutAt(uint32_t index)
{
    // Indexes first cover kLayouts and then the power-up rows. For any index below
    // netMessageLayoutCount the result is not null, and from there on it is null, so a loop over
    // the count visits each row once.
    if (index < kOwnLayoutCount)
        return &kLayouts[index];
    uint32_t count = 0;
    const NetMessageLayout* powerups = netPowerupLayouts(&count);
    return index - kOwnLayoutCount < count ? &powerups[index - kOwnLayoutCount] : nullptr;
}

// Prepares a record of at least layout.size bytes: zeroes it, fills the header from the layout and
// then sets starting values where 0 would already mean something. Whatever the record held before
// is lost.
void netInitMessage(void* record, const NetMessageLayout& layout)
{
    // Fields set in place on the zeroed record: a header copied whole would bring its padding's
    // stale stack bytes into records that are compared and sent whole.
    std::memset(record, 0, layout.size);
    // Relies on each record beginning with its NetGameMessage header.
    NetGameMessage* header = static_cast<NetGameMessage*>(record);
    header->category = layout.category;
    header->id = layout.id;
    header->sendOption = layout.sendOption;
    // Constructs the pair in place so that it has the starting values of its own type.
    if (layout.id == uint32_t(LobbyMessage::PlayerInfo))
        new (&static_cast<NetLobbyPlayerInfoMessage*>(record)->pair) NetShortPair();
    // Index 0 would name a real kart, so a claim nobody has filled in must not stay 0.
    if (layout.id == uint32_t(VisualScriptMessage::KartClaim))
        static_cast<NetKartClaimMessage*>(record)->kartIndex = 255; // none
    // 12 is the top of the range these entries have in the field table, so the value survives the
    // trip.
    if (layout.id == uint32_t(RaceMessage::ScoreTable))
        for (uint32_t& player : static_cast<NetScoreTableMessage*>(record)->players)
            player = 12; // none
    if (layout.id == uint32_t(HoldingPenMessage::RaceState))
        for (NetHoldingPenEntry& entry : static_cast<NetHoldingPenRaceStateMessage*>(record)->entries)
            entry.playerId = 0xFFFF;
    if (layout.id == uint32_t(HoldingPenMessage::Event) || layout.id == uint32_t(HoldingPenMessage::CornerEvent)) {
        // Both records start with the same event after the header.
        NetHoldingPenEvent& event = static_cast<NetHoldingPenEventMessage*>(record)->event;
        // Type 0 is in the valid range as well, so a zeroed event would look like a real one.
        event.type = 19; // none
        event.actorId = 0xFFFF;
        event.otherId = 0xFFFF;
    }
}

// Returns a record from the given pool that is ready to be filled, or null when the id has no
// layout or the pool gives no memory. The record remains the pool's memory; nothing here frees it.
NetGameMessage* netCreateMessage(qevo::QeIAllocPool& pool, uint32_t id)
{
    const NetMessageLayout* layout = netMessageLayout(id);
    void* record = layout != nullptr ? pool.allocate(layout->size, 8) : nullptr;
    if (record == nullptr)
        return nullptr;
    netInitMessage(record, *layout);
    return static_cast<NetGameMessage*>(record);
}

// `message` must be the header of a complete record of its id, since the table reads fields far
// behind the header. The id in the header picks the table and is also written as its first field.
qevo::QEerrno netWriteMessage(qevo::QeBitStream& stream, const NetGameMessage& message)
{
    const NetMessageLayout* layout = netMessageLayout(message.id);
    if (layout == nullptr)
        return qevo::QE_EINVAL;
    return netWriteFields(stream, layout->fields, &message);
}

// Reads one message with its id. On failure neither `record` nor `*outId` is changed, but the
// stream has already moved past the id when the later steps fail.
qevo::QEerrno netReadMessage(qevo::QeBitStream& stream, void* record, uint32_t recordSize, uint32_t* outId)
{
    uint32_t id = 0;
    if (!stream.readRangedInt(&id, 0, 127) || stream.hasError())
        return qevo::QE_EIO;
    const NetMessageLayout* layout = netMessageLayout(id);
    // The id was readable but no layout has it; this error is separate from QE_EIO so that callers
    // can tell an unknown message from a damaged one.
    if (layout == nullptr)
        return qevo::QE_EFTYPE;
    if (recordSize < layout->size)
        return qevo::QE_EINVAL;
    // The id is the table's first field and has been read.
    uint8_t scratch[kNetMaxRecord];
    // Sets the starting values and the header. This is where the header's id comes from, since the
    // table's id entry is skipped below.
    netInitMessage(scratch, *layout);
    const qevo::QEerrno err = netReadFields(stream, layout->fields + 1, scratch, layout->size);
    if (err != qevo::QE_OK)
        return err;
    // Copies only after the whole message was read, and only the bytes of this layout; a larger
    // `record` keeps the rest of its bytes.
    std::memcpy(record, scratch, layout->size);
    *outId = id;
    return qevo::QE_OK;
}

// Reads one message from a plain buffer and accepts it only when its id lies from firstId to
// lastId, both included. `scratch` must have kNetMaxRecord bytes, as that is the size passed on.
qevo::QEerrno netReadMessageBits(const uint8_t* data, uint32_t bits, uint32_t firstId, uint32_t lastId,
                                 void* scratch, uint32_t* outId)
{
    qevo::QeBitStream stream;
    stream.attachBits(data, bits);
    uint32_t id = 0;
    const qevo::QEerrno err = netReadMessage(stream, scratch, kNetMaxRecord, &id);
    if (err != qevo::QE_OK)
        return err;
    // Tested after the read, so a message with another id has already been stored in `scratch`;
    // callers must ignore it on this error.
    if (id < firstId || id > lastId)
        return qevo::QE_EFTYPE;
    *outId = id;
    return qevo::QE_OK;
}

// Decodes a buffer that must hold the one expected message.
qevo::QEerrno netDecodeMessage(const uint8_t* data, uint32_t bits, uint32_t expectedId, void* record,
                               uint32_t recordSize)
{
    // A null buffer is refused when it is said to have bits; null with 0 bits goes on to the read.
    if (data == nullptr && bits != 0)
        return qevo::QE_EIO;
    alignas(8) uint8_t scratch[kNetMaxRecord];
    uint32_t id = 0;
    // The same id at both ends makes the range a test for equality.
    const qevo::QEerrno err = netReadMessageBits(data, bits, expectedId, expectedId, scratch, &id);
    // Keeps QE_EFTYPE, so the caller can see that another message arrived, and reports the other
    // errors as QE_EIO.
    if (err != qevo::QE_OK)
        return err == qevo::QE_EFTYPE ? err : qevo::QE_EIO;
    std::memcpy(record, scratch, recordSize < sizeof(scratch) ? recordSize : sizeof(scratch));
    return qevo::QE_OK;
}

// Decodes a message from a group of ids and lets the caller's `valid` judge its contents before
// anything is handed out. `valid` is called without a null test and must be given. Until it
// accepts the message, `record` and `*outId` stay as they were.
qevo::QEerrno netDecodeCheckedMessage(const uint8_t* data, uint32_t bits, uint32_t firstId, uint32_t lastId,
                                      bool (*valid)(const NetGameMessage&), void* record, uint32_t recordSize,
                                      uint32_t* outId)
{
    if (data == nullptr || record == nullptr || recordSize > kNetMaxRecord)
        return qevo::QE_EINVAL;
    alignas(8) uint8_t scratch[kNetMaxRecord];
    uint32_t id = 0;
    const qevo::QEerrno err = netReadMessageBits(data, bits, firstId, lastId, scratch, &id);
    if (err != qevo::QE_OK)
        return err;
    // Not null here: the read above succeeded, so the id has a layout.
    const NetMessageLayout* layout = netMessageLayout(id);
    // The ids of a group can have records of different sizes, so whether `record` is large enough
    // is known only after the id was read.
    if (layout->size > recordSize)
        return qevo::QE_EINVAL;
    // The field tables limit single values; rules that join several fields are left to this call.
    // It sees the whole record behind the header, still in the scratch buffer.
    if (!valid(*reinterpret_cast<const NetGameMessage*>(scratch)))
        return qevo::QE_EIO;
    // Copies just this layout's size, so a caller with one buffer for the whole group must go by
    // the id to know which bytes are new.
    std::memcpy(record, scratch, layout->size);
    *outId = id;
    return qevo::QE_OK;
}

} // namespace network
