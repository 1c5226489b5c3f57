// The field tables of the network game messages and their records. Offsets come from our own
// records; the order and encodings are the wire format.
#include "gameplay/network/NetGameMessages.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeBitStream.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace network {

static constexpr NetFieldDesc netRanged(NetFieldKind kind, size_t offset, int32_t min, int32_t max)
{
    return {uint8_t(kind), uint32_t(offset), min, max, 0.0f, 0.0f, 0.0f, nullptr, 0};
}

static constexpr NetFieldDesc netQuantized(size_t offset, float min, float max, float step)
{
    return {kNetQuantized, uint32_t(offset), 0, 0, min, max, step, nullptr, 0};
}

static constexpr NetFieldDesc netField(NetFieldKind kind, size_t offset)
{
    return {uint8_t(kind), uint32_t(offset), 0, 0, 0.0f, 0.0f, 0.0f, nullptr, 0};
}

static constexpr NetFieldDesc netRecord(size_t offset, const NetFieldDesc* fields)
{
    return {kNetRecord, uint32_t(offset), 0, 0, 0.0f, 0.0f, 0.0f, fields, 0};
}

static constexpr NetFieldDesc netList(size_t offset, size_t countOffset, int32_t capacity, const NetFieldDesc* fields,
                                      size_t elementSize)
{
    return {kNetList, uint32_t(offset), int32_t(countOffset), capacity, 0.0f, 0.0f, 0.0f, fields, uint32_t(elementSize)};
}

static constexpr NetFieldDesc netEnd()
{
    return {kNetEnd, 0, 0, 0, 0.0f, 0.0f, 0.0f, nullptr, 0};
}

const NetFieldDesc kNetTimedPoseFields[] = {
    netQuantized(offsetof(NetTimedPose, time), 0.0f, 16560.0f, 0.001f),
    netQuantized(offsetof(NetTimedPose, position[0]), -5000.0f, 5000.0f, 0.01f),
    netQuantized(offsetof(NetTimedPose, position[1]), -500.0f, 500.0f, 0.01f),
    netQuantized(offsetof(NetTimedPose, position[2]), -5000.0f, 5000.0f, 0.01f),
    netField(kNetRotation, offsetof(NetTimedPose, rotation)),
    netField(kNetFlag, offsetof(NetTimedPose, flag)),
    netEnd(),
};

const NetFieldDesc kNetPoseFields[] = {
    netQuantized(offsetof(NetPose, position[0]), -5000.0f, 5000.0f, 0.01f),
    netQuantized(offsetof(NetPose, position[1]), -500.0f, 500.0f, 0.01f),
    netQuantized(offsetof(NetPose, position[2]), -5000.0f, 5000.0f, 0.01f),
    netField(kNetRotation, offsetof(NetPose, rotation)),
    netEnd(),
};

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

const NetFieldDesc kNetFlagBlockFields[] = {
    netField(kNetFlag, offsetof(NetFlagBlock, flags[0])),
    netField(kNetFlag, offsetof(NetFlagBlock, flags[1])),
    netField(kNetFlag, offsetof(NetFlagBlock, flags[2])),
    netField(kNetFlag, offsetof(NetFlagBlock, flags[3])),
    netRanged(kNetUnsignedRanged, offsetof(NetFlagBlock, state), 0, 3),
    netEnd(),
};

const NetFieldDesc kNetValueBlockFields[] = {
    netField(kNetUint32, offsetof(NetValueBlock, first)),
    netField(kNetUint32, offsetof(NetValueBlock, second)),
    netField(kNetFloat, offsetof(NetValueBlock, values[0])),
    netField(kNetFloat, offsetof(NetValueBlock, values[1])),
    netField(kNetFloat, offsetof(NetValueBlock, values[2])),
    netField(kNetFlag, offsetof(NetValueBlock, flagA)),
    netField(kNetFlag, offsetof(NetValueBlock, flagB)),
    netField(kNetUint32, offsetof(NetValueBlock, last)),
    netEnd(),
};

