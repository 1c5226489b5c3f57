// The ghost store: recording one sample at a time, the lap comparison, the replay by
// interpolation and the checked loads. The recording buffer's header always describes what has
// been appended, so the buffer can be copied or saved at any moment.
#include "gameplay/ghosts/GhostStore.h"

#include "base/core/QeTrace.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeStream.h"
#include "gameplay/ghosts/GhostComponent.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace game {

using namespace qevo;

namespace {

// Dot product of about 2.6 degrees between two four-dimensional quaternions, above which the slerp
// falls back to plain linear weights.
constexpr float kSlerpDotLimit = 0.999f;

QeVector4 positionOf(const QeMatrix4& world)
{
    return QeVector4{world.row[3].x, world.row[3].y, world.row[3].z, 1.0f};
}

// Only three floats are stored, so w is filled in as 1 here, matching what positionOf gives for a
// live matrix.
QeVector4 loadPosition(const uint8_t* block)
{
    return QeVector4{ghostLoadFloat(block), ghostLoadFloat(block + 4), ghostLoadFloat(block + 8), 1.0f};
}

// A sample begins with its channel mask at byte 0 and its time at byte 4; the channel blocks
// follow the header.
float sampleTime(const uint8_t* sample)
{
    return ghostLoadFloat(sample + 4);
}

// Samples with equal times play as the later one, so the weight never divides by zero.
float weightBetween(float time, const uint8_t* p1, const uint8_t* p2)
{
    const float span = sampleTime(p2) - sampleTime(p1);
    // The negated test also catches a NaN span, which a plain span <= 0 would let through to the
    // division.
    if (!(span > 0.0f))
        return 1.0f;
    const float t = (time - sampleTime(p1)) / span;
    // The clamp holds the end samples: before the first sample the weight is 0, after the last it
    // is 1. Between samples at 1.0 s and 1.2 s, a time of 1.05 s gives 0.25.
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// The curve passes exactly through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the tangents.
// It treats the four samples as evenly spaced, whatever their real times are. For 0, 1, 2, 3 and t
// = 0.5 the squared and cubed terms vanish and the result is 1.5.
float catmullRom(float p0, float p1, float p2, float p3, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3);
}

// The result is generally not of unit length, because each component was truncated when stored;
// ghostPoseMatrix normalises before it builds a matrix.
QeQuaternion dequantise(const uint8_t* block)
{
    return QeQuaternion{float(int8_t(block[0])) / kGhostRotationScale, float(int8_t(block[1])) / kGhostRotationScale,
                        float(int8_t(block[2])) / kGhostRotationScale, float(int8_t(block[3])) / kGhostRotationScale};
}

QeQuaternion normalised(const QeQuaternion& q)
{
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Four zero bytes give length 0, and dividing by it would spread NaN through the whole matrix;
    // the identity rotation is used instead. A NaN length takes the same way out.
    if (!(length > 0.0f))
        return QeQuaternion{0.0f, 0.0f, 0.0f, 1.0f};
    return QeQuaternion{q.x / length, q.y / length, q.z / length, q.w / length};
}

// Both name arrays hold kNameBytes, so a longer name is cut to 127 characters plus the terminator.
// A null name becomes an empty one.
void copyName(char* to, const char* from)
{
    snprintf(to, GhostStore::kNameBytes, "%s", from != nullptr ? from : "");
}

} // namespace

// Blocks lie in ascending bit order with absent channels taking no space, so the offset is the
// header plus the sizes of the lower channels present. The mask is not tested for `bit` itself:
// for a channel the sample lacks, the result is only where its block would have been, so callers
// pick samples that carry it.
uint32_t ghostBlockOffset(uint32_t mask, uint32_t bit)
{
    uint32_t offset = kGhostSampleHeaderBytes;
    for (uint32_t lower = 0; lower < bit && lower < kGhostChannelCount; ++lower)
        if ((mask & (1u << lower)) != 0)
            offset += kGhostChannelBytes[lower];
    return offset;
}

void ghostQuantiseRotation(const QeMatrix4& world, int8_t out[4])
{
    const QeQuaternion q = qeQuaternionFromAxes(world.row[0], world.row[1], world.row[2]);
    const float components[4] = {q.x, q.y, q.z, q.w};
    for (uint32_t i = 0; i < 4; ++i) {
        float scaled = components[i] * kGhostRotationScale;
        // A quaternion a little over unit length must not wrap the byte.
        scaled = scaled > 127.0f ? 127.0f : (scaled < -127.0f ? -127.0f : scaled);
        // Truncation is symmetric, 89.8 becoming 89 and -89.8 becoming -89. Recording and
        // comparing both go through this function, so an unchanged rotation yields identical
        // bytes.
        out[i] = int8_t(scaled); // truncated toward zero
    }
}

