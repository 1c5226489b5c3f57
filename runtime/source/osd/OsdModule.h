// The in-race HUD: per local player (quadrant 0-3) one element of each of twenty kinds, plus the
// starting lights and the progress bar shared by all (the bar published under its plain name). While "Hud.visible" holds, activate (the
// race starts) attaches and enters the elements of every local player, which publish their
// records as "%s[%u]", and opens each player's HUD layout "hud[%u]" in the scene "hud_scene[%u]";
// update runs the elements in kind order, the interference levels and one deferred on-screen
// message a frame while the race runs; deactivate undoes activate. The six osd_* console commands
// answer whether or not the HUD is visible. Update thread only.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/race/RaceGameSubsystem.h"
#include "osd/HudPlayerView.h"
#include "osd/OsdRaceView.h"
#include "osd/OsdTuning.h"

#include "base/core/maths/QeRandom.h"

namespace qevo {
class QeConfig;
class QeIAllocPool;
class QeUIModule;
struct QeConsoleArgList;
} // namespace qevo

namespace game {

class OsdElement;
class OsdElementProgressBar;
class OsdElementStartingLights;
class Player;
class PlayerSystem;
class RaceFlowSystem;
class RaceManagerSystem;

// A message waiting for the race to run, sent as "OSDONSCREENMESSAGE".
struct OsdDeferredMessage {
    static constexpr uint32_t kTextBytes = 64;
    int32_t quadrant = -1; // -1 free
    int32_t type = -1;
    char text[kTextBytes] = "";
    int32_t value = -1;
};

// "IXONETCONNECTIONCHANGED": the back-end connection's new and old status (0 disconnected, 1 and
// 2 connecting, 3 connected).
struct ConnectionChangedMessage {
    GameMessageHeader header;
    int32_t status;
    int32_t previous;
};
static_assert(sizeof(ConnectionChangedMessage) == 16, "the listeners read 16-byte records");

// The screen interference of one quadrant: its level follows the Static power-up at `rate` per
// second.
struct OsdStaticEffect {
    static constexpr float kRate = 2.2f;
    float level = 0.0f; // 0..1
    float rate = kRate;
    uint8_t quadrant = 0;
};

// "%d%s" of `position` + 1 (0 the leader) and the module's suffix for it; the number alone
// without a module or past its suffixes.
void osdWritePositionText(int32_t position, char* out, uint32_t capacity);

class OsdModule : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "OsdModule", parent RaceGameSubsystem
    static const GameSubsystemPools pools;        // none: the elements come from "UI" of "UPDATE"
    static constexpr uint32_t kQuadrants = 4;
    static constexpr uint32_t kDeferredMessages = 10;
    static constexpr uint32_t kSuffixes = 12;
    // The element kinds in update order; the name each publishes is in kindName.
    enum Kind : uint32_t {
        kRightPill = 0,
        kLeftPill = 1,
        kOnScreenMessage = 2,
        kPowerupIndicator = 3,
        kIngameId = 4,
        kAwardBadges = 5,
        kBadgeResult = 6,
        kKingOfScreen = 7,
        kLivePosition = 8,
        kPowerupWarning = 9,
        kScoringWidget = 10,
        kPlain = 11,
        kTeamIcon = 12,
        kRacingLineMessage = 13,
        kPitWarning = 14,
        kTeamModifier = 15,
        kScreenFade = 16,
        kTimeTrialBar = 17,
        kFuelPump = 18,
        kSafetyCar = 19,
        kKindCount = 20,
    };
    static const char* kindName(uint32_t kind); // null for the plain kind and past the table

    // The systems the HUD reads; unset ones come from the game module at initialise. Not owned.
    struct Links {
        RaceManagerSystem* race = nullptr;
        RaceFlowSystem* flow = nullptr;
        PlayerSystem* players = nullptr;
        qevo::QeUIModule* ui = nullptr;
        const qevo::QeConfig* config = nullptr;
        qevo::QeIAllocPool* pool = nullptr; // the elements'
    };

    OsdModule();  // becomes the instance
    ~OsdModule() override; // shutdown's work if it has not run; the instance is cleared
    const qevo::QeObjectTypeInfo* getType() const override;
    static OsdModule* instance; // the one module; null before construction and after destruction

    void setLinks(const Links& value) { links = value; }
    // A test's race in place of the game's, set before initialise; not owned.
    void setRaceView(const OsdRaceView* view) { raceView = view; }

    // "Hud.visible", the control factories and the marshal, the elements when visible, the
    // console commands. 0.
    qevo::QEerrno initialise() override;
    qevo::QEerrno registerComponentTypes() override { return qevo::QE_OK; }
    void onGameValuesChanged() override; // the osd.* values
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override; // the elements go
    void activate() override;
    void deactivate() override;