const NetFieldDesc kNetSlotEntryFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetSlotEntry, slot), 0, 12),
    netEnd(),
};

const NetFieldDesc kNetShortPairFields[] = {
    netField(kNetShort, offsetof(NetShortPair, value)),
    netField(kNetByte, offsetof(NetShortPair, small)),
    netEnd(),
};

static const NetFieldDesc kNetListValueFields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetListValue, value), 0, 65536),
    netEnd(),
};

static const NetFieldDesc kNetShortValueFields[] = {
    netField(kNetShort, offsetof(NetShortValue, value)),
    netEnd(),
};

static const NetFieldDesc kNetMessage6Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage6, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage6, kartIndex), 0, 12),
    netRecord(offsetof(NetMessage6, state), kNetTimedPoseFields),
    netRecord(offsetof(NetMessage6, control), kNetFlagBlockFields),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage6, identity), 0, 4),
    netEnd(),
};

static const NetFieldDesc kNetMessage8Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage8, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage8, kartIndex), 0, 12),
    netRecord(offsetof(NetMessage8, state), kNetTimedPoseFields),
    netEnd(),
};

static const NetFieldDesc kNetMessage10Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage10, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage10, field16), 0, 12),
    netEnd(),
};

static const NetFieldDesc kNetMessage11Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage11, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage11, field16), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage11, field20), 0, 3),
    netEnd(),
};

static const NetFieldDesc kNetMessage12Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage12, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage12, field16), 0, 12),
    netField(kNetUint32, offsetof(NetMessage12, field20)),
    netEnd(),
};

static const NetFieldDesc kNetMessage13Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage13, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage13, field16), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage13, field20), 0, 3),
    netEnd(),
};

static const NetFieldDesc kNetMessage14Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage14, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage14, index), 0, 12),
    netField(kNetThreeFloats, offsetof(NetMessage14, position)),
    netField(kNetRotation, offsetof(NetMessage14, rotation)),
    netEnd(),
};

static const NetFieldDesc kNetMessage15Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage15, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage15, index), 0, 12),
    netField(kNetFlag, offsetof(NetMessage15, flag)),
    netEnd(),
};

static const NetFieldDesc kNetMessage16Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage16, header.id), 0, 127),
    netField(kNetFloat, offsetof(NetMessage16, raceTime)),
    netField(kNetUint32, offsetof(NetMessage16, kartIndex)),
    netField(kNetUint32, offsetof(NetMessage16, lap)),
    netField(kNetByte, offsetof(NetMessage16, lapReversed)),
    netField(kNetFloat, offsetof(NetMessage16, lapDistance)),
    netField(kNetUint32, offsetof(NetMessage16, knot)),
    netEnd(),
};

static const NetFieldDesc kNetKartPositionEntryFields[] = {
    netField(kNetUint32, offsetof(NetKartPositionEntry, lap)),
    netField(kNetByte, offsetof(NetKartPositionEntry, lapReversed)),
    netField(kNetFloat, offsetof(NetKartPositionEntry, lapDistance)),
    netField(kNetUint32, offsetof(NetKartPositionEntry, position)),
    netField(kNetUint32, offsetof(NetKartPositionEntry, knot)),
    netEnd(),
};

static const NetFieldDesc kNetMessage17Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage17, header.id), 0, 127),
    netField(kNetFloat, offsetof(NetMessage17, raceTime)),
    netList(offsetof(NetMessage17, entries), offsetof(NetMessage17, entriesCount), 12, kNetKartPositionEntryFields,
            sizeof(NetKartPositionEntry)),
    netEnd(),
};

static const NetFieldDesc kNetMessage18Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage18, header.id), 0, 127),
    netField(kNetUint32, offsetof(NetMessage18, kartA)),
    netField(kNetUint32, offsetof(NetMessage18, kartB)),
    netEnd(),
};

static const NetFieldDesc kNetMessage19Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage19, header.id), 0, 127),
    netField(kNetUint32, offsetof(NetMessage19, kartA)),
    netField(kNetUint32, offsetof(NetMessage19, kartB)),
    netEnd(),
};

