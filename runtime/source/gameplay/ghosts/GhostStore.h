// The ghost store of a player: three ghost buffers (the lap being recorded, the best lap to save,
// the lap being played), the sample indexes of the recorded and the played buffer, the recording
// and playback channels, and the ghost's current pose. Buffers and indexes are allocated once at
// initialise; nothing is allocated per frame. A buffer from outside (storage, a download) is
// checked in a scratch buffer first and replaces nothing when it fails.
// Update thread, except `load` and `writeSave`, which the save system calls on its own thread
// while no race runs.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"
#include "gameplay/ghosts/GhostBuffer.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeStream;
} // namespace qevo

namespace game {

class GhostComponent;
class TrackSpace;
class TrackVolume;

struct GhostPose {
    qevo::QeVector4 position = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeQuaternion rotation = {0.0f, 0.0f, 0.0f, 1.0f};
};

// Decides when its channel joins a sample and writes its block.
class GhostRecordChannel {
public:
    virtual ~GhostRecordChannel() = default;
    virtual uint32_t getSize() const = 0;
    // `lastSample`: the newest recorded sample holding this channel, null when none.
    virtual bool shouldRecord(float time, const qevo::QeMatrix4& world, const uint8_t* lastSample) const = 0;
    // Writes the block at `cursor`; the cursor after it.
    virtual uint8_t* write(const qevo::QeMatrix4& world, uint8_t* cursor) const = 0;
};

// Produces its part of the pose from the samples around the play time (each may be null).
class GhostPlaybackChannel {
public:
    virtual ~GhostPlaybackChannel() = default;
    virtual void interpolate(float time, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, const uint8_t* p3,
                             GhostPose& pose) const = 0;
    virtual void inspect(const uint8_t*) const {}
};

class GhostPositionRecordChannel final : public GhostRecordChannel {
public:
    static constexpr float kInterval = 2.0f / 15.0f; // s
    uint32_t getSize() const override { return kGhostPositionBytes; }
    bool shouldRecord(float time, const qevo::QeMatrix4& world, const uint8_t* lastSample) const override;
    uint8_t* write(const qevo::QeMatrix4& world, uint8_t* cursor) const override;
};

class GhostRotationRecordChannel final : public GhostRecordChannel {
public:
    static constexpr float kInterval = 1.0f / 15.0f; // s
    uint32_t getSize() const override { return kGhostRotationBytes; }
    bool shouldRecord(float time, const qevo::QeMatrix4& world, const uint8_t* lastSample) const override;
    uint8_t* write(const qevo::QeMatrix4& world, uint8_t* cursor) const override;
};

class GhostPositionPlaybackChannel final : public GhostPlaybackChannel {
public:
    void interpolate(float time, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, const uint8_t* p3,
                     GhostPose& pose) const override;
};

class GhostRotationPlaybackChannel final : public GhostPlaybackChannel {
public:
    void interpolate(float time, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, const uint8_t* p3,
                     GhostPose& pose) const override;
};

// The quaternion of a world matrix's rotation rows quantised as the rotation block stores it.
void ghostQuantiseRotation(const qevo::QeMatrix4& world, int8_t out[4]);
// Offset of channel `bit`'s block inside a sample of `mask`.
uint32_t ghostBlockOffset(uint32_t mask, uint32_t bit);
// World matrix of a pose (rows: right, up, forward, position).
void ghostPoseMatrix(const GhostPose& pose, qevo::QeMatrix4* out);

class GhostStore {
public:
    static constexpr uint32_t kNameBytes = 128;

    GhostStore(qevo::QeIAllocPool& pool, void* gameModule, uint32_t reserved);
    ~GhostStore(); // shutdown

    // The buffers, scratch and staging from the pool; QE_ENOMEM (recorded) when one is missing,
    // with nothing kept. The play buffer starts empty, the others too.
    qevo::QEerrno initialise();
    void shutdown();
    bool isInitialised() const { return recordBuffer != nullptr; }

    // --- Recording (player 0's kart at `time` s into the lap; nothing without a world matrix).
    void record(float time, const qevo::QeMatrix4* kartWorld, bool finalSample);
    // Cursor back after the header, index emptied, bufferFull cleared.
    void restartRecording();
    // The recorded lap is complete with `lapTime` s: its lap time in ms is written, and it is
    // copied into the save buffer when it beats the saved lap (or none is saved) and into the
    // play buffer, owned by `ownerName`, when it beats the played lap (or none is played).
    void completeLap(float lapTime, const char* ownerName);
    // "ghost_copybuffer": the recording buffer into the play buffer, not downloaded.
    void copyRecordingToPlay();

