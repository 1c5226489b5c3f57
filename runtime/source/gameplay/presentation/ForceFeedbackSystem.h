// Force feedback: rumble effects defined as game values (collection "force_feedback", each record
// up to two motor channels of a curve, a duration and a loop flag) are played per pad (input
// player index 0 to 4) with a gain and a time scale; each update sends every pad with a device
// the strongest level per motor through the input system. Update thread only; no locks.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeHashMap.h"
#include "gameplay/base/GameSubsystem.h"
#include "input/system/QeInputBinding.h"

namespace qevo {
class QeConfig;
class QeInputSystem;
struct QeConsoleArgList;
} // namespace qevo

namespace game {

class Player;
class PlayerSystem;
struct GameValue;

// One effect of the "force_feedback" collection, named by its record's metadata name.
struct ForceFeedbackEffect {
    struct Channel {
        GameValue* motor = nullptr; // a graph or float list, sampled as a Catmull-Rom curve over 0..1
        GameValue* time = nullptr;  // duration, s
        GameValue* loop = nullptr;  // non-zero: loops
        bool defined = false;       // all three values exist
    };
    char key[64] = {};
    Channel channels[2];

    // A channel without values, or of duration 0 or less, counts as finished at once and gives 0.
    bool channelFinished(uint32_t channel, float t) const;
    float channelValue(uint32_t channel, float t) const;
    bool finished(float t) const { return channelFinished(0, t) && channelFinished(1, t); }
};

struct ForceFeedbackPlaying {
    float gain;
    float timeScale;
    float time; // s played, already divided by the time scale
};

class ForceFeedbackSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ForceFeedbackSy", parent GameSubsystem
    static const GameSubsystemPools pools;        // "FORCE_FEEDBACK"
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint32_t kPadCount = 5;
    static constexpr uint32_t kMaxEffects = 64;

    ~ForceFeedbackSystem() override;
    // The six console commands, the input system's device notices, the pool (14, recorded),
    // the effect list and the five playing maps (12); active from here on.
    qevo::QEerrno initialise() override;
    // Rebuilds the effect list from "force_feedback" (playing effects stop: their definitions
    // go) and reads "ForceFeedback.enable" (default true).
    void onGameValuesChanged() override;
    // Advances and sends each pad's motors; while paused every pad gets (0, 0). 0.
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override;

    // Null when no effect has the key (or for a null key).
    const ForceFeedbackEffect* findEffect(const char* key) const;
    // Starts or retunes `effect` on the player's pad. Nothing when the system is disabled, the
    // player has no pad below 5 or the pad no device, the player's vibration option is off or
    // the pad is suppressed. A playing effect takes the gain and time scale as given (restart:
    // time 0; gain 0: it stops). A new one is started with the gain clamped to [0, 1] when the
    // effect is not null and that gain is above 0; a time scale of 0 or below is refused (22).
    // 0 otherwise (also when nothing was to be done); 12/28 when the pad's map is full.
    qevo::QEerrno play(const Player* player, const ForceFeedbackEffect* effect, bool restart, float gain, float timeScale);
    void stop(uint32_t pad, const ForceFeedbackEffect* effect);
    void stopAll(uint32_t pad);
    void pause() { paused = true; }
    void resume() { paused = false; }
    void setSuppressed(uint32_t pad, bool flag);
    void setEnabled(bool flag); // false stops every playing effect

    // The input system's notice that a device arrived at or left an input player (a binding
    // listener): a device that can vibrate becomes the pad of its input player index below 5.
    static void onDeviceBinding(void* self, uint32_t bound, uint32_t playerKey, const qevo::QeInputSourceRef& source);
    // Fills empty pads with the vibrating devices the input system lists, in order.
    void refreshSources();

    bool isEnabled() const { return enabled; }
    uint32_t getEffectCount() const { return effects != nullptr ? effects->size() : 0; }
    const ForceFeedbackEffect* getEffect(uint32_t index) const;
    uint32_t getPlayingCount(uint32_t pad) const;
    const ForceFeedbackPlaying* findPlaying(uint32_t pad, const ForceFeedbackEffect* effect) const;
    const qevo::QeInputSourceRef& getPad(uint32_t pad) const { return pads[pad < kPadCount ? pad : 0]; }

    // Not owned; by default the owner's input module's system, player system and configuration.
    void setInputSystem(qevo::QeInputSystem* system) { input = system; }
    void setPlayerSystem(PlayerSystem* system) { players = system; }
    void setConfig(const qevo::QeConfig* store) { config = store; }

private:
    typedef qevo::QeHashMap<const ForceFeedbackEffect*, ForceFeedbackPlaying> PlayingMap;

    static qevo::QEerrno onPlayCommand(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onStopCommand(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onStopAllCommand(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onDebugCommand(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onEnableCommand(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onListCommand(const qevo::QeConsoleArgList& args, void* self);
    void clearEffects();
    void readEnableSetting();

    qevo::QeIAllocPool* pool = nullptr;
    qevo::QeInputSystem* input = nullptr;
    PlayerSystem* players = nullptr;
    const qevo::QeConfig* config = nullptr;
    qevo::QeArray<ForceFeedbackEffect*>* effects = nullptr; // from pool, each effect from pool
    PlayingMap* playing[kPadCount] = {};                    // from pool
    qevo::QeInputSourceRef pads[kPadCount];                 // invalid: no device
    bool suppressed[kPadCount] = {};
    bool enabled = true;
    bool paused = false;
    bool listening = false;
};

} // namespace game