static const NetFieldDesc kNetMessage40Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage40, header.id), 0, 127),
    netQuantized(offsetof(NetMessage40, field16), 0.0f, 16560.0f, 0.001f),
    netEnd(),
};

static const NetFieldDesc kNetMessage41Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage41, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage41, field16), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage41, field20), 0, 12),
    netEnd(),
};

static const NetFieldDesc kNetMessage42Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage42, header.id), 0, 127),
    netQuantized(offsetof(NetMessage42, timeStamp), 0.0f, 16560.0f, 0.001f),
    netField(kNetFlag, offsetof(NetMessage42, flag)),
    netList(offsetof(NetMessage42, perPlayer), offsetof(NetMessage42, perPlayerCount), 12, kNetListValueFields, sizeof(NetListValue)),
    netEnd(),
};

static const NetFieldDesc kNetMessage43Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage43, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage43, objectId), 0, 65535),
    netEnd(),
};

static const NetFieldDesc kNetMessage44Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage44, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage44, objectId), 0, 65535),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage44, kartIndex), 0, 12),
    netEnd(),
};

static const NetFieldDesc kNetMessage45Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage45, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage45, kartIndex), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage45, objectId), 0, 65535),
    netEnd(),
};

static const NetFieldDesc kNetMessage46Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage46, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage46, field16), 0, 13),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage46, field20), 0, 13),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage46, field24), 0, 65536),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage46, field28), 0, 128),
    netEnd(),
};

static const NetFieldDesc kNetMessage47Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage47, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage47, field16), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage47, field20), 0, 256),
    netQuantized(offsetof(NetMessage47, field24), 0.0f, 3600.0f, 0.001f),
    netEnd(),
};

static const NetFieldDesc kNetMessage48Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage48, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage48, field16), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage48, field20), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage48, field24), 0, 256),
    netQuantized(offsetof(NetMessage48, field28), 0.0f, 3600.0f, 0.001f),
    netEnd(),
};

static const NetFieldDesc kNetMessage49Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage49, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage49, field16), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage49, field20), 0, 12),
    netField(kNetFlag, offsetof(NetMessage49, field24)),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage49, field28), 0, 5),
    netEnd(),
};

static const NetFieldDesc kNetMessage50Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage50, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage50, field16), 0, 23),
    netRecord(offsetof(NetMessage50, pose), kNetPoseFields),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage50, field64), 0, 65535),
    netEnd(),
};

static const NetFieldDesc kNetMessage51Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage51, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage51, field16), 0, 23),
    netRecord(offsetof(NetMessage51, pose), kNetPoseFields),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage51, field64), 0, 3),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage51, field68), 0, 65535),
    netEnd(),
};

static const NetFieldDesc kNetMessage52Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage52, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage52, field16), 0, 23),
    netRecord(offsetof(NetMessage52, pose), kNetPoseFields),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage52, field68), 0, 65535),
    netField(kNetTwoWords, offsetof(NetMessage52, field72)),
    netEnd(),
};

static const NetFieldDesc kNetMessage53Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage53, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage53, spawnerKind), 0, 23),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage53, objectId), 0, 65535),
    netEnd(),
};

static const NetFieldDesc kNetMessage54Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage54, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage54, field16), 0, 65535),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage54, field20), 0, 6),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage54, field24), 0, 12),
    netEnd(),
};

static const NetFieldDesc kNetMessage55Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage55, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage55, field16), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage55, field20), 0, 23),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage55, field24), 0, 65535),
    netEnd(),
};

static const NetFieldDesc kNetMessage56Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage56, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage56, field16), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage56, field20), 0, 23),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage56, field24), 0, 65535),
    netEnd(),
};

static const NetFieldDesc kNetMessage57Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage57, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage57, field16), 0, 12),
    netEnd(),
};

static const NetFieldDesc kNetMessage58Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage58, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage58, field16), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage58, field20), 0, 65535),
    netEnd(),
};

static const NetFieldDesc kNetMessage59Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage59, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage59, field16), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage59, field20), 0, 65535),
    netField(kNetFlag, offsetof(NetMessage59, field24)),
    netEnd(),
};