void ghostPoseMatrix(const GhostPose& pose, QeMatrix4* out)
{
    // Interpolated and dequantised rotations drift from unit length, which would scale the kart if
    // it went into the matrix unnormalised.
    const QeTransform transform = QeTransform::fromPositionRotation(pose.position, normalised(pose.rotation));
    transform.toMatrix(out);
}

// ---- channels

bool GhostPositionRecordChannel::shouldRecord(float time, const QeMatrix4& world, const uint8_t* lastSample) const
{
    if (lastSample == nullptr)
        return true;
    // The interval is a lower bound measured from the last sample that holds a position, not from
    // the last sample of any kind.
    if (!(time - sampleTime(lastSample) >= kInterval))
        return false;
    const QeVector4 last = loadPosition(lastSample + ghostBlockOffset(ghostLoadU32(lastSample), kGhostChannelPosition));
    const QeVector4 now = positionOf(world);
    // The comparison is exact because positions are stored as full floats; a kart standing
    // perfectly still adds no position blocks.
    return now.x != last.x || now.y != last.y || now.z != last.z;
}

uint8_t* GhostPositionRecordChannel::write(const QeMatrix4& world, uint8_t* cursor) const
{
    const QeVector4 position = positionOf(world);
    ghostStoreFloat(cursor, position.x);
    ghostStoreFloat(cursor + 4, position.y);
    ghostStoreFloat(cursor + 8, position.z);
    return cursor + kGhostPositionBytes;
}

bool GhostRotationRecordChannel::shouldRecord(float time, const QeMatrix4& world, const uint8_t* lastSample) const
{
    if (lastSample == nullptr)
        return true;
    if (!(time - sampleTime(lastSample) >= kInterval))
        return false;
    const uint8_t* last = lastSample + ghostBlockOffset(ghostLoadU32(lastSample), kGhostChannelRotation);
    int8_t now[4];
    ghostQuantiseRotation(world, now);
    // Compared in quantised form, so a turn too small to change any stored byte does not cost a
    // sample.
    return memcmp(now, last, sizeof(now)) != 0;
}

uint8_t* GhostRotationRecordChannel::write(const QeMatrix4& world, uint8_t* cursor) const
{
    int8_t bytes[4];
    ghostQuantiseRotation(world, bytes);
    memcpy(cursor, bytes, sizeof(bytes));
    return cursor + kGhostRotationBytes;
}

void GhostPositionPlaybackChannel::interpolate(float time, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2,
                                               const uint8_t* p3, GhostPose& pose) const
{
    // Without a sample at or before the play time the pose keeps the default that evaluatePose put
    // there.
    if (p1 == nullptr)
        return;
    const auto at = [](const uint8_t* sample) {
        return loadPosition(sample + ghostBlockOffset(ghostLoadU32(sample), kGhostChannelPosition));
    };
    const QeVector4 b = at(p1);
    if (p2 == nullptr) {
        pose.position = b;
        return;
    }
    const QeVector4 c = at(p2);
    const float t = weightBetween(time, p1, p2);
    // The curve needs a neighbour on both sides. In the first and last intervals of a lap one is
    // missing, and the position runs in a straight line from p1 to p2.
    if (p0 != nullptr && p3 != nullptr) {
        const QeVector4 a = at(p0);
        const QeVector4 d = at(p3);
        pose.position = QeVector4{catmullRom(a.x, b.x, c.x, d.x, t), catmullRom(a.y, b.y, c.y, d.y, t),
                                  catmullRom(a.z, b.z, c.z, d.z, t), 1.0f};
        return;
    }
    pose.position = QeVector4{b.x + t * (c.x - b.x), b.y + t * (c.y - b.y), b.z + t * (c.z - b.z), 1.0f};
}

