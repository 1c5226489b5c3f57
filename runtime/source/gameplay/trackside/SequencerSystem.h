// The sequencer: plays the scripted scenes around a race (the intro on the starting grid, the
// podium after the finish). A loaded document gives a set of sequences, each with tracks of timed
// markers; the front end's sequencer control selects one, begins it, polls it every frame and
// ends it. Markers start once the sequence's elapsed time passes their time, run until they
// finish, and are reset and re-armed when the sequence ends, so a sequence plays the same every
// time. What playing does to the rest of the game goes through SequencerServices. Update thread.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "gameplay/base/GameSubsystem.h"

namespace qevo {
class QeIXmlReader;
class QeXmlAsset;
} // namespace qevo
namespace ui {
class SequencerControl;
}

namespace game {

class PodiumComponent;
class SequencerSequence;
class SequencerServices;
class SequencerSpawnComponent;
class SequencerTrack;
struct SequencerMarker;

class SequencerSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SequencerSystem", parent GameSubsystem
    static const GameSubsystemPools pools;        // "SEQUENCER", "SYSTEM_MODULES"
    static constexpr float kSkipFadeTime = 0.5f;  // s a skipped podium sequence fades before it ends
    static constexpr int32_t kHideEventBoardShot = 6; // the grid's camera marker that hides the event board
    const qevo::QeObjectTypeInfo* getType() const override;

    SequencerSystem();
    ~SequencerSystem() override;
    qevo::QEerrno initialise() override; // the pools (14, recorded, when one is missing); active
    // The "Sequencer" and "SequencerSpawn" factories, over the "SEQUENCER" pool; nothing without
    // the game's list.
    qevo::QEerrno registerComponentTypes() override;
    // Advances the selected sequence while it plays: markers whose time the elapsed time has
    // passed start, started ones update until they finish. 0.
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override; // unloads the sequences, forgets the podiums

    // Reads a "Sequencer" document (the reader opened, not yet on its root) into the sequence set:
    // each "Sequence" child in document order (element names in any letter case; other elements
    // skipped; a sequence the pool cannot make or whose attributes do not parse is left out). 0;
    // 14 before initialise; 5 when the document has no "Sequencer" root (the set is then as it was).
    qevo::QEerrno loadSequences(qevo::QeIXmlReader& reader);
    // The same from a loaded document asset, read from its start (the "Sequencer" component's);
    // the codes of loadSequences, or the reader's when it does not open. A document read here
    // counts until the sequences are unloaded.
    qevo::QEerrno loadDocument(qevo::QeXmlAsset& document);
    uint32_t getWorldDocumentCount() const { return worldDocuments; }
    // Every sequence, track and marker freed; nothing selected.
    void unloadSequences();

    // An active set piece joins the spawn list (12 when it cannot grow, 14 before initialise):
    // every track of its name binds to it, then the set pieces are hidden. Leaving the list, the
    // last one frees its storage and every track forgets its set piece.
    qevo::QEerrno addSpawn(SequencerSpawnComponent* spawn);
    void removeSpawn(SequencerSpawnComponent* spawn);
    uint32_t getSpawnCount() const { return spawns != nullptr ? spawns->size() : 0; }
    // The podiums and the set pieces of the first-place podium sequence hidden.
    void hideSetPieces();
    uint32_t getSequenceCount() const { return sequences != nullptr ? sequences->size() : 0; }
    SequencerSequence* getSequence(uint32_t i) const { return i < getSequenceCount() ? (*sequences)[i] : nullptr; }

    // Where playing reaches the game; null: the defaults of SequencerServices. Not owned.
    void setServices(SequencerServices* services);

    // Kind 0: the last grid sequence, then the set pieces hidden; 2-6: the last sequence with that
    // trigger, then the podium colours applied; other kinds select none, then hide (kind 0 or
    // below) or light (above). A sequence whose trigger matched no name is never selected.
    void select(int32_t kind);
    SequencerSequence* getSelected() const { return selected; }
    // A podium sequence: SEQUENCER_TRIGGER_SET_POSITION for every track with a set piece and an
    // animation track id.
    void sendPodiumPositions();
    // Starts the selected sequence: its camera objects, the podium names, the sound, the full
    // screen layout, RACE_FLOW_GRID_BEGIN or RACE_FLOW_PODIUM_BEGIN, the karts' low detail.
    void begin();
    // Polled every frame by the control; true once the sequence is over (none selected, skipped,
    // ended, or every marker finished). "Skip" (offline, skippable sequences) ends a grid sequence
    // at once and a podium sequence kSkipFadeTime after the screen fades out.
    bool updatePlayback(float timeStep);
    // Stops, resets and re-arms the selected sequence; the game cameras and layout come back and
    // RACE_FLOW_GRID_END or RACE_FLOW_PODIUM_END is sent.
    void endPlayback();
    // The control that started the running sequence (told to hide the event board). Not owned.
    void setStartingControl(ui::SequencerControl* control) { startingControl = control; }
    ui::SequencerControl* getStartingControl() const { return startingControl; }
    bool isSkipping() const { return skipping != 0; }
    int32_t getCameraMarkerCount() const { return cameraMarkers; }

    // Reads the marker element the reader is on into a new marker from `pool` (the caller frees
    // it there with qeDeleteFromPool): "type" (a marker type name in any letter case), "time",
    // and the attributes of its type ("animID", "randomMin", "randomMax"; "camera" (cut to 255
    // characters), "length", "relative_track_id"). Null when the type is unknown, a number does
    // not parse (5 recorded) or the pool refuses.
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
    void applyPodiumColours();
    void bindSpawn(SequencerSpawnComponent& spawn);
    void showSpawnsOf(const SequencerSequence& sequence, bool visible);
    void spawnCameras(SequencerSequence& sequence);
    qevo::QeMatrix4 cameraTransform(const SequencerSequence& sequence, const SequencerMarker& marker) const;
    void advance(SequencerSequence& sequence, float timeStep);
    void startMarker(SequencerSequence& sequence, SequencerTrack& track, SequencerMarker& marker);
    void updateMarker(SequencerSequence& sequence, SequencerMarker& marker);
    void resetMarker(SequencerMarker& marker);
    void startAnimation(SequencerSequence& sequence, SequencerTrack& track, SequencerMarker& marker);
    void startCamera(SequencerSequence& sequence, SequencerMarker& marker);
    void updateCamera(SequencerSequence& sequence, SequencerMarker& marker);

    qevo::QeIAllocPool* taken[2] = {};
    SequencerSequence* selected = nullptr;
    qevo::QeArray<SequencerSequence*>* sequences = nullptr; // from "SEQUENCER"; created on first load
    qevo::QeArray<PodiumComponent*>* podiums = nullptr;      // from "SYSTEM_MODULES"
    qevo::QeArray<SequencerSpawnComponent*>* spawns = nullptr; // from "SYSTEM_MODULES"
    ui::SequencerControl* startingControl = nullptr;
    SequencerServices* services = nullptr; // never null: the defaults when none is set
    uint32_t savedLayout = 0;
    uint8_t ended = 0;
    float skipFadeTime = kSkipFadeTime;
    float skipTimer = kSkipFadeTime;
    uint8_t skipping = 0;
    int32_t cameraMarkers = 0; // camera markers started in the running sequence
    uint32_t worldDocuments = 0; // documents read from assets since the last unload
};

} // namespace game