static const NetFieldDesc kNetMessage60Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage60, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage60, field16), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage60, field20), 0, 13),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage60, field24), 0, 65535),
    netField(kNetThreeFloats, offsetof(NetMessage60, position)),
    netField(kNetRotation, offsetof(NetMessage60, rotation)),
    netEnd(),
};

static const NetFieldDesc kNetMessage61Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage61, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage61, objectId), 0, 65535),
    netEnd(),
};

static const NetFieldDesc kNetMessage62Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage62, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage62, field16), 0, 12),
    netField(kNetUint32, offsetof(NetMessage62, field20)),
    netField(kNetUint32, offsetof(NetMessage62, field24)),
    netEnd(),
};

static const NetFieldDesc kNetMessage63Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage63, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage63, field16), 0, 12),
    netField(kNetUint32, offsetof(NetMessage63, field20)),
    netField(kNetUint32, offsetof(NetMessage63, field24)),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage63, field28), 0, 10),
    netField(kNetUint32, offsetof(NetMessage63, field32)),
    netField(kNetUint32, offsetof(NetMessage63, field36)),
    netField(kNetFlag, offsetof(NetMessage63, field40)),
    netField(kNetFlag, offsetof(NetMessage63, field41)),
    netQuantized(offsetof(NetMessage63, field44), 0.0f, 16560.0f, 0.01f),
    netEnd(),
};

static const NetFieldDesc kNetMessage64Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage64, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage64, field16), 0, 12),
    netEnd(),
};

static const NetFieldDesc kNetMessage65Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage65, header.id), 0, 127),
    netField(kNetUint32, offsetof(NetMessage65, objectId)),
    netField(kNetUint32, offsetof(NetMessage65, spawnerKind)),
    netEnd(),
};

static const NetFieldDesc kNetMessage66Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage66, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage66, field16), 0, 12),
    netEnd(),
};

static const NetFieldDesc kNetMessage67Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage67, header.id), 0, 127),
    netField(kNetShort, offsetof(NetMessage67, field16)),
    netField(kNetShort, offsetof(NetMessage67, field18)),
    netEnd(),
};

static const NetFieldDesc kNetMessage68Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage68, header.id), 0, 127),
    netField(kNetShort, offsetof(NetMessage68, field16)),
    netField(kNetShort, offsetof(NetMessage68, field18)),
    netField(kNetFlag, offsetof(NetMessage68, field20)),
    netEnd(),
};

static const NetFieldDesc kNetMessage69Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage69, header.id), 0, 127),
    netEnd(),
};

static const NetFieldDesc kNetMessage70Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage70, header.id), 0, 127),
    netEnd(),
};

static const NetFieldDesc kNetMessage71Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage71, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage71, field16), 0, 12),
    netRecord(offsetof(NetMessage71, values), kNetValueBlockFields),
    netEnd(),
};

static const NetFieldDesc kNetMessage72Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage72, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage72, field16), 0, 12),
    netField(kNetInt32, offsetof(NetMessage72, field20)),
    netEnd(),
};