void GhostRotationPlaybackChannel::interpolate(float time, const uint8_t*, const uint8_t* p1, const uint8_t* p2,
                                               const uint8_t*, GhostPose& pose) const
{
    if (p1 == nullptr)
        return;
    const auto at = [](const uint8_t* sample) {
        return dequantise(sample + ghostBlockOffset(ghostLoadU32(sample), kGhostChannelRotation));
    };
    QeQuaternion a = at(p1);
    if (p2 == nullptr) {
        pose.rotation = a;
        return;
    }
    const QeQuaternion b = at(p2);
    const float t = weightBetween(time, p1, p2);
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation, so a negative dot means the two lie on opposite sides.
    // Flipping one makes the blend take the short way round and keeps the angle at or below 90
    // degrees.
    if (d < 0.0f) {
        a = QeQuaternion{-a.x, -a.y, -a.z, -a.w};
        d = -d;
    }
    float wa = 1.0f - t;
    float wb = t;
    // Near-equal rotations make sin(angle) approach 0, and rounding can push the dot past 1 where
    // acos has no result. Linear weights avoid both, and over so small an angle the difference
    // does not show.
    if (d < kSlerpDotLimit) {
        const float angle = std::acos(d);
        const float s = std::sin(angle);
        wa = std::sin((1.0f - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    pose.rotation = QeQuaternion{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

// ---- store

GhostStore::GhostStore(QeIAllocPool& allocPool, void* module, uint32_t reservedWord)
    : pool(allocPool), gameModule(module), reserved(reservedWord)
{
    // Gives readers of getGhostMatrix a usable matrix before the first play; the buffers
    // themselves wait for initialise.
    qeMatrixIdentity(&ghostMatrix);
}

GhostStore::~GhostStore()
{
    shutdown();
}

QEerrno GhostStore::initialise()
{
    if (isInitialised())
        return QE_OK;
    recordChannels[kGhostChannelPosition] = &positionRecord;
    recordChannels[kGhostChannelRotation] = &rotationRecord;
    playbackChannels[kGhostChannelPosition] = &positionPlayback;
    playbackChannels[kGhostChannelRotation] = &rotationPlayback;
    // Staging must hold one block of every channel at once, since record may write them all into a
    // single sample. The channels therefore have to be registered before this sum.
    uint32_t stagingBytes = 0;
    for (const GhostRecordChannel* channel : recordChannels)
        stagingBytes += channel != nullptr ? channel->getSize() : 0;
    uint8_t** const buffers[] = {&recordBuffer, &saveBuffer, &playBuffer, &scratchBuffer, &pendingBuffer};
    bool complete = true;
    for (uint8_t** buffer : buffers) {
        *buffer = static_cast<uint8_t*>(pool.allocate(kGhostBufferBytes, 1));
        complete = complete && *buffer != nullptr;
    }
    staging = static_cast<uint8_t*>(pool.allocate(stagingBytes, 1));
    // Every buffer pointer has been assigned by now, either to memory or to null, so shutdown can
    // release a partial set. It also nulls recordBuffer, which makes isInitialised report false
    // again.
    if (!complete || staging == nullptr) {
        shutdown();
        return qeSetErrno(QE_ENOMEM);
    }
    // appendSample reads the recording header back before changing it, so the memory has to start
    // from known contents.
    for (uint8_t** buffer : buffers)
        memset(*buffer, 0, kGhostBufferBytes);
    GhostBufferHeader empty;
    empty.usedBytes = kGhostHeaderBytes;
    ghostWriteHeader(playBuffer, empty);
    ghostWriteHeader(saveBuffer, empty);
    downloaded = 0;
    restartRecording();
    return QE_OK;
}

// Pointers are nulled as they are released, so a second call, such as the destructor's after an
// explicit shutdown, frees nothing twice.
void GhostStore::shutdown()
{
    uint8_t** const buffers[] = {&staging, &recordBuffer, &saveBuffer, &playBuffer, &scratchBuffer, &pendingBuffer};
    for (uint8_t** buffer : buffers) {
        if (*buffer != nullptr)
            pool.deallocate(*buffer);
        *buffer = nullptr;
    }
    downloaded = 0;
    pendingDownload = 0;
    recordCount = 0;
    playCount = 0;
    for (uint32_t bit = 0; bit < kGhostChannelCount; ++bit) {
        recordChannels[bit] = nullptr;
        playbackChannels[bit] = nullptr;
    }
}

// The old bytes and header stay in the buffer; only the index and the cursor go back, and the
// first sample of the next lap writes over them.
void GhostStore::restartRecording()
{
    recordCount = 0;
    writeCursor = kGhostHeaderBytes;
    bufferFull = 0;
}

// Searches backwards because the channels run at different rates: with rotation due twice as often
// as position, the newest sample often lacks a position. Null makes each channel record at once,
// so a lap's first sample carries both.
const uint8_t* GhostStore::lastRecordedWith(uint32_t bit) const
{
    for (uint32_t i = recordCount; i > 0; --i) {
        const uint8_t* sample = recordBuffer + recordIndex[i - 1];
        if ((ghostLoadU32(sample) & (1u << bit)) != 0)
            return sample;
    }
    return nullptr;
}

bool GhostStore::appendSample(float time, uint32_t mask, uint32_t payloadBytes)
{
    const uint32_t bytes = kGhostSampleHeaderBytes + payloadBytes;
    // A sample that would end exactly at the buffer size is refused too, so the used bytes stay
    // below kGhostBufferBytes. A refused sample leaves header, index and cursor untouched, and the
    // recording so far remains valid.
    if (writeCursor + bytes >= kGhostBufferBytes) {
        bufferFull = 1;
        return false;
    }
    if (recordCount >= kGhostMaxSamples)
        return false;
    // Read, changed and written back so that fields not set here, such as the lap time, survive.
    // usedBytes already counts the new sample.
    GhostBufferHeader header = ghostReadHeader(recordBuffer);
    header.state = kGhostBufferRecording;
    header.time = time;
    header.usedBytes = writeCursor + bytes;
    ghostWriteHeader(recordBuffer, header);
    ghostStoreU32(recordBuffer + writeCursor, mask);
    ghostStoreFloat(recordBuffer + writeCursor + 4, time);
    recordIndex[recordCount++] = writeCursor;
    memcpy(recordBuffer + writeCursor + kGhostSampleHeaderBytes, staging, payloadBytes);
    writeCursor += bytes;
    return true;
}

void GhostStore::record(float time, const QeMatrix4* kartWorld, bool finalSample)
{
    if (kartWorld == nullptr || !isInitialised())
        return;
    uint32_t mask = 0;
    uint8_t* cursor = staging;
    // Ascending bit order is part of the format: ghostBlockOffset finds a block by adding up the
    // lower ones, so writing in another order would make the channels read each other's bytes.
    for (uint32_t bit = 0; bit < kGhostChannelCount; ++bit) {
        const GhostRecordChannel* channel = recordChannels[bit];
        if (channel == nullptr || !channel->shouldRecord(time, *kartWorld, lastRecordedWith(bit)))
            continue;
        mask |= 1u << bit;
        cursor = channel->write(*kartWorld, cursor);
    }
    if (mask != 0)
        appendSample(time, mask, uint32_t(cursor - staging));
    // The header is closed even when no channel was due and no sample was added, so its time can
    // lie after the last sample's; playback then holds that sample.
    if (finalSample) {
        GhostBufferHeader header = ghostReadHeader(recordBuffer);
        header.state = kGhostBufferComplete;
        header.time = time;
        if (header.usedBytes < kGhostHeaderBytes)
            header.usedBytes = kGhostHeaderBytes; // a lap with no sample at all
        ghostWriteHeader(recordBuffer, header);
    }
}

// Expects record to have run with finalSample first: that call sets the complete state and the end
// time compared here. A copy made without it would count as no lap and lose to the next one.
void GhostStore::completeLap(float lapTime, const char* owner)
{
    if (!isInitialised())
        return;
    GhostBufferHeader header = ghostReadHeader(recordBuffer);
    // The fraction of a millisecond is dropped, so 62.5 s is stored as 62500; zero, negative and
    // NaN times store 0.
    header.lapTimeMs = lapTime > 0.0f ? uint32_t(lapTime * 1000.0f) : 0;
    ghostWriteHeader(recordBuffer, header);
    const auto beats = [&](const uint8_t* buffer) {
        const GhostBufferHeader other = ghostReadHeader(buffer);
        // Laps are compared by the header's end time, not by lapTimeMs, and a tie keeps the lap
        // already there.
        return other.state != kGhostBufferComplete || header.time < other.time;
    };
    if (beats(saveBuffer))
        memcpy(saveBuffer, recordBuffer, kGhostBufferBytes);
    // The save and play buffers are judged separately, as the played ghost may be a download
    // slower or faster than the player's own best. The play index still describes the old contents
    // until rebuildPlayIndex runs.
    if (beats(playBuffer)) {
        memcpy(playBuffer, recordBuffer, kGhostBufferBytes);
        setOwnerName(owner);
        downloaded = 0;
    }
}

void GhostStore::copyRecordingToPlay()
{
    if (!isInitialised())
        return;
    // The play index and the owner's name are not touched; rebuildPlayIndex has to follow before
    // the copied samples are played.
    memcpy(playBuffer, recordBuffer, kGhostBufferBytes);
    downloaded = 0;
}

void GhostStore::bracket(float time, int32_t* lo, int32_t* hi) const
{
    if (playCount == 0) {
        *lo = *hi = -1;
        return;
    }
    int32_t low = 0;
    int32_t high = int32_t(playCount) - 1;
    // Halves the range until lo and hi are adjacent. For times 0, 0.07, 0.13, 0.2 and a play time
    // of 0.1, mid 1 raises low to 1, then mid 2 lowers high to 2. Times outside the lap end on the
    // first or last pair, and a single sample gives lo = hi = 0.
    while (high - low >= 2) {
        const int32_t mid = low + (high - low) / 2;
        if (time <= sampleTime(playBuffer + playIndex[mid]))
            high = mid;
        else
            low = mid;
    }
    *lo = low;
    *hi = high;
}

// Widens the bracket to samples that carry this channel. With positions in samples 0, 2 and 4 and
// rotations in all five, a bracket of 1 and 2 gives the rotation 0, 1, 2, 3, but the position p1 =
// 0, p2 = 2, p3 = 4 and no p0. Expects a bracket from a non-empty index.
void GhostStore::neighbours(int32_t lo, int32_t hi, uint32_t bit, const uint8_t** p) const
{
    const auto has = [&](int32_t i) { return (ghostLoadU32(playBuffer + playIndex[i]) & (1u << bit)) != 0; };
    int32_t i1 = lo;
    while (i1 >= 0 && !has(i1))
        --i1;
    int32_t i2 = hi;
    while (i2 < int32_t(playCount) && !has(i2))
        ++i2;
    int32_t i0 = i1 - 1;
    while (i1 >= 0 && i0 >= 0 && !has(i0))
        --i0;
    int32_t i3 = i2 + 1;
    while (i2 < int32_t(playCount) && i3 < int32_t(playCount) && !has(i3))
        ++i3;
    // The bracket may hold the same sample twice (one sample, or lo and hi both carry it).
    if (i1 >= 0 && i2 == i1)
        i2 = int32_t(playCount);
    p[1] = i1 >= 0 ? playBuffer + playIndex[i1] : nullptr;
    p[2] = i2 < int32_t(playCount) && i2 >= 0 ? playBuffer + playIndex[i2] : nullptr;
    p[0] = i1 >= 0 && i0 >= 0 ? playBuffer + playIndex[i0] : nullptr;
    p[3] = p[2] != nullptr && i3 < int32_t(playCount) ? playBuffer + playIndex[i3] : nullptr;
}

bool GhostStore::evaluatePose(float time, GhostPose* out) const
{
    *out = GhostPose();
    if (playCount == 0)
        return false;
    int32_t lo = 0;
    int32_t hi = 0;
    bracket(time, &lo, &hi);
    // Each channel looks up its own neighbours, because the samples around the play time need not
    // hold both position and rotation.
    for (uint32_t bit = 0; bit < kGhostChannelCount; ++bit) {
        const GhostPlaybackChannel* channel = playbackChannels[bit];
        if (channel == nullptr)
            continue;
        const uint8_t* p[4];
        neighbours(lo, hi, bit, p);
        channel->interpolate(time, p[0], p[1], p[2], p[3], *out);
    }
    return true;
}

void GhostStore::resetView()
{
    ghostVisible = 0;
    ghostTrackDistance = -1.0f;
    volumeHint = nullptr;
    qeMatrixIdentity(&ghostMatrix);
}

bool GhostStore::play(float time, GhostComponent* ghostKart, const TrackSpace* track)
{
    if (!isInitialised())
        return false;
    if (ghostReadHeader(playBuffer).state == kGhostBufferEmpty) {
        resetView();
        return false;
    }
    GhostPose pose;
    const bool posed = evaluatePose(time, &pose);
    QeMatrix4 matrix;
    if (posed)
        ghostPoseMatrix(pose, &matrix);
    else
        qeMatrixIdentity(&matrix);
    // A buffer that is not empty but has no indexed samples hides the kart and puts it at the
    // identity matrix.
    ghostVisible = posed ? 1 : 0;
    if (ghostKart != nullptr) {
        ghostKart->setModelsVisible(posed);
        ghostKart->applyPose(matrix);
    }
    if (posed && track != nullptr) {
        // The last volume found is the starting hint for the next search. When the search finds
        // none, the hint stays and the distance is still measured against that volume.
        if (TrackVolume* volume = track->findVolumeAt(pose.position, volumeHint, false))
            volumeHint = volume;
        if (volumeHint != nullptr)
            ghostTrackDistance = volumeHint->getTrackDistance(matrix);
    }
    ghostMatrix = matrix;
    return posed;
}

void GhostStore::rebuildPlayIndex()
{
    if (!isInitialised())
        return;
    // The index goes first, since its offsets belong to the buffer about to be replaced.
    playCount = 0;
    resetView();
    if (pendingDownload != 0) {
        memcpy(playBuffer, pendingBuffer, kGhostBufferBytes);
        setOwnerName(pendingName);
        downloaded = 1;
        pendingDownload = 0;
    }
    // Must come after the pending copy, so that the offsets match the bytes that will be played.
    playCount = ghostIndexSamples(playBuffer, playIndex, kGhostMaxSamples);
}

void GhostStore::setOwnerName(const char* name)
{
    copyName(ownerName, name);
}

// Leaves a header-only buffer with an empty index. The saved lap is untouched, and a pending
// download still takes over at the next rebuild.
void GhostStore::clearPlayBuffer(const char* owner)
{
    if (!isInitialised())
        return;
    memset(playBuffer, 0, kGhostBufferBytes);
    GhostBufferHeader empty;
    empty.usedBytes = kGhostHeaderBytes;
    ghostWriteHeader(playBuffer, empty);
    playCount = 0;
    ghostTrackDistance = -1.0f;
    downloaded = 0;
    volumeHint = nullptr;
    setOwnerName(owner);
}

QEerrno GhostStore::setPendingDownload(const uint8_t* data, uint32_t size, const char* owner)
{
    if (!isInitialised())
        return qeSetErrno(QE_ENOMEM);
    const QEerrno err = ghostCheckBuffer(data, size);
    if (err != QE_OK)
        return err;
    // Kept apart from the play buffer because a replay may be running, and its index would point
    // into the wrong samples if the bytes changed now.
    memcpy(pendingBuffer, data, kGhostBufferBytes);
    copyName(pendingName, owner);
    pendingDownload = 1;
    return QE_OK;
}

// Every channel receives every sample, including those that hold no block of its own.
void GhostStore::inspectPlayBuffer() const
{
    for (uint32_t i = 0; i < playCount; ++i)
        for (const GhostPlaybackChannel* channel : playbackChannels)
            if (channel != nullptr)
                channel->inspect(playBuffer + playIndex[i]);
}

QEerrno GhostStore::loadBuffer(const uint8_t* data, uint32_t size, const char* owner)
{
    if (!isInitialised())
        return qeSetErrno(QE_ENOMEM);
    const QEerrno err = ghostCheckBuffer(data, size);
    if (err != QE_OK)
        return err;
    // load passes the scratch buffer itself, and memcpy must not be given overlapping ranges.
    if (data != scratchBuffer)
        memcpy(scratchBuffer, data, kGhostBufferBytes);
    // Reached only after the check, so a refused buffer has changed neither lap. Playing the new
    // one needs rebuildPlayIndex first.
    memcpy(saveBuffer, scratchBuffer, kGhostBufferBytes);
    memcpy(playBuffer, scratchBuffer, kGhostBufferBytes);
    setOwnerName(owner);
    downloaded = 0;
    return QE_OK;
}

QEerrno GhostStore::load(QeStream& in, const char* owner)
{
    if (!isInitialised())
        return qeSetErrno(QE_ENOMEM);
    // A short read spoils only the scratch buffer; the save and play buffers are written after the
    // check in loadBuffer.
    const QEerrno err = in.readExact(scratchBuffer, kGhostBufferBytes);
    if (err != QE_OK)
        return err;
    return loadBuffer(scratchBuffer, kGhostBufferBytes, owner);
}

QEerrno GhostStore::writeSave(QeStream& out) const
{
    if (!isInitialised())
        return qeSetErrno(QE_ENOMEM);
    // The whole fixed-size buffer is written whatever its used bytes, which is the exact amount
    // load reads back.
    return out.write(saveBuffer, kGhostBufferBytes);
}

} // namespace game