    // --- Playing. The pose at `time` s into the played lap into the store (and onto the ghost
    // kart when there is one); the track distance from `track` when given. False when the play
    // buffer is empty.
    bool play(float time, GhostComponent* ghostKart, const TrackSpace* track);
    // The pose alone; false with an empty play index (identity pose then).
    bool evaluatePose(float time, GhostPose* out) const;
    // Applies a pending download, then indexes the play buffer's samples.
    void rebuildPlayIndex();
    void clearPlayBuffer(const char* ownerName);
    // Checked and copied now; it replaces the play buffer at the next index rebuild. A buffer
    // that fails the check is refused (QE_EFTYPE) and nothing changes.
    qevo::QEerrno setPendingDownload(const uint8_t* data, uint32_t size, const char* ownerName);
    // The view and playback reset: not visible, no track distance, identity pose, no hint.
    void resetView();
    // Each played sample to the playback channels' inspection.
    void inspectPlayBuffer() const;

    // --- Storage. `load` reads 65,536 bytes into a scratch buffer and checks them: on success
    // they become the save and the play buffer (owned by `ownerName`); a stream error or a
    // refused buffer leaves both as they were. `loadBuffer` is the same from memory.
    qevo::QEerrno load(qevo::QeStream& in, const char* ownerName);
    qevo::QEerrno loadBuffer(const uint8_t* data, uint32_t size, const char* ownerName);
    qevo::QEerrno writeSave(qevo::QeStream& out) const;

    // --- What the HUD, the tools and the tests read.
    const uint8_t* getRecordBuffer() const { return recordBuffer; }
    const uint8_t* getSaveBuffer() const { return saveBuffer; }
    const uint8_t* getPlayBuffer() const { return playBuffer; }
    uint32_t getRecordCount() const { return recordCount; }
    uint32_t getPlayCount() const { return playCount; }
    uint32_t getRecordSampleOffset(uint32_t i) const { return i < recordCount ? recordIndex[i] : 0; }
    uint32_t getWriteCursor() const { return writeCursor; }
    bool isBufferFull() const { return bufferFull != 0; }
    bool isGhostVisible() const { return ghostVisible != 0; }
    bool isDownloaded() const { return downloaded != 0; }
    bool hasPendingDownload() const { return pendingDownload != 0; }
    const char* getOwnerName() const { return ownerName; }
    float getGhostTrackDistance() const { return ghostTrackDistance; }
    const qevo::QeMatrix4& getGhostMatrix() const { return ghostMatrix; }
    int32_t getMedal() const { return medal; }
    void setMedal(int32_t value) { medal = value; } // the lap handler's: -1 none, 0 gold, 1 silver, 2 bronze

private:
    const uint8_t* lastRecordedWith(uint32_t bit) const;
    void bracket(float time, int32_t* lo, int32_t* hi) const;
    void neighbours(int32_t lo, int32_t hi, uint32_t bit, const uint8_t** p) const;
    bool appendSample(float time, uint32_t mask, uint32_t payloadBytes);
    void setOwnerName(const char* name);

    qevo::QeIAllocPool& pool;
    void* gameModule;  // the owning game module; not owned
    uint32_t reserved;
    GhostPositionRecordChannel positionRecord;
    GhostRotationRecordChannel rotationRecord;
    GhostPositionPlaybackChannel positionPlayback;
    GhostRotationPlaybackChannel rotationPlayback;
    const GhostRecordChannel* recordChannels[kGhostChannelCount] = {};
    const GhostPlaybackChannel* playbackChannels[kGhostChannelCount] = {};

    uint8_t* recordBuffer = nullptr; // from the pool, 65,536 bytes each
    uint8_t* saveBuffer = nullptr;
    uint8_t* playBuffer = nullptr;
    uint8_t* scratchBuffer = nullptr;  // a loaded buffer while it is checked
    uint8_t* pendingBuffer = nullptr;  // a checked download until the next index rebuild
    uint8_t* staging = nullptr;        // a sample's blocks before they join the buffer
    uint32_t recordIndex[kGhostMaxSamples];
    uint32_t recordCount = 0;
    uint32_t writeCursor = kGhostHeaderBytes;
    uint8_t bufferFull = 0;
    int32_t medal = -1;
    uint32_t playIndex[kGhostMaxSamples];
    uint32_t playCount = 0;
    uint8_t ghostVisible = 0;
    char ownerName[kNameBytes] = "";
    float ghostTrackDistance = -1.0f;
    qevo::QeMatrix4 ghostMatrix;
    TrackVolume* volumeHint = nullptr;
    uint8_t pendingDownload = 0;
    char pendingName[kNameBytes] = "";
    uint8_t downloaded = 0;
};

} // namespace game
