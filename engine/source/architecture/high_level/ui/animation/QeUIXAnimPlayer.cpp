// Animation slots, their play heads and the playing and idle arrays.
#include "architecture/high_level/ui/animation/QeUIXAnimPlayer.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/animation/QeUIKeyframes.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

// How fast a reversed play head's speed swings through zero, per second.
static constexpr float kSpeedEasing = 7.5f;

// Clears the whole slot, then sets the fields whose resting value is not zero. Old pointers are
// overwritten, not freed, so a bound slot has to go through release first.
void qeUIInitAnimationSlot(QeUIXAnimPlayer* slot, uint64_t assetId)
{
    *slot = QeUIXAnimPlayer{};
    slot->assetId = assetId;
    slot->listIndex = -1;
    slot->lastEvaluated = -1.0f;
    slot->rotation.w = 1.0f;
    slot->scale = QeVector4{1.0f, 1.0f, 1.0f, 0.0f};
}

// Eases speed towards direction, moves time by speed, then handles arrival. After a turn from
// backward to forward, speed starts at -1: at 7.5 per second the head still runs backward for
// about 0.13 s and reaches full speed after about 0.27 s.
void qeUIXAnimAdvanceTime(QeUIXAnimPlayer& player, float dt)
{
    const float heading = float(player.direction);
    if (player.speed != heading)
        player.speed += heading * dt * kSpeedEasing;
    if (player.direction == 1) {
        // Caps the last easing step: 0.95 with a dt of 0.02 grows by 0.15 to 1.1 and is cut to 1.
        // Speed then equals the heading, so later frames skip the easing.
        player.speed = qeMinFloat(player.speed, 1.0f);
        player.time += player.speed * dt;
        // The test is strict, so a head landing exactly on the target keeps its direction until a
        // later step passes it. A loop jumps to loopStart and drops the overshoot; otherwise time
        // is pinned to the target so the final pose is exact.
        if (player.target - player.time < 0.0f) {
            if (player.loop != 0) {
                player.time = player.loopStart;
            } else {
                player.direction = 0;
                player.time = player.target;
            }
        }
    } else if (player.direction == -1) {
        player.speed = qeMaxFloat(player.speed, -1.0f);
        player.time += player.speed * dt;
        // Mirror of the forward case: target 1.0 and time 0.98 give 0.02, which is past the target
        // when heading backward.
        if (player.target - player.time > 0.0f) {
            if (player.loop != 0) {
                player.time = player.loopStart;
            } else {
                player.direction = 0;
                player.time = player.target;
            }
        }
    }
}

// Expects a unit quaternion, since nothing is normalised here. Each rotation row is multiplied by
// one scale component, so scale acts before rotation. Example: z = w = 0.7071 (90 degrees about z)
// with scale (2, 1, 1) gives row 0 = (0, 2, 0, 0) and row 1 = (-1, 0, 0, 0).
void qeUIXAnimPlayerTransform(const QeUIXAnimPlayer& player, QeMatrix4* out)
{
    const float x = player.rotation.x, y = player.rotation.y, z = player.rotation.z, w = player.rotation.w;
    const QeVector4& s = player.scale;
    out->row[0] = QeVector4{(1 - 2 * (y * y + z * z)) * s.x, 2 * (x * y + z * w) * s.x, 2 * (x * z - y * w) * s.x, 0};
    out->row[1] = QeVector4{2 * (x * y - z * w) * s.y, (1 - 2 * (x * x + z * z)) * s.y, 2 * (y * z + x * w) * s.y, 0};
    out->row[2] = QeVector4{2 * (x * z + y * w) * s.z, 2 * (y * z - x * w) * s.z, (1 - 2 * (x * x + y * y)) * s.z, 0};
    out->row[3] = QeVector4{player.translation.x, player.translation.y, player.translation.z, 1.0f};
}

// The block must have room past the offset for the type: 4 bytes for packedColour and scalar, 16
// for the two vector types. A scalar takes value[0] and ignores the rest.
void qeUIWriteInstanceConstant(const QeUIInstanceConstant& descriptor, void* block, const float value[4])
{
    if (descriptor.offset < 0)
        return;
    uint8_t* at = static_cast<uint8_t*>(block) + descriptor.offset;
    switch (descriptor.type) {
    case QeUIInstanceConstantType::packedColour: {
        const uint32_t packed = qePackColourRGBA(value[0], value[1], value[2], value[3]);
        memcpy(at, &packed, sizeof(packed));
        break;
    }
    case QeUIInstanceConstantType::scalar: memcpy(at, value, sizeof(float)); break;
    case QeUIInstanceConstantType::vector: memcpy(at, value, 4 * sizeof(float)); break;
    // Only the upper end is limited: (1.5, 0.5, -0.2, 1) is written as (1, 0.5, -0.2, 1).
    case QeUIInstanceConstantType::clampedVector: {
        float clamped[4];
        for (int i = 0; i < 4; ++i)
            clamped[i] = qeMinFloat(value[i], 1.0f);
        memcpy(at, clamped, sizeof(clamped));
        break;
    }
    }
}

