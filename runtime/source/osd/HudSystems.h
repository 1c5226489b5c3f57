// The HUD's systems. Each has its type record, takes its pools in initialise (14, recorded, when
// one is missing) and sets the flags the game module relies on; what more one does is said at its
// class.
#pragma once
#include "gameplay/base/GameSubsystem.h"
#include "osd/OsdModule.h"

struct lua_State;

namespace qevo {
class QeMessage;
class QeMessageQueue;
}

namespace game {

class AudioAssetGroupLoader;
class AudioAssetGroupManager;
class AudioRaceView;
class AudioSequencerNode;
class AudioSlotTable;
class DriverVoicePlayer;
class GameAudioGroupLoader;
class GameAudioPlayer;
class GameAudioRaceView;
class Kart;
class SoundCueTable;
class SplitScreenAudioRouter;
struct AudioMusicState;

// Owner of the game audio helpers: the cue table, the game audio player's channels, the driver
// voices, the music state, the split-screen router, the audio slots and the "AudioQueue". Each
// frame it dispatches the queue, updates the slots, fills the race music's theme cues once
// loaded, runs the music, ages the voice history and runs the router. Update thread only, except
// posting to the queue.
class HudAudioSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "HudAudioSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "AUDIO_GAME", "AUDIO_RACE"
    static constexpr const char* kQueueName = "AudioQueue";
    HudAudioSystem();
    ~HudAudioSystem() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    // The pools, then the helpers (12 when one cannot be made); the queue only when the update
    // context has the message pools.
    qevo::QEerrno initialise() override;
    // The "HudAudioHelperComponent" and "AudioAssetGroupManager" factories.
    qevo::QEerrno registerComponentTypes() override;
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override; // releases the helpers in their order
    void onGameValuesChanged() override;

    // Tests put their race and asset groups in before initialise; not owned.
    void setServices(AudioRaceView* race, AudioAssetGroupLoader* loader);

    // A world starts: the cue table filled (the front end's or a race's), the channels made and
    // the speaker-mode event posted until a post has failed.
    void onWorldStart(bool frontEnd);
    void onWorldEnd();
    // A race begins: its world start, the music of its theme (1-8, the race mode) and every
    // player's voice bank; it ends: the voice banks, the race music and the channels go.
    void onRaceBegin(uint32_t theme);
    void onRaceEnd();
    // Whether the world that starts is the front end's ("frontend_world").
    bool isFrontEndWorld() const;
    // The asset-group managers: the first registered owns the music.
    void registerMusicOwner(AudioAssetGroupManager* manager);
    void unregisterMusicOwner(AudioAssetGroupManager* manager);
    qevo::QeIAllocPool* getComponentPool() const { return taken[0]; }
    // Race music of a theme (1-8) into slot 32; other themes do nothing.
    void loadRaceMusic(uint32_t theme);
    void unloadRaceMusic();

    // A cue on the first local player's channel (5 the race pauses, 6 it resumes or quits).
    void playCue(uint32_t cue);
    // A cue on a local player's channel with a routing category.
    void playPlayerCue(uint32_t cue, int32_t localPlayer, uint32_t category);
    // A kart's sound event on its emitter.
    void playKartSound(const Kart& kart, uint32_t eventId);
    // A game parameter of the kart's emitter; nothing before the kart has sounded.
    void setKartSoundParameter(const Kart& kart, uint32_t parameterId, float value);
    // A kart's surface emitter shares its main emitter.
    // Split screen: `routingEvent` on the kart's emitter; 0 the router's kart event for the
    // kart's position.
    void routeKartSound(const Kart& kart, uint32_t routingEvent);
    uint32_t getLocalPlayerCount();
    // The router's distance from the kart to the nearest local kart, and that player's index;
    // 0 without a router or a local kart.
    float getRouterDistance(const Kart& kart);
    uint32_t getNearestListener(const Kart& kart);
    // An event on a local player's channel with the routing event of `layout`.
    void playPlayerSound(int32_t localPlayer, uint32_t eventId, uint32_t layout);
    // A race is on for the sound system (waiting at the grid, racing or finished).
    bool isRaceSounding();
    // A kart message: a driver line or a kart sound event.
    void onKartMessage(const Kart& kart, uint32_t kind);
    // The driver line of a message kind for a kart that is not a remote player's.
    void playKartLine(const Kart& kart, uint32_t kind);

