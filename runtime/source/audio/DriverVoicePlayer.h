// Driver voices: the lines karts say when race events happen, within their repeat limits, and
// in split screen a second vox line routed to the nearest player's screen. Also the kart message
// kinds' sound events. Karts are named by player slot. Update thread only.
#pragma once
#include "base/core/maths/QeRandom.h"

#include <cstdint>

namespace game {

class AudioRaceView;
class AudioSlotTable;
class SplitScreenAudioRouter;

class DriverVoicePlayer {
public:
    static constexpr uint32_t kHistory = 10;
    static constexpr int32_t kNoDriver = 100;
    static constexpr float kAudibleDistanceSq = 150.0f; // about 12.2 units
    static constexpr float kHumanRepeatSeconds = 5.0f;  // the same line again
    static constexpr float kHumanGapSeconds = 1.0f;     // any line again
    static constexpr uint32_t kMegaBoostRandomSeed = 0x12345678u;

    struct Entry {
        int32_t driver;
        int32_t line;
    };
    // The "audio.sound_reservoir_limits" values.
    struct Limits {
        int32_t checkNumEntries = 0;
        float maxTimeBetweenTriggers = 0.0f;
        int32_t driverDepthCheck = 0;
    };

    // Not owned; all outlive the player.
    DriverVoicePlayer(AudioRaceView& race, SplitScreenAudioRouter& router, AudioSlotTable& slots);

    void setLimits(const Limits& values) { limits = values; }
    const Limits& getLimits() const { return limits; }

    // The line of kart slot `slot` for message `kind`; true when it was said.
    bool playKartLine(uint32_t slot, uint32_t kind);
    // The line of a message kind (20 for none).
    int32_t lineForEvent(uint32_t kind, bool human);
    // A kart message: its line, or its kart sound event (kinds 510-553).
    void onKartMessage(uint32_t slot, uint32_t kind);
    // Posts `eventId` on the kart's emitter (nothing for an AI kart when human-only); see the
    // message kinds' rules.
    void playKartSoundEvent(uint32_t slot, uint32_t eventId, bool humanOnly);

    // Every frame: the human-line timer, and a blank entry after maxTimeBetweenTriggers.
    void age(float dt);
    // At race load: each player's voice bank into its slot; at the end: each unloaded.
    void loadVoiceBanks();
    void unloadVoiceBanks();

    const Entry& getHistory(uint32_t i) const { return history[i]; }
    void clearHistory();
    void pushHistory(int32_t driver, int32_t line);

    bool enabled = true;
    // The clock the random pick is re-seeded from at each use (injectable for tests).
    uint32_t (*clockSeed)() = nullptr;

private:
    bool allowHumanLine(int32_t line);
    bool allowAiLine(int32_t driver, int32_t line) const;
    void postVoxLine(uint32_t slot, const char* voice, bool human, const float position[3]);

    AudioRaceView* race;
    SplitScreenAudioRouter* router;
    AudioSlotTable* slots;
    Limits limits;
    Entry history[kHistory];
    float sinceLastEntry = 0.0f;
    float sinceHumanLine = 0.0f;
    int32_t lastHumanLine = 20;
    qevo::QeRandom random;
};

} // namespace game
