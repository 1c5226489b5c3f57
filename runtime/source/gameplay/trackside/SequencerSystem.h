// The sequencer: plays scripted sequences (start-of-race and podium scenes) whose tracks hold
// timed markers. So far its pools, its marker reader and the list of podiums that register with
// it; sequence reading and playback come with the sequencer's own work.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "gameplay/base/GameSubsystem.h"

namespace qevo {
class QeIXmlReader;
}

namespace game {

class PodiumComponent;

// One timed marker of a track, as a "Marker" element gives it.
struct SequencerMarker {
    char type[64] = {};
    float time = 0.0f;      // s from the start of the sequence
    char camera[64] = {};
    float length = 0.0f;    // s
    int32_t animId = -1;
    float randomMin = 0.0f;
    float randomMax = 0.0f;
    int32_t relativeTrackId = -1;
};

class SequencerSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SequencerSystem", parent GameSubsystem
    static const GameSubsystemPools pools;        // "SEQUENCER", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;

    SequencerSystem();
    ~SequencerSystem() override;
    qevo::QEerrno initialise() override; // the pools (14, recorded, when one is missing)
    qevo::QEerrno shutdown() override;   // forgets the podiums

    // Reads the marker element the reader is on into a new marker from `pool` (the caller frees
    // it there with qeDeleteFromPool). Null when the pool refuses or an attribute does not parse.
    static SequencerMarker* readMarker(qevo::QeIAllocPool& pool, qevo::QeIXmlReader& reader);

    // Called by a podium once its model is set up; 0, or 12 when the list cannot grow (14 before
    // initialise).
    qevo::QEerrno registerPodium(PodiumComponent* podium);
    // Removing the last podium frees the list's storage.
    void unregisterPodium(PodiumComponent* podium);
    PodiumComponent* getPodium(uint32_t i) const { return i < getPodiumCount() ? (*podiums)[i] : nullptr; }
    // The results sequence's lights: every podium shows, lit by colours[platform position - 1]
    // for positions 1 to 3 and by colours[3] otherwise.
    void lightPodiums(const qevo::QeVector4 colours[4]);
    // Every podium hidden (the set pieces of a grid sequence).
    void hidePodiums();
    // The podium colours a podium sequence lights them with: all white, then places 1 to 3 from
    // "teams.podium_colours.1st_colour" ... "3rd_colour" for team mode 0, or from the colours of
    // the first three teams of the result order (`teamOrder`, "teams.colours.team_id_N") for team
    // modes 1 to 4; each packed byte / 255. A missing or non-colour value leaves its place white.
    static void podiumColours(int32_t teamMode, const int32_t teamOrder[3], qevo::QeVector4 out[4]);
    uint32_t getPodiumCount() const { return podiums != nullptr ? podiums->size() : 0; }

    qevo::QeIAllocPool* getSequencerPool() const { return taken[0]; }

private:
    qevo::QeIAllocPool* taken[2] = {};
    qevo::QeArray<PodiumComponent*>* podiums = nullptr; // from "SYSTEM_MODULES"
};

} // namespace game
