// One sound game object ("channel") per local player 0-3. Cues play on a player's channel and,
// in split screen, a routing event on the same channel tells the banks whose screen the sound
// belongs to. Update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundSystem.h"

#include <cstdint>

namespace game {

class AudioRaceView;
class SoundCueTable;

class GameAudioPlayer {
public:
    static constexpr uint32_t kChannels = 4;
    // The channel game parameters; entry 2 is "speed".
    enum Parameter : uint32_t { kParameter0 = 0, kParameter1 = 1, kParameterSpeed = 2, kParameters = 3 };
    static constexpr uint32_t kParameterIds[kParameters] = {0xEC069257u, 0x56E49313u, 0x105F2796u};

    // Neither is owned; `race` may be null (single screen).
    GameAudioPlayer(int32_t owner, SoundCueTable& cues, AudioRaceView* race) : owner(owner), cues(&cues), race(race) {}
    ~GameAudioPlayer(); // releases the channels, player 3 first
    GameAudioPlayer(const GameAudioPlayer&) = delete;
    GameAudioPlayer& operator=(const GameAudioPlayer&) = delete;

    void createChannels();
    void destroyChannels();
    // Posts cue `index` on the player's channel, and the routing event of `category` (2-11) in
    // split screen; true when the cue played. False for a player above 3 or without a channel.
    bool playCue(uint32_t index, uint32_t player, uint32_t category);
    bool play(qevo::QeSoundEventDescriptionHandle handle, uint32_t player, uint32_t category);
    // False when not enabled, for player -1 or above 3, or without a channel.
    bool setChannelParameter(uint32_t entry, float value, int32_t player);

    // The routing event id of a category (2-11) for a player (0-3); 0 for none.
    static uint32_t routingEventId(uint32_t category, uint32_t player);

    bool isEnabled() const { return enabled; }
    qevo::QeSoundGameObject* getChannel(uint32_t player) const { return player < kChannels ? channels[player].get() : nullptr; }
    int32_t owner;

private:
    SoundCueTable* cues;
    AudioRaceView* race;
    bool enabled = false;
    qevo::QeSoundGameObjectRef channels[kChannels];
};

} // namespace game
