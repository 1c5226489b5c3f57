// The "AudioQueue" message that asks for a cue on a local player's channel, posted from any
// thread or system and played on the update thread.
#pragma once
#include "tasks/messaging/QeMessage.h"

#include <cstdint>

namespace game {

class TriggerHudAudioEvent : public qevo::QeMessage {
public:
    TriggerHudAudioEvent() = default;
    TriggerHudAudioEvent(uint32_t cue, uint32_t player) : cue(cue), player(player) {}
    const char* getTypeName() const override { return "TriggerHUDAudioEvent"; }
    uint32_t cue = 0;
    uint32_t player = 0;
};

} // namespace game
