// The game's sounds by small index: 253 event handles looked up once per world from the fixed
// cue ids (slot i always takes id i). Slot 206 is never filled. Update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "audio/AudioContent.h"

namespace game {

class SoundCueTable {
public:
    explicit SoundCueTable(int32_t owner) : owner(owner) {}

    void fillFrontEnd(); // slots 0-34
    void fillRace();     // slots 3-205
    void fillTheme(uint32_t theme); // the theme's range (1-8); nothing for others
    // A copy of the slot's handle after its validity check (a stale one comes back invalid);
    // invalid past the table.
    qevo::QeSoundEventDescriptionHandle getCue(uint32_t index);
    void invalidateAll();

    int32_t owner;

private:
    void fill(uint32_t first, uint32_t last);
    qevo::QeSoundEventDescriptionHandle cues[kCueSlots];
};

} // namespace game