static const NetFieldDesc kNetMessage73Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessagePayload, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessagePayload, players[0]), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessagePayload, players[1]), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessagePayload, players[2]), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessagePayload, players[3]), 0, 12),
    netRanged(kNetUnsignedRanged, offsetof(NetMessagePayload, values[0]), 0, 100000),
    netRanged(kNetUnsignedRanged, offsetof(NetMessagePayload, values[1]), 0, 100000),
    netRanged(kNetUnsignedRanged, offsetof(NetMessagePayload, values[2]), 0, 100000),
    netRanged(kNetUnsignedRanged, offsetof(NetMessagePayload, values[3]), 0, 100000),
    netRanged(kNetSignedRanged, offsetof(NetMessagePayload, signedValues[0]), -10000, 10000),
    netRanged(kNetSignedRanged, offsetof(NetMessagePayload, signedValues[1]), -10000, 10000),
    netRanged(kNetSignedRanged, offsetof(NetMessagePayload, signedValues[2]), -10000, 10000),
    netRanged(kNetSignedRanged, offsetof(NetMessagePayload, signedValues[3]), -10000, 10000),
    netRanged(kNetSignedRanged, offsetof(NetMessagePayload, signedValues[4]), -10000, 10000),
    netRanged(kNetSignedRanged, offsetof(NetMessagePayload, signedValues[5]), -10000, 10000),
    netRanged(kNetUnsignedRanged, offsetof(NetMessagePayload, small[0]), 0, 4),
    netRanged(kNetUnsignedRanged, offsetof(NetMessagePayload, small[1]), 0, 4),
    netRanged(kNetUnsignedRanged, offsetof(NetMessagePayload, small[2]), 0, 4),
    netRanged(kNetUnsignedRanged, offsetof(NetMessagePayload, small[3]), 0, 4),
    netRanged(kNetUnsignedRanged, offsetof(NetMessagePayload, small[4]), 0, 4),
    netRanged(kNetUnsignedRanged, offsetof(NetMessagePayload, small[5]), 0, 4),
    netQuantized(offsetof(NetMessagePayload, factors[0]), 0.0f, 2.0f, 0.1f),
    netQuantized(offsetof(NetMessagePayload, factors[1]), 0.0f, 2.0f, 0.1f),
    netQuantized(offsetof(NetMessagePayload, factors[2]), 0.0f, 2.0f, 0.1f),
    netQuantized(offsetof(NetMessagePayload, factors[3]), 0.0f, 2.0f, 0.1f),
    netQuantized(offsetof(NetMessagePayload, factors[4]), 0.0f, 2.0f, 0.1f),
    netQuantized(offsetof(NetMessagePayload, factors[5]), 0.0f, 2.0f, 0.1f),
    netEnd(),
};

static const NetFieldDesc kNetMessage74Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage74, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage74, field16), 0, 12),
    netField(kNetFlag, offsetof(NetMessage74, field20)),
    netEnd(),
};

static const NetFieldDesc kNetMessage81Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage81, header.id), 0, 127),
    netField(kNetFloat, offsetof(NetMessage81, time)),
    netEnd(),
};

static const NetFieldDesc kNetMessage82Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage82, header.id), 0, 127),
    netField(kNetUint64, offsetof(NetMessage82, field16)),
    netEnd(),
};

static const NetFieldDesc kNetMessage83Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage83, header.id), 0, 127),
    netEnd(),
};

static const NetFieldDesc kNetMessage84Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage84, header.id), 0, 127),
    netEnd(),
};

static const NetFieldDesc kNetMessage85Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage85, header.id), 0, 127),
    netList(offsetof(NetMessage85, entries), offsetof(NetMessage85, entriesCount), 12, kNetSlotEntryFields, sizeof(NetSlotEntry)),
    netEnd(),
};

static const NetFieldDesc kNetMessage86Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage86, header.id), 0, 127),
    netField(kNetFloat, offsetof(NetMessage86, time)),
    netEnd(),
};

static const NetFieldDesc kNetMessage87Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage87, header.id), 0, 127),
    netEnd(),
};

static const NetFieldDesc kNetMessage89Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage89, header.id), 0, 127),
    netRanged(kNetSignedRanged, offsetof(NetMessage89, field16), -1, 12),
    netRanged(kNetSignedRanged, offsetof(NetMessage89, field20), -1, 12),
    netRanged(kNetSignedRanged, offsetof(NetMessage89, field24), -1, 12),
    netRanged(kNetSignedRanged, offsetof(NetMessage89, field28), -1, 12),
    netEnd(),
};

static const NetFieldDesc kNetMessage90Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage90, header.id), 0, 127),
    netRanged(kNetSignedRanged, offsetof(NetMessage90, field16), -1, 12),
    netRanged(kNetSignedRanged, offsetof(NetMessage90, field20), -1, 12),
    netRanged(kNetSignedRanged, offsetof(NetMessage90, field24), -1, 12),
    netRanged(kNetSignedRanged, offsetof(NetMessage90, field28), -1, 12),
    netEnd(),
};

static const NetFieldDesc kNetMessage91Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage91, header.id), 0, 127),
    netEnd(),
};

