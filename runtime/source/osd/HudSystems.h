// The HUD's systems. Each has its type record, takes its pools in initialise (14, recorded, when
// one is missing) and sets the flags the game module relies on; what more one does is said at its
// class.
#pragma once
#include "gameplay/base/GameSubsystem.h"

namespace game {

class HudAudioSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "HudAudioSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "AUDIO_GAME"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

    // The game audio player's cue (5 the race pauses, 6 it resumes or quits); until the HUD's
    // sounds exist the cues are only counted and traced.
    void playCue(uint32_t cue);
    uint32_t lastCue = 0;
    uint32_t cueCount = 0;
    static constexpr uint32_t kCues = 256;
    uint16_t playedCount[kCues] = {}; // per cue, for the debug views and tests

private:
    qevo::QeIAllocPool* taken[1] = {};
};

class OsdModule : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "OsdModule", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

} // namespace game
