// The voice scheduler: a fixed pool of virtual voices and, once per frame, the pass that updates
// each of them and shares the physical channels out by priority and loudness. The pool and the
// candidate array are allocated once at construction; the pass allocates nothing.
// Sound update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"

namespace qevo {

class QeSoundVirtualVoice;
struct QeSoundVoiceSpatial;

class QeSoundVoiceSchedulerLocal : public QeSoundVoiceScheduler {
public:
    // `allocator` (not owned) must outlive the scheduler; isValid() is false when it ran out.
    QeSoundVoiceSchedulerLocal(QeIAllocPool& allocator, uint32_t voiceCount);
    ~QeSoundVoiceSchedulerLocal() override;
    QeSoundVoiceSchedulerLocal(const QeSoundVoiceSchedulerLocal&) = delete;
    QeSoundVoiceSchedulerLocal& operator=(const QeSoundVoiceSchedulerLocal&) = delete;

    bool isValid() const { return voices != nullptr; }

    QeSoundVirtualVoiceHandle& getNullHandle() override;
    void startVoice(QeSoundVirtualVoiceHandle& handle, const void* data, uint32_t byteCount, int32_t format,
                    uint32_t flags, int32_t priority, QeSoundVoiceClip* clip, uint32_t routing) override;
    void update() override;
    void dumpVoices() override;
    QeSoundVoiceStats getStats() override;

    uint32_t getUsedCount() const { return usedCount; }

private:
    void updateVoice(QeSoundVirtualVoice& voice, double now);
    void spatialise(QeSoundVirtualVoice& voice, const QeSoundVoiceSpatial& spatial, double dt, float* attenuation);
    void applyToChannel(QeSoundVirtualVoice& voice, bool positional);
    void writeSpatialExtras(QeSoundVirtualVoice& voice, const QeSoundVoiceSpatial& spatial);
    void collectCandidates(double now);
    void sortCandidates();
    // Free channels in sorted order; the index of the first candidate that found none.
    uint32_t playCandidates(double now);
    uint32_t stealForCandidates(uint32_t first, double now);
    void settleLeftovers(uint32_t first, double now);
    bool play(QeSoundVirtualVoice& voice, double now);
    bool steal(QeSoundVirtualVoice& candidate, QeSoundVirtualVoice& victim, double now);
    QeSoundVirtualVoice* findVictim(const QeSoundVirtualVoice& candidate);
    void goVirtual(QeSoundVirtualVoice& voice, double now);
    void kill(QeSoundVirtualVoice& voice);
    void freeSlot(QeSoundVirtualVoice& voice);

    QeIAllocPool* allocator;
    uint32_t poolSize;
    uint32_t usedCount;
    uint8_t* used;                 // poolSize bytes, 1 = slot in use
    QeSoundVirtualVoice* voices;   // poolSize records, one block
    QeSoundVirtualVoice** candidates; // poolSize pointers
    uint64_t* candidateKeys;          // poolSize sort keys, beside the candidates while sorting
    uint32_t candidateCount;
    uint32_t peaks[6];
};

// The scheduler of the sound system's slot: args.voices voices from args.general; null when out
// of memory.
QeSoundManager* qeSoundMakeVoiceScheduler(const QeSoundManagerMakeArgs& args);

// The gaps of the candidate sort for `count` candidates, largest first; returns how many (at
// most `capacity` are written).
uint32_t qeSoundVoiceSortGaps(uint32_t count, uint32_t* gaps, uint32_t capacity);

} // namespace qevo
