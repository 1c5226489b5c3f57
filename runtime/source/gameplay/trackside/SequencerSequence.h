// One sequence of a sequencer document: its name, trigger, length and skip rule, its tracks, and
// its playback state. The tracks (and their markers) come from the sequence's pool and go back
// there when the sequence is destroyed.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeIXmlReader;
} // namespace qevo

namespace game {

class SequencerTrack;

enum SequencerTrigger : int32_t {
    eTriggerNone = -1,
    eTriggerStartRace = 0,
    eTriggerEndRaceNoWin = 1,
    eTriggerEndRaceP1 = 2,
    eTriggerEndRaceP2 = 3,
    eTriggerEndRaceP3 = 4,
    eTriggerEndRaceP4 = 5,
    eTriggerEndRaceP6 = 6,
};

// What the sound of a sequence is told: the grid, a podium with a winner, a podium without.
enum SequenceKind : int32_t { eSequenceGrid = 0, eSequencePodium = 1, eSequencePodiumNoWin = 2 };

class SequencerSequence {
public:
    static constexpr uint32_t kNameBytes = 64;
    static constexpr int32_t kNoLength = -1; // no "length" attribute: the sequence ends with its markers

    explicit SequencerSequence(qevo::QeIAllocPool& pool);
    ~SequencerSequence(); // every track destroyed into the pool
    SequencerSequence(const SequencerSequence&) = delete;
    SequencerSequence& operator=(const SequencerSequence&) = delete;

    // Reads the "Sequence" element the reader is on: "name" (cut to 63 characters), "length"
    // (decimal), "trigger" (exact trigger name, other text -1), "skip" (a boolean; absent keeps
    // 1), then its "Track" children in any letter case (other children skipped; a track the pool
    // cannot make, or whose attributes do not parse, is left out). 5 when "length" or "skip" does
    // not parse (nothing read). The reader is left inside the element.
    qevo::QEerrno read(qevo::QeIXmlReader& reader);

    // The trigger of a trigger name (compared exactly); -1 for none of the seven or null.
    static int32_t triggerOfName(const char* name);
    // 0 for the grid trigger, 2 for the no-win podium, 1 for the others.
    static int32_t kindOfTrigger(int32_t trigger);

    bool isGrid() const { return trigger == eTriggerStartRace; }
    int32_t kind() const { return kindOfTrigger(trigger); }
    // Every marker of every track has finished.
    bool isFinished() const;
    // Every marker armed again.
    void rearm();

    qevo::QeIAllocPool& pool;
    char name[kNameBytes] = {};
    int32_t length = kNoLength; // s, as read
    int32_t trigger = eTriggerNone;
    uint8_t playing = 0;
    uint8_t skippable = 1;
    uint8_t flag = 0;
    float elapsed = 0.0f; // s since begin
    qevo::QeArray<SequencerTrack*> tracks;
};

} // namespace game