static const NetFieldDesc kNetMessage96Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage96, header.id), 0, 127),
    netRecord(offsetof(NetMessage96, pair), kNetShortPairFields),
    netEnd(),
};

static const NetFieldDesc kNetMessage97Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage97, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage97, index), 0, 4),
    netField(kNetFloat, offsetof(NetMessage97, value)),
    netEnd(),
};

static const NetFieldDesc kNetMessage98Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage98, header.id), 0, 127),
    netField(kNetFlag, offsetof(NetMessage98, slotFlags[0])),
    netField(kNetFlag, offsetof(NetMessage98, slotFlags[1])),
    netField(kNetFlag, offsetof(NetMessage98, slotFlags[2])),
    netField(kNetFlag, offsetof(NetMessage98, slotFlags[3])),
    netField(kNetFlag, offsetof(NetMessage98, slotFlags[4])),
    netField(kNetFlag, offsetof(NetMessage98, slotFlags[5])),
    netField(kNetFlag, offsetof(NetMessage98, slotFlags[6])),
    netField(kNetFlag, offsetof(NetMessage98, slotFlags[7])),
    netField(kNetFlag, offsetof(NetMessage98, slotFlags[8])),
    netField(kNetFlag, offsetof(NetMessage98, slotFlags[9])),
    netField(kNetFlag, offsetof(NetMessage98, slotFlags[10])),
    netField(kNetFlag, offsetof(NetMessage98, slotFlags[11])),
    netEnd(),
};

static const NetFieldDesc kNetMessage99Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage99, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage99, kind), 0, 6),
    netList(offsetof(NetMessage99, values), offsetof(NetMessage99, valuesCount), 64, kNetShortValueFields, sizeof(NetShortValue)),
    netEnd(),
};

static const NetFieldDesc kNetMessage100Fields[] = {
    netRanged(kNetUnsignedRanged, offsetof(NetMessage100, header.id), 0, 127),
    netRanged(kNetUnsignedRanged, offsetof(NetMessage100, kind), 0, 6),
    netField(kNetShort, offsetof(NetMessage100, value)),
    netEnd(),
};