QeUIXAnimPlayerList::QeUIXAnimPlayerList(QeIAllocPool& pool) : playing(pool), idle(pool), constants(pool) {}

// Each step runs only if the one before succeeded, and whatever error stops the chain is reported
// as QE_ENOMEM.
QEerrno QeUIXAnimPlayerList::initialise()
{
    QEerrno err = playing.setCapacity(kCapacity, kCapacity);
    if (err == QE_OK)
        err = idle.setCapacity(kCapacity, kCapacity);
    // The element colour record: colour at 0, fill value at 48.
    if (err == QE_OK)
        err = addInstanceConstant("FontTintColour", QeUIInstanceConstantType::clampedVector, 0);
    if (err == QE_OK)
        err = addInstanceConstant("g_FontTintColor", QeUIInstanceConstantType::clampedVector, 0);
    if (err == QE_OK)
        err = addInstanceConstant("g_loadFillControl", QeUIInstanceConstantType::scalar, 48);
    return err == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

void QeUIXAnimPlayerList::setAnimationLookup(QeUIFindAnimation find, void* context)
{
    findFunction = find;
    findContext = context;
}

// With no lookup installed every asset counts as missing, so bind fails with QE_ENOENT.
const QeUIKeyframeChannelSet* QeUIXAnimPlayerList::findAnimation(uint64_t assetId) const
{
    return findFunction != nullptr ? findFunction(findContext, assetId) : nullptr;
}

// Only the hash of the name is stored, so the string need not outlive the call.
QEerrno QeUIXAnimPlayerList::addInstanceConstant(const char* name, QeUIInstanceConstantType type, int32_t offset)
{
    return constants.pushBack(QeUIInstanceConstant{qeUIHashName(name), type, offset}) == QE_OK
               ? QE_OK
               : qeSetErrno(QE_ENOMEM);
}

// A linear search in order of registration, so an earlier entry hides a later one with the same
// hash. The pointer leads into the table; do not hold it across addInstanceConstant, which may
// grow the table.
const QeUIInstanceConstant* QeUIXAnimPlayerList::findInstanceConstant(uint32_t hash) const
{
    for (uint32_t i = 0; i < constants.size(); ++i) {
        if (constants[i].hash == hash)
            return &constants[i];
    }
    return nullptr;
}

// Copies the values left by the last sample; a track not sampled since bind still writes zeros.
// Where two tracks drive the same offset, the later slot or track wins.
bool QeUIXAnimPlayerList::applyNamedTracks(const QeUIXAnimPlayer* slots, uint32_t slotCount, void* block) const
{
    bool wrote = false;
    for (uint32_t s = 0; s < slotCount; ++s) {
        for (uint32_t t = 0; t < slots[s].namedTrackCount; ++t) {
            const QeUINamedTrack& track = slots[s].namedTracks[t];
            const QeUIInstanceConstant* descriptor = findInstanceConstant(track.hash);
            if (descriptor == nullptr || descriptor->offset < 0)
                continue;
            qeUIWriteInstanceConstant(*descriptor, block, track.value);
            wrote = true;
        }
    }
    return wrote;
}

// Checks the entry itself as well as the range, because listIndex may refer to the other array: an
// idle player with index 5 must not be taken for whoever sits at playing[5].
bool QeUIXAnimPlayerList::isOn(const QeArray<QeUIXAnimPlayer*>& array, const QeUIXAnimPlayer& player)
{
    return player.listIndex >= 0 && uint32_t(player.listIndex) < array.size() && array[uint32_t(player.listIndex)] == &player;
}

// Swap-remove: the array stays dense, the moved player's index follows it.
void QeUIXAnimPlayerList::takeOff(QeArray<QeUIXAnimPlayer*>& array, QeUIXAnimPlayer& player)
{
    if (!isOn(array, player))
        return;
    const uint32_t index = uint32_t(player.listIndex);
    QeUIXAnimPlayer* last = array.back();
    array[index] = last;
    // Must come before the player's own index is cleared: when the player is itself the last
    // entry, the final assignment then leaves it at -1.
    last->listIndex = int32_t(index);
    array.popBack();
    player.listIndex = -1;
}

// Each output value is four floats; the table is one block: header, values, weights.
static QeUIKeyframeOutputs* allocateOutputs(QeIAllocPool& allocator, uint32_t count)
{
    // Rounds the header up to a multiple of 16 (20 would become 32), so the values start on a
    // 16-byte boundary. A count of 3 then adds 48 bytes of values and 12 of weights. Being one
    // block, the table is freed by a single deallocate.
    const uint32_t header = (sizeof(QeUIKeyframeOutputs) + 15u) & ~15u;
    const uint32_t bytes = header + count * 4 * sizeof(float) + count * sizeof(float);
    uint8_t* block = static_cast<uint8_t*>(allocator.allocate(bytes, 16));
    if (block == nullptr)
        return nullptr;
    memset(block, 0, bytes);
    QeUIKeyframeOutputs* outputs = reinterpret_cast<QeUIKeyframeOutputs*>(block);
    outputs->count = count;
    outputs->values = reinterpret_cast<float*>(block + header);
    outputs->weights = outputs->values + count * 4;
    return outputs;
}

// Does all allocation before touching the slot, so a failure leaves it as it was. The slot must
// not be bound already, since its outputs and namedTracks are replaced without being freed.
QEerrno QeUIXAnimPlayerList::bind(QeUIXAnimPlayer& slot, QeIAllocPool& allocator, bool* drivesTransform)
{
    *drivesTransform = false;
    const QeUIKeyframeChannelSet* set = findAnimation(slot.assetId);
    if (set == nullptr)
        return qeSetErrno(QE_ENOENT);
    // Sized for every channel even when a channel has no keys, so evaluation always has a place.
    const uint32_t keys = set->keyCount(0);
    const uint32_t channels = set->channelCount();
    QeUIKeyframeOutputs* outputs = allocateOutputs(allocator, keys > channels ? keys : channels);
    uint32_t namedCount = 0;
    for (uint32_t g = 0; g < set->groupCount; ++g) {
        if (set->groups[g].kind == QeUIKeyframeGroupKind::named)
            namedCount += set->groups[g].channelCount;
    }
    QeUINamedTrack* named = nullptr;
    if (outputs != nullptr && namedCount > 0) {
        named = static_cast<QeUINamedTrack*>(allocator.allocate(namedCount * sizeof(QeUINamedTrack), 8));
        if (named == nullptr) {
            allocator.deallocate(outputs);
            outputs = nullptr;
        }
    }
    if (outputs == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Tracks are numbered by group, then by channel, counting named groups only. sample walks the
    // set in the same order to match values to tracks, so the two loops must stay in step.
    uint32_t track = 0;
    for (uint32_t g = 0; g < set->groupCount; ++g) {
        const QeUIKeyframeGroup& group = set->groups[g];
        if (group.kind != QeUIKeyframeGroupKind::named)
            continue;
        for (uint32_t c = 0; c < group.channelCount; ++c, ++track) {
            const char* name = group.channels[c].name != nullptr ? group.channels[c].name : "";
            named[track] = QeUINamedTrack{name, name, qeUIHashName(name), {0.0f, 0.0f, 0.0f, 0.0f}};
        }
    }
    slot.keyframes = set;
    set->getTimeRange(&slot.time, &slot.target);
    slot.outputs = outputs;
    slot.namedTrackCount = namedCount;
    slot.namedTracks = named;
    *drivesTransform = namedCount == 0;
    slot.idle = 0;
    // A full playing array is not an error: the slot is bound but on no array, and start tries to
    // enter it again.
    if (playing.size() < kCapacity && playing.pushBack(&slot) == QE_OK)
        slot.listIndex = int32_t(playing.size() - 1);
    return QE_OK;
}

// Needs the allocator that was given to bind. The idle flag tells which array listIndex refers to,
// so the slot is taken off before the flag is cleared.
void QeUIXAnimPlayerList::release(QeUIXAnimPlayer& slot, QeIAllocPool& allocator)
{
    takeOff(slot.idle != 0 ? idle : playing, slot);
    slot.idle = 0;
    if (slot.outputs != nullptr)
        allocator.deallocate(slot.outputs);
    if (slot.namedTracks != nullptr)
        allocator.deallocate(slot.namedTracks);
    slot.outputs = nullptr;
    slot.namedTracks = nullptr;
    slot.namedTrackCount = 0;
    slot.keyframes = nullptr;
    slot.direction = 0;
}

// Set time and target before calling, as the direction comes from their difference. A player
// already on the playing array keeps its place there.
void QeUIXAnimPlayerList::start(QeUIXAnimPlayer& player)
{
    if (player.keyframes == nullptr)
        return;
    if (player.idle != 0 || !isOn(playing, player)) {
        if (player.idle != 0)
            takeOff(idle, player);
        player.idle = 0;
        player.listIndex = -1;
        if (playing.size() < kCapacity && playing.pushBack(&player) == QE_OK)
            player.listIndex = int32_t(playing.size() - 1);
    }
    // Makes the next sample evaluate even if time already equals the target and the direction
    // becomes 0, so a jump to a fixed time still shows.
    player.lastEvaluated = -1.0f;
    const float distance = player.target - player.time;
    if (distance > 0.0f) {
        // Full speed at once from rest, but -1 if the player was heading backward, which
        // qeUIXAnimAdvanceTime then eases up to 1.
        player.speed = player.direction == -1 ? -1.0f : 1.0f;
        player.direction = 1;
    } else if (distance < 0.0f) {
        player.speed = player.direction == 1 ? 1.0f : -1.0f;
        player.direction = -1;
    } else {
        player.direction = 0;
    }
}

QEerrno QeUIXAnimPlayerList::sample(QeUIXAnimPlayer& player, float dt)
{
    player.changed = 0;
    // A stopped player that has been evaluated costs nothing more; a negative lastEvaluated lets
    // it through for one evaluation.
    if (player.direction == 0 && !(player.lastEvaluated < 0.0f))
        return QE_OK;
    qeUIXAnimAdvanceTime(player, dt);
    if (player.time == player.lastEvaluated || player.keyframes == nullptr || player.outputs == nullptr)
        return QE_OK;
    player.changed = 1;
    player.lastEvaluated = player.time;
    QeUIKeyframeOutputs& out = *player.outputs;
    player.keyframes->evaluate(player.time, out);
    // Starts from the identity pose, so a transform channel without output falls back to it
    // instead of keeping the previous frame's value. Named tracks are not reset and do keep
    // theirs.
    player.translation = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    player.rotation = QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
    player.scale = QeVector4{1.0f, 1.0f, 1.0f, 0.0f};
    // slot counts the channels of all groups and indexes the output table; track counts named
    // channels only. With one translation channel followed by two named ones, slots 1 and 2 feed
    // tracks 0 and 1.
    uint32_t slot = 0, track = 0;
    for (uint32_t g = 0; g < player.keyframes->groupCount; ++g) {
        const QeUIKeyframeGroup& group = player.keyframes->groups[g];
        for (uint32_t c = 0; c < group.channelCount; ++c, ++slot) {
            // A weight of zero marks a channel that evaluation gave no value.
            const bool written = slot < out.count && out.weights[slot] != 0.0f;
            const float* value = slot < out.count ? out.values + slot * 4 : nullptr;
            if (group.kind == QeUIKeyframeGroupKind::named) {
                if (written && track < player.namedTrackCount)
                    memcpy(player.namedTracks[track].value, value, 4 * sizeof(float));
                // Counted even when nothing was written, or later channels would land in the wrong
                // track.
                ++track;
                continue;
            }
            if (!written)
                continue;
            const QeVector4 sampled{value[0], value[1], value[2], value[3]};
            if (group.kind == QeUIKeyframeGroupKind::rotation)
                player.rotation = sampled;
            else if (group.kind == QeUIKeyframeGroupKind::scale)
                player.scale = QeVector4{sampled.x, sampled.y, sampled.z, 0.0f};
            else if (group.kind == QeUIKeyframeGroupKind::translation)
                player.translation = QeVector4{sampled.x, sampled.y, sampled.z, 0.0f};
        }
    }
    return QE_OK;
}

// A player that arrives at its target is still marked changed in that frame and stays on the
// playing array; it goes idle on a following frame that changes nothing. With the idle array full
// it simply stays where it is.
QEerrno QeUIXAnimPlayerList::advance(float dt)
{
    QEerrno last = QE_OK;
    uint32_t i = 0;
    while (i < playing.size()) {
        QeUIXAnimPlayer& player = *playing[i];
        const QEerrno r = sample(player, dt);
        if (r != QE_OK)
            last = r;
        // A player still heading for its target stays: a reversal's speed can land on exactly
        // zero for a frame, and a zero time step moves nothing, yet both must play on.
        if (player.changed == 0 && player.direction == 0 && idle.size() < kCapacity) {
            // Both arrays share listIndex, so the player leaves one before it enters the other. If
            // the push fails it is on neither, with index -1, and start can put it back.
            takeOff(playing, player);
            if (idle.pushBack(&player) == QE_OK) {
                player.listIndex = int32_t(idle.size() - 1);
                player.idle = 1;
            }
            continue; // index i now holds the player that was last
        }
        ++i;
    }
    return last;
}

} // namespace qevo