    bool isHudVisible() const { return hudVisible; }
    bool isRaceActive() const { return raceActive != 0; }
    bool isPaused() const { return paused != 0; }
    OsdElement* getElement(uint32_t kind, uint32_t quadrant) const;
    OsdElementStartingLights* getStartingLights() const { return startingLights; }
    OsdElementProgressBar* getProgressBar() const { return progressBar; }
    const OsdRaceView& getRaceView() const;
    const OsdTuning& getTuning() const { return tuning; }
    // The generator of the power-up roulette, seeded kRouletteSeed at construction.
    static constexpr uint32_t kRouletteSeed = 0x12345678u;
    qevo::QeRandom& getRandom() { return random; }
    // The local players' projections, updated at the start of each frame.
    const HudPlayerView& getPlayerView(uint32_t quadrant) const { return views[quadrant < kQuadrants ? quadrant : 0]; }
    uint32_t getLocalPlayerCount() const;

    // Queues an on-screen message until the race runs: nothing for a quadrant above 3, a type of
    // -1 or a type already queued; the eleventh is dropped.
    void addTextEntry(int32_t quadrant, int32_t type, const char* text, int32_t value);
    void clearTextEntries();
    const OsdDeferredMessage& getTextEntry(uint32_t index) const { return deferred[index < kDeferredMessages ? index : 0]; }

    // Interference: on while the quadrant's Static byte or its debug byte is set.
    void setStaticActive(uint32_t quadrant, bool on);
    bool isInterferenceOn(uint32_t quadrant) const;
    float getStaticLevel(uint32_t quadrant) const { return quadrant < kQuadrants ? staticEffects[quadrant].level : 0.0f; }
    uint8_t kingOfScreenDebug[kQuadrants] = {};
    int32_t kingOfScreenLevel[kQuadrants] = {};
    uint8_t staticDebug[kQuadrants] = {};

    // The localised texts while the race is active.
    const char* getPositionSuffix(uint32_t position) const { return position < kSuffixes ? suffixes[position] : nullptr; }
    const char* getMinuteSeparator() const { return minuteSeparator; }
    const char* getDecimalSeparator() const { return decimalSeparator; }
    const char* getLapTimeText() const { return lapTimeText; } // null without a localised text
    float getTimeSinceFinish() const { return timeSinceFinish; }

    // Race-flow handlers (public for the bus's trampolines).
    void onRaceBegin(const GameMessageHeader* message);
    void onRaceStart(const GameMessageHeader*) {}
    void onRaceFinished(const GameMessageHeader* message);
    void onRaceQuit(const GameMessageHeader* message);
    void onConnectionChanged(const GameMessageHeader* message);
    static void onRacePause(void* self);
    static void onRaceUnpause(void* self);

private:
    class GameRaceView;
    void bindLinks();
    void createElements();
    void destroyElements();
    void registerControlFactories();
    void registerDebugCommands();
    void subscribeRaceFlow();
    void unsubscribeRaceFlow();
    void localiseTexts();
    void clearTexts();
    void attachElements();
    void openHudScenes();
    void closeHudScenes();
    void runStaticEffects(float dt);
    void sendPendingMessage();
    void compactTextEntries();
    Player* localPlayerOf(uint32_t quadrant) const;
    void forEachElement(void (*visit)(OsdElement& element));
    static qevo::QEerrno onTriggerAward(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onTriggerMessage(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onUntriggerMessage(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onToggleKosDebug(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onSetKosLevel(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onToggleStaticDebug(const qevo::QeConsoleArgList& args, void* self);

    Links links;
    const OsdRaceView* raceView = nullptr; // a test's
    GameRaceView* gameView = nullptr;      // the game's own, made at initialise
    OsdTuning tuning;
    qevo::QeRandom random;
    HudPlayerView views[kQuadrants];
    bool hudVisible = false; // "Hud.visible"
    bool elementsMade = false;
    bool factoriesRegistered = false;
    OsdElementStartingLights* startingLights = nullptr;
    OsdElementProgressBar* progressBar = nullptr; // one for all local players, "hud_progress_bar"
    OsdElement* elements[kKindCount][kQuadrants] = {};
    float raceClock = 0.0f;
    uint8_t paused = 0;
    uint8_t raceActive = 0;
    uint8_t raceFinished = 0;
    float timeSinceFinish = 0.0f;
    OsdDeferredMessage deferred[kDeferredMessages];
    uint8_t staticActive[kQuadrants] = {};
    OsdStaticEffect staticEffects[kQuadrants];
    const char* suffixes[kSuffixes] = {};
    char suffixKeys[kSuffixes][24] = {}; // a suffix without a localised text shows its key
    const char* lapTimeText = nullptr;
    const char* minuteSeparator = nullptr;
    const char* decimalSeparator = nullptr;
    MessageSubscription raceFlow[6]; // RACE_FLOW_BEGIN, _START, _RESTART, _FINISHED, _QUIT, IXONETCONNECTIONCHANGED
};

} // namespace game