static const NetMessageLayout kLayouts[] = {
    {6, 2, 0, sizeof(NetMessage6), kNetMessage6Fields},
    {8, 2, 0, sizeof(NetMessage8), kNetMessage8Fields},
    {10, 2, 0, sizeof(NetMessage10), kNetMessage10Fields},
    {11, 2, 0, sizeof(NetMessage11), kNetMessage11Fields},
    {12, 2, 0, sizeof(NetMessage12), kNetMessage12Fields},
    {13, 2, 0, sizeof(NetMessage13), kNetMessage13Fields},
    {14, 14, 0, sizeof(NetMessage14), kNetMessage14Fields},
    {15, 14, 0, sizeof(NetMessage15), kNetMessage15Fields},
    {16, 3, 0, sizeof(NetMessage16), kNetMessage16Fields},
    {17, 3, 0, sizeof(NetMessage17), kNetMessage17Fields},
    {18, 3, 0, sizeof(NetMessage18), kNetMessage18Fields},
    {19, 3, 0, sizeof(NetMessage19), kNetMessage19Fields},
    {40, 1, 0, sizeof(NetMessage40), kNetMessage40Fields},
    {41, 1, 0, sizeof(NetMessage41), kNetMessage41Fields},
    {42, 5, 0, sizeof(NetMessage42), kNetMessage42Fields},
    {43, 5, 0, sizeof(NetMessage43), kNetMessage43Fields},
    {44, 5, 0, sizeof(NetMessage44), kNetMessage44Fields},
    {45, 5, 0, sizeof(NetMessage45), kNetMessage45Fields},
    {46, 5, 0, sizeof(NetMessage46), kNetMessage46Fields},
    {47, 6, 0, sizeof(NetMessage47), kNetMessage47Fields},
    {48, 6, 0, sizeof(NetMessage48), kNetMessage48Fields},
    {49, 7, 0, sizeof(NetMessage49), kNetMessage49Fields},
    {50, 8, 0, sizeof(NetMessage50), kNetMessage50Fields},
    {51, 8, 0, sizeof(NetMessage51), kNetMessage51Fields},
    {52, 8, 0, sizeof(NetMessage52), kNetMessage52Fields},
    {53, 8, 0, sizeof(NetMessage53), kNetMessage53Fields},
    {54, 8, 0, sizeof(NetMessage54), kNetMessage54Fields},
    {55, 8, 0, sizeof(NetMessage55), kNetMessage55Fields},
    {56, 8, 0, sizeof(NetMessage56), kNetMessage56Fields},
    {57, 8, 0, sizeof(NetMessage57), kNetMessage57Fields},
    {58, 8, 0, sizeof(NetMessage58), kNetMessage58Fields},
    {59, 8, 0, sizeof(NetMessage59), kNetMessage59Fields},
    {60, 8, 0, sizeof(NetMessage60), kNetMessage60Fields},
    {61, 8, 0, sizeof(NetMessage61), kNetMessage61Fields},
    {62, 8, 0, sizeof(NetMessage62), kNetMessage62Fields},
    {63, 8, 0, sizeof(NetMessage63), kNetMessage63Fields},
    {64, 8, 0, sizeof(NetMessage64), kNetMessage64Fields},
    {65, 8, 0, sizeof(NetMessage65), kNetMessage65Fields},
    {66, 8, 0, sizeof(NetMessage66), kNetMessage66Fields},
    {67, 9, 0, sizeof(NetMessage67), kNetMessage67Fields},
    {68, 9, 1, sizeof(NetMessage68), kNetMessage68Fields},
    {69, 9, 0, sizeof(NetMessage69), kNetMessage69Fields},
    {70, 9, 0, sizeof(NetMessage70), kNetMessage70Fields},
    {71, 10, 0, sizeof(NetMessage71), kNetMessage71Fields},
    {72, 10, 0, sizeof(NetMessage72), kNetMessage72Fields},
    {73, 10, 0, sizeof(NetMessagePayload), kNetMessage73Fields},
    {74, 9, 0, sizeof(NetMessage74), kNetMessage74Fields},
    {81, 1, 0, sizeof(NetMessage81), kNetMessage81Fields},
    {82, 1, 0, sizeof(NetMessage82), kNetMessage82Fields},
    {83, 1, 0, sizeof(NetMessage83), kNetMessage83Fields},
    {84, 1, 0, sizeof(NetMessage84), kNetMessage84Fields},
    {85, 1, 0, sizeof(NetMessage85), kNetMessage85Fields},
    {86, 1, 0, sizeof(NetMessage86), kNetMessage86Fields},
    {87, 1, 0, sizeof(NetMessage87), kNetMessage87Fields},
    {89, 12, 0, sizeof(NetMessage89), kNetMessage89Fields},
    {90, 12, 0, sizeof(NetMessage90), kNetMessage90Fields},
    {91, 12, 0, sizeof(NetMessage91), kNetMessage91Fields},
    {96, 15, 0, sizeof(NetMessage96), kNetMessage96Fields},
    {97, 15, 0, sizeof(NetMessage97), kNetMessage97Fields},
    {98, 15, 0, sizeof(NetMessage98), kNetMessage98Fields},
    {99, 15, 0, sizeof(NetMessage99), kNetMessage99Fields},
    {100, 15, 0, sizeof(NetMessage100), kNetMessage100Fields},
};

NetMotionState netMotionFromPose(const NetTimedPose& pose)
{
    NetMotionState state = {};
    state.time = pose.time;
    std::memcpy(state.position, pose.position, sizeof(state.position));
    std::memcpy(state.rotation, pose.rotation, sizeof(state.rotation));
    state.flag = pose.flag;
    return state;
}

const NetMessageLayout* netMessageLayout(uint32_t id)
{
    for (const NetMessageLayout& layout : kLayouts)
        if (layout.id == id)
            return &layout;
    return nullptr;
}