    // The lead player's audio options, when loaded (`playNow` false) and when changed (true): a
    // changed music level plays its cue at once on channel 0; a changed effects level plays its
    // cue, after cue 0 when `playNow`; a changed option flag plays cue 1 (set) or 2 (cleared)
    // when `playNow`.
    void setRaceAudioLevel(float musicLevel, float effectsLevel, bool optionFlag, bool playNow);
    // 18 at or below 0.05, 19 below 0.15, 20-27 for each band of 0.1 from 0.15 (its lower bound
    // in), 28 from 0.95.
    static uint32_t musicLevelCue(float level);
    // 8-17 for exactly 0.1, 0.2 ... 1.0; 7 for any other level.
    static uint32_t effectsLevelCue(float level);
    // The race's own cues, ignored once the race has finished: the start of the looping race
    // sound (counted; posted by the first), its stop (posted when the count comes back to 0) and
    // the one-shot.
    enum RaceAudioCue : uint32_t { kRaceCueLoopStart = 0, kRaceCueLoopStop = 1, kRaceCueOneShot = 2 };
    void requestRaceAudioCue(uint32_t kind);
    // The loop's stop when it runs; the count back to 0.
    void stopAllLooping();
    uint32_t getRaceLoopCount() const { return raceLoops; }

    // The scripts' global "__bgm" (when the game has a script environment): play(n) and stop(n)
    // for track 0 or 1 set and clear the requested background-music track, stopAll does
    // nothing. Binds `system` as "__bgm" on a locked state (tests bind their own).
    static int bindScriptObject(lua_State* state);
    int32_t getRequestedTrack() const { return requestedTrack; } // -1 none

    uint32_t lastCue = 0;
    uint32_t cueCount = 0;
    static constexpr uint32_t kCues = 256;
    uint16_t playedCount[kCues] = {}; // per cue, for the debug views and tests

    // The audio sequencer nodes (at most kMaxSequencerNodes; a node past them is refused, false)
    // and the sequencer's scenes: the first node whose type is the sequence's kind (0 grid, 1
    // podium, 2 podium without a winner) fires its start, its stop, or its cut with the count of
    // cuts since the sequence began. Nothing for a kind without a node.
    static constexpr uint32_t kMaxSequencerNodes = 3;
    bool registerSequencerNode(AudioSequencerNode* node);
    void unregisterSequencerNode(AudioSequencerNode* node);
    void onSequenceBegin(int32_t kind);
    void onSequenceCameraCut(int32_t kind, int32_t count);
    void onSequenceReset(int32_t kind);
    uint32_t getSequencerNodeCount() const { return sequencerNodeCount; }

    SoundCueTable* getCueTable() const { return cues; }
    GameAudioPlayer* getPlayer() const { return player; }
    DriverVoicePlayer* getVoices() const { return voices; }
    AudioMusicState* getMusic() const { return music; }
    SplitScreenAudioRouter* getRouter() const { return router; }
    AudioSlotTable* getSlots() const { return slots; }
    qevo::QeMessageQueue* getQueue() const { return queue; }
    bool isEnabled() const { return enabled; }

private:
    qevo::QEerrno createHelpers();
    qevo::QEerrno createQueue();
    void fillThemeCues();
    void startRaceMusic();
    void stopRaceMusic();
    void postSpeakerMode();
    static uint32_t onTriggerHudAudioEvent(void* self, qevo::QeMessage* message);
    void postSoundEvent(uint32_t eventId);
    void publishToScripts();
    void withdrawFromScripts();
    static void scriptPlay(void* self, int32_t track);
    static void scriptStop(void* self, int32_t track);
    static void scriptStopAll(void* self);

    static constexpr uint32_t kMaxGroupManagers = 8;
    qevo::QeIAllocPool* taken[2] = {};
    // The live asset-group managers, told when the slot table goes before them.
    AudioAssetGroupManager* groupManagers[kMaxGroupManagers] = {};
    uint32_t groupManagerCount = 0;
    AudioSequencerNode* sequencerNodes[kMaxSequencerNodes] = {};
    uint32_t sequencerNodeCount = 0;
    AudioSequencerNode* sequencerNodeOf(int32_t kind) const;
    bool enabled = true;          // "Hud.audio"
    bool allPlayers = false;      // "Hud.allplayers"
    bool speakerModeFailed = false;
    float lastMusicLevel = -1.0f;   // none yet
    float lastEffectsLevel = -1.0f;
    bool audioOptionFlag = false;
    uint32_t raceLoops = 0;         // starts of the looping race sound not yet stopped
    int32_t requestedTrack = -1;    // the scripts' background-music track
    bool scriptsBound = false;
    bool themeCuesFilled = false;
    uint32_t raceTheme = 0;
    AudioRaceView* race = nullptr;
    AudioAssetGroupLoader* loader = nullptr;
    GameAudioRaceView* gameRace = nullptr;      // the game's own, when no test put one in
    GameAudioGroupLoader* gameLoader = nullptr;
    SoundCueTable* cues = nullptr;
    GameAudioPlayer* player = nullptr;
    DriverVoicePlayer* voices = nullptr;
    AudioMusicState* music = nullptr;
    // The race's own asset-group manager for the race music (the tracks place none), made at
    // race begin and gone at race end.
    AudioAssetGroupManager* raceMusic = nullptr;
    SplitScreenAudioRouter* router = nullptr;
    AudioSlotTable* slots = nullptr;
    qevo::QeMessageQueue* queue = nullptr;
    qevo::QeIAllocPool* queuePool = nullptr; // the queue object's
};

} // namespace game
