// The race's scripted scenes through the sequencer: the track's grid intro before the start
// sequence begins and the podium after the classification, each started and polled by a
// sequencer control. A track whose world carries a "Sequencer" object plays the sequences it
// brought; for the others the documents are read as they stand from data/sequences/
// ("grid_<track>.xml" and "podium.xml") the first time a track needs them. They play when
// "Race.sequences" is set (the default for races of the front end, off for a command-line race
// unless "-sequences"). A scripted run reaches the mark "grid_intro" or "podium" as the scene
// begins. Update thread.
#pragma once
#include "gameplay/trackside/GameSequencerServices.h"
#include "ui/controls/SequencerControl.h"

#include <cstdint>

namespace game {

class GameModule;

class RaceSequences {
public:
    static constexpr float kFrameSeconds = 1.0f / 60.0f; // the race's fixed step
    static constexpr uint32_t kTrackBytes = 64;

    RaceSequences() : services(nullptr), control(nullptr, nullptr) {}

    // One frame of the grid intro: true once it is over (at once when none plays).
    bool playGrid(GameModule& game);
    // One frame of the podium for the winner's place: true once it is over (at once when none plays).
    bool playPodium(GameModule& game);
    // Ready for the next race: neither scene started.
    void rearm();

private:
    enum Scene : uint32_t { eSceneGrid = 0, eScenePodium = 1, eScenes = 2 };
    bool enabled(GameModule& game) const;
    bool load(GameModule& game);
    bool play(GameModule& game, Scene scene, int32_t kind, int32_t driverMode);

    GameSequencerServices services;
    ui::SequencerControl control;
    char loadedTrack[kTrackBytes] = "";
    bool started[eScenes] = {};
    bool over[eScenes] = {};
};

} // namespace game