uint32_t netMessageLayoutCount()
{
    return sizeof(kLayouts) / sizeof(kLayouts[0]);
}

const NetMessageLayout* netMessageLayoutAt(uint32_t index)
{
    return index < netMessageLayoutCount() ? &kLayouts[index] : nullptr;
}

void netInitMessage(void* record, const NetMessageLayout& layout)
{
    std::memset(record, 0, layout.size);
    NetGameMessage header = {layout.category, layout.id, layout.sendOption};
    std::memcpy(record, &header, sizeof(header));
    if (layout.id == 96)
        new (&static_cast<NetMessage96*>(record)->pair) NetShortPair();
    if (layout.id == 73)
        for (uint32_t& player : static_cast<NetMessagePayload*>(record)->players)
            player = 12;
}

NetGameMessage* netCreateMessage(qevo::QeIAllocPool& pool, uint32_t id)
{
    const NetMessageLayout* layout = netMessageLayout(id);
    void* record = layout != nullptr ? pool.allocate(layout->size, 8) : nullptr;
    if (record == nullptr)
        return nullptr;
    netInitMessage(record, *layout);
    return static_cast<NetGameMessage*>(record);
}

qevo::QEerrno netWriteMessage(qevo::QeBitStream& stream, const NetGameMessage& message)
{
    const NetMessageLayout* layout = netMessageLayout(message.id);
    if (layout == nullptr)
        return qevo::QE_EINVAL;
    return netWriteFields(stream, layout->fields, &message);
}

qevo::QEerrno netReadMessage(qevo::QeBitStream& stream, void* record, uint32_t recordSize, uint32_t* outId)
{
    uint32_t id = 0;
    if (!stream.readRangedInt(&id, 0, 127) || stream.hasError())
        return qevo::QE_EIO;
    const NetMessageLayout* layout = netMessageLayout(id);
    if (layout == nullptr)
        return qevo::QE_EFTYPE;
    if (recordSize < layout->size)
        return qevo::QE_EINVAL;
    // The id is the table's first field and has been read.
    uint8_t scratch[kNetMaxRecord];
    netInitMessage(scratch, *layout);
    const qevo::QEerrno err = netReadFields(stream, layout->fields + 1, scratch, layout->size);
    if (err != qevo::QE_OK)
        return err;
    std::memcpy(record, scratch, layout->size);
    *outId = id;
    return qevo::QE_OK;
}

qevo::QEerrno netReadMessageBits(const uint8_t* data, uint32_t bits, uint32_t firstId, uint32_t lastId,
                                 void* scratch, uint32_t* outId)
{
    qevo::QeBitStream stream;
    stream.attachBits(data, bits);
    uint32_t id = 0;
    const qevo::QEerrno err = netReadMessage(stream, scratch, kNetMaxRecord, &id);
    if (err != qevo::QE_OK)
        return err;
    if (id < firstId || id > lastId)
        return qevo::QE_EFTYPE;
    *outId = id;
    return qevo::QE_OK;
}

qevo::QEerrno netDecodeMessage(const uint8_t* data, uint32_t bits, uint32_t expectedId, void* record,
                               uint32_t recordSize)
{
    if (data == nullptr && bits != 0)
        return qevo::QE_EIO;
    alignas(8) uint8_t scratch[kNetMaxRecord];
    uint32_t id = 0;
    const qevo::QEerrno err = netReadMessageBits(data, bits, expectedId, expectedId, scratch, &id);
    if (err != qevo::QE_OK)
        return err == qevo::QE_EFTYPE ? err : qevo::QE_EIO;
    std::memcpy(record, scratch, recordSize < sizeof(scratch) ? recordSize : sizeof(scratch));
    return qevo::QE_OK;
}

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
    const NetMessageLayout* layout = netMessageLayout(id);
    if (layout->size > recordSize)
        return qevo::QE_EINVAL;
    if (!valid(*reinterpret_cast<const NetGameMessage*>(scratch)))
        return qevo::QE_EIO;
    std::memcpy(record, scratch, layout->size);
    *outId = id;
    return qevo::QE_OK;
}

} // namespace network
