// What the kart library needs of the game module above it, as an interface the kart library owns:
// the game module's adapter implements it, tests give a double. Every default answers "nothing
// there" (null, 0, no effect), so a kart keeps working with parts of the game missing. Update
// thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {
class QeAnimMorphemeModule;
class QeComponentFactory;
class QeGameComponent;
class QeIAllocPool;
class QePhysicsWorld;
template <class T>
class QeArray;
} // namespace qevo

namespace game {

class AttachmentHelper;
class Kart;
class KartModelSpawner;
class KartModule;
class ParticleEffectSpawner;
class PathSpline;
struct KartProgressReport;
class KartSkidMarksSubSystem;
class KickUpSubSystem;
class TrackSpace;
class Player;
struct KartBlob;
struct KartControls;
struct KartMouseRecord;
struct PlayerHudData;

// One weapon in use of a weapon pool, as the incoming power-up warning reads it.
struct KartWeaponInUse {
    const void* weapon;       // identity only, never followed; valid for this frame
    uint32_t kind;            // the power-up kind that launched it
    const Kart* launcher;     // the launching kart; may be null
    qevo::QeVector4 position; // world space, w 1
};

// One viewport's camera as the visibility pre-pass reads it.
struct KartViewCamera {
    qevo::QeVector4 position;
    qevo::QeQuaternion orientation; // the camera looks down its -Z axis, +Y up
    float verticalFov;              // radians
    float aspect;                   // width / height
    float nearClip;
    float farClip;
};

class KartGameServices {
public:
    virtual ~KartGameServices();

    virtual KartModule* getKartModule();
    virtual qevo::QePhysicsWorld* getPhysicsWorld();
    // The game module's animation-network module, which the kart module steps each frame; null
    // without one (the networks then stay at their last pose).
    virtual qevo::QeAnimMorphemeModule* getMorphemeModule();

    // The player in slot 0-11; null for an empty slot or one outside the range.
    virtual Player* getPlayerSlot(uint32_t slot);

    // The game module's object registry, keyed by the kart's 16-byte instance identity.
    virtual void registerObject(const uint8_t* instanceId, Kart* kart);
    virtual void unregisterObject(const uint8_t* instanceId);

    // Sends a message on the game bus at once: `record` starts with the 8-byte bus header, which
    // is filled here; `size` counts it.
    virtual void sendMessage(void* record, const char* name, uint32_t size);

    // The race mode 0-8 of the race set up (8 Time Trial); 0 without one.
    virtual uint32_t getRaceMode();
    // The pickup race system's power-ups-in-play byte: set at every race initialise, cleared when
    // the enabled power-ups' weights sum to 0 or less.
    virtual bool arePowerupsInPlay();

    // Viewports of the viewport manager for the visibility pre-pass.
    virtual uint32_t getViewCount();
    virtual bool getViewCamera(uint32_t index, KartViewCamera* out); // false: none at index

    // Adds a component factory to the game-object builder's list, bound to `pool`. 22 (no list)
    // by default.
    virtual qevo::QEerrno registerComponentFactory(qevo::QeComponentFactory& factory, qevo::QeIAllocPool& pool);

    // What the kart's frame reads and feeds.
    // The network race coordinator's flag of a player slot: this machine runs the kart's motion
    // model. False without a coordinator or for a slot from 12 on.
    virtual bool isDrivenHere(uint32_t playerSlot);
    // The AI system's answer for a kart index.
    virtual bool isAiDriven(uint32_t kartIndex);
    // The race manager's state (2 running); 0 without one.
    virtual uint32_t getRaceState();
    // Force-feedback effects of the player's pad: start (strength, duration in s), stop (only
    // where the player has a pad), and the pad's idle byte.
    virtual void startForceFeedback(Player& player, uint32_t effect, const char* name, float strength, float duration,
                                    uint32_t flag);
    virtual void stopForceFeedback(Player& player, uint32_t effect);
    virtual void setPadIdle(Player& player, bool idle);
    // The idle-kick flag of the player's race data, replicated unless this machine is a client.
    virtual void setPlayerRaceFlag(Player& player, uint8_t value);
    // The kart's idle message (kart index, idle byte) to the other machines.
    virtual void postKartIdle(uint32_t kartIndex, bool idle);
    // Statistics cells of the player's group 1.
    virtual void addStatistic(Player& player, uint32_t cell, float value);
    virtual void setStatistic(Player& player, uint32_t cell, float value);
    // The player's render shadow follows the kart body (position, w 0).
    virtual void updateRenderShadow(Player& player, const qevo::QeVector4& position);
    // The damage state into the player's HUD record, when the player has one.
    virtual void setHudDamageState(Player& player, uint32_t state);
    // One shadow blob of the blob system; handle 0xffff is never passed.
    virtual void updateBlob(uint16_t handle, const KartBlob& blob);
    // A value of the kart's camera (found by the kart's identity).
    virtual void setKartCameraValue(Kart& kart, uint32_t value);
    // Plays a sound event at the kart.
    virtual void playKartSound(Kart& kart, uint32_t eventId);
    // Entry `entry` of the kart's sound table: its event, when the banks have one, at the kart.
    virtual void playKartSoundEntry(Kart& kart, uint32_t entry);
    // A game parameter (by id) of the sounds the kart plays; sound only, never kart state.
    virtual void setKartSoundParameter(Kart& kart, uint32_t parameterId, float value);
    // Whether karts' engines sound: a race is set up for the sound system (the race state by
    // default). Read by sound alone, so it never moves a kart.
    virtual bool isEngineSoundOn();
    // A sound event on the kart's surface emitter (surfaces, rain); the main emitter's by default.
    virtual void playKartSurfaceSound(Kart& kart, uint32_t eventId);
    // Split screen: the router posts `routingEvent` for the kart; 0 routes the main emitter's
    // event at the kart's position. Nothing by default.
    virtual void routeKartSound(Kart& kart, uint32_t routingEvent);
    // Local players of the race (split screen from 2); 1 by default.
    virtual uint32_t getLocalPlayerCount();
    // The split-screen router's distance value of a kart and its nearest listener; 0 without one.
    virtual float getRouterDistance(Kart& kart);
    virtual uint32_t getNearestListener(Kart& kart);
    // The kart's track-space volume is covered (no rain reaches it); false by default.
    virtual bool isKartCovered(Kart& kart);
    // The environment's wet weather runs; a rain cloud rains on the kart. False by default.
    virtual bool isWetWeatherOn();
    // Starts or ends the environment's wet weather (the wet-weather power-up); nothing by default.
    virtual void setWetWeather(bool on);
    // The race's option that a wet weather slows nobody; false by default.
    virtual bool wetWeatherSlowsNobody();
    // A wet weather of `owner` lays its puddles on the track; how many. None by default.
    virtual uint32_t layWetWeatherPuddles(Kart& owner);
    // From now on (listen) or no more, `function(object)` is called when the results screen
    // closes (the user interface's "ResultsClosed" flow point). False when there is no user
    // interface to listen to, as by default.
    virtual bool listenForResultsClosed(void (*function)(void*), void* object, bool listen);
    virtual bool isKartUnderRainCloud(Kart& kart);
    // The kick-up records; null without them (no wheel throws anything).
    virtual KickUpSubSystem* getKickUp();
    // A sound event on a local player's HUD audio channel with a routing layout.
    virtual void playPlayerChannelSound(Player& player, uint32_t eventId, uint32_t layout);
    // The game module's frame counter (animation throttles alternate on it); 0 by default.
    virtual uint32_t getFrameCounter();
    // The game's skid-mark system; null without one (no marks are laid).
    virtual KartSkidMarksSubSystem* getSkidMarks();
    // The design layer of the track space; null without a track.
    virtual const TrackSpace* getTrackSpace();
    // Appends the objects whose geometries overlap the trigger zone `zone` (a trigger
    // "StaticPhysics" component; an object may come once per geometry); by default none.
    virtual qevo::QEerrno collectInsideZone(qevo::QeGameComponent& zone, qevo::QeArray<qevo::QeGameComponent*>& objects);
    // A spline jump's trigger found `object`, which is no kart (a self-driving weapon may take
    // the path); nothing by default.
    virtual void handSplineJumpToObject(qevo::QeGameComponent& object, const PathSpline* path, float rideTime);

    // Track progress and race positions.
    // The race's time in seconds (the race flow's); 0 without a race.
    virtual float getRaceTime();
    // 0 host, 1 client, 2 no online game (the default).
    virtual int32_t getNetworkRole();
    // The kart progress message (3/16); by default, as offline, applied at once to the kart's
    // position tracker.
    virtual void sendKartProgress(const KartProgressReport& report);
    // The lapped (3/18) or overtake (3/19) message for kart indexes a and b; by default applied at
    // once ("OPPONENTLAPPED" or "OVERTAKEOPPONENT").
    virtual void sendKartPair(uint32_t message, uint32_t a, uint32_t b);
    // The AI system's reset of the kart's driver after a respawn; nothing by default.
    virtual void resetDriverForKart(uint32_t kartIndex);

    // The network kart placement message (kart index, transform) through the game's dispatcher;
    // by default, as offline, the kart module applies it at once.
    virtual void sendKartPlacement(uint32_t kartIndex, const qevo::QeMatrix4& transform);

    // What the race reactions read. The race set-up's team mode (0 none); the position of the
    // player's team in the race's team list and of the player in the standings (-1 when not
    // listed); the player's stored rank, used when neither lists it (0 by default).
    virtual int32_t getTeamMode();
    virtual int32_t getTeamListIndex(const Player& player);
    virtual int32_t getStandingsIndex(const Player& player);
    virtual int32_t getStoredRank(const Player& player);
    // HUD audio's restart cue (49) for each local player.
    virtual void playRestartCue();
    // What the kart's input and motion read and feed.
    // The race manager's mirror flag.
    virtual bool isMirrorMode();
    // The AI driver system's controls for a computer-driven kart; false (nothing filled) without
    // one.
    virtual bool getAiKartControls(Kart& kart, KartControls* out);
    // Links the input component of a kart a local player drives to the input player slot of that
    // player's local index (the first local player reads slot 0); called once the kart has found
    // its input component. Nothing here.
    virtual void assignPlayerInput(Kart& kart);
    // The input system's mouse record when the kart's player is on the device named "keyboard";
    // false otherwise.
    virtual bool getKeyboardMouse(Kart& kart, KartMouseRecord* out);
    // The look-behind flag of the kart's viewport camera, where the kart has one.
    virtual void setLookBehind(Kart& kart, bool on);
    // The camera of the kart's camera id looks behind; false when it has none.
    virtual bool isCameraLookingBehind(Kart& kart);
    // The network kart-action message of a kart driven here.
    virtual void sendKartAction(Kart& kart, uint32_t action);
    // A driven kart's new damage state (0-2) for the other machines of an online race.
    virtual void sendKartDamageState(Kart& kart, uint32_t state);
    // The game clock in seconds (GameModule::getGameTime); 0 without a game. Tests set it.
    virtual float getGameTime();
    // Gives the kart a power-up of a kind (the power-up system's forcePowerupOfType); false when
    // refused (the holder is full) or there is no power-up system.
    virtual bool forcePowerupOfType(Kart& kart, uint32_t kind, uint32_t flag);

    // Boost starts, the racing-line battery and the fire holds.
    // The race manager's boost setting; false without a race.
    virtual bool getBoostSetting();
    // The network race coordinator's report of a boost started on a kart driven here, for the
    // other machines (never applied here again).
    virtual void reportBoost(Kart& kart, uint32_t code);
    // A screen effect of the player's viewport, named by its post-processing entry.
    virtual void setViewportEffect(Player& player, const char* effect);
    // Effects: where the kart module's particle-effect table spawns its effect objects (null: no
    // effects are shown), the kart's attachment helper (null: the kart's effect set stays idle),
    // and the environment's camera block of viewport 0-3 (matrix, signed speed in units per s).
    virtual ParticleEffectSpawner* getParticleEffectSpawner();
    virtual KartModelSpawner* getModelSpawner(); // effect models; null: none are spawned
    virtual AttachmentHelper* getAttachmentHelper(Kart& kart);
    virtual void feedViewportCamera(uint32_t viewport, const qevo::QeMatrix4& camera, float signedSpeed);
    // The power-up system's award drawn by the weighting, never of `excludedKind` unless it is
    // the only kind with weight (18: none excluded); false without a system or when nothing came.
    virtual bool awardPowerup(Kart& kart, uint32_t excludedKind);
    // A HUD audio cue for the player.
    virtual void playHudCue(Player& player, uint32_t cue, uint32_t argument);
    // The weapon target aimer of a kart with aim assist: shown or hidden, and its frame.
    virtual void setAimerShown(Kart& kart, bool shown);
    virtual void updateAimer(Kart& kart, float dt);
    // A driver voice line of the kart's driver, by the kart message kind that calls for it.
    virtual void playDriverLine(Kart& kart, uint32_t line);
    // A kart message kind for the game audio (driver lines and kart message sounds).
    virtual void onKartMessage(Kart& kart, uint32_t kind);
    // The active race setup's damage option: 0 normal, 1 off, 2 double, 3 variant; 0 without one.
    virtual int32_t getDamageOption();
    // The race's damage system is active; false without a race.
    virtual bool isDamageSystemActive();
    // The power-up holder and the fuel tank.
    // The player's HUD data block; null without a HUD.
    virtual PlayerHudData* getHudData(Player& player);
    // The race manager's no-roulette setting; false without a race.
    virtual bool isNoRouletteRace();
    // The computer drivers hear that the kart received a power-up, or that its power-up changed.
    virtual void onKartPowerupReceived(Kart& kart);
    virtual void onKartPowerupChanged(Kart& kart);
    // A use counted in the player's statistics, by the power-up's display kind.
    virtual void countPowerupUse(Player& player, uint32_t displayKind);
    // Race audio: 0 start loop, 1 stop loop, 2 one-shot.
    virtual void requestRaceAudioCue(uint32_t kind);
    // The weapons race system's count of safety cars out (0 without one), and the recall of the
    // one out: HUD cue 103 and the weapon back to its pool.
    virtual uint32_t getActiveSafetyCarCount();
    virtual void recallSafetyCar();
    // The power-up system lets go of the kart's held power-up (it is destroyed; the holder keeps
    // its pointer for the caller to clear).
    virtual void removeHeldItem(Kart& kart);
    // The power-up system's auto force for a kart with an empty holder.
    virtual void applyAutoForce(Kart& kart);
    // The player's team number (0 none).
    virtual uint32_t getPlayerTeam(Player& player);
    // Team pickups: spawns one at `transform` owned by `kart` for `team` and registers it with the
    // network race coordinator (null: none spawned); hands a dropped one to the coordinator.
    virtual void* spawnTeamPickup(const qevo::QeMatrix4& transform, Kart& kart, uint32_t team);
    virtual void handOverTeamPickup(void* pickup);
    // The player's profile stops fuel use; false by default.
    virtual bool profileBlocksFuel(Player& player);
    // The "Hud.visible" flag and the on-screen message of a local player's slot.
    virtual bool isHudVisible();
    virtual void sendOnScreenMessage(uint32_t playerSlot, uint32_t message);
    // The network race coordinator's empty-tank notice (category 2, id 10) for the other
    // machines; by default, as offline, only this machine's tank hears it.
    virtual void announceOutOfFuel(Kart& kart);
    // Mode effects of the VFX spawner: spawn (handle, 0 none), move and release.
    virtual uint32_t spawnModeEffect(uint32_t kind, const qevo::QeVector4& position);
    virtual void moveModeEffect(uint32_t handle, const qevo::QeVector4& position);
    virtual void releaseModeEffect(uint32_t handle, uint32_t kind);

    // Hit reactions and the player aids.
    // Gives a named effect to the first camera-effect logic among the first four of the kart's
    // camera (found by the kart's identity); nothing without one.
    virtual void triggerCameraEffect(Kart& kart, const char* name);
    // The computer drivers hear that the player's kart was hit by a power-up of `kind`.
    virtual void onAiKartHit(Player& player, uint32_t kind);
    // Adds 1 to the player's statistics counter of hits taken by a base power-up kind.
    virtual void countHitTaken(Player& player, uint32_t baseKind);
    // The weapons race system's damage of a power-up kind; 0 without one.
    virtual float getWeaponDamage(uint32_t kind);
    // The network report that the victim defended an attack (result 13 or 17); nothing offline.
    virtual void sendAttackDefended(Kart* attacker, Kart& victim, uint32_t kind, uint32_t result, float distance);
    // The weapons in use of weapon pool `pool`: at most `max` written to `out`; how many.
    virtual uint32_t listWeaponsInUse(uint32_t pool, KartWeaponInUse* out, uint32_t max);
    // The current event is the tutorial event and it is not completed; false by default.
    virtual bool isTutorialEventPending();
    // A tutorial hint's "OSDONSCREENMESSAGE" for a local player's slot: shown or hidden.
    virtual void sendHintMessage(uint32_t playerSlot, uint32_t message, bool shown);
    // One line of debug text at screen fractions (x, y).
    virtual void drawDebugText(float x, float y, const char* text);
    // The same in a colour (0xAARRGGBB); the plain form by default.
    virtual void drawDebugTextInColour(float x, float y, uint32_t colour, const char* text);
    // The computer drivers read their class tuning again (the race's kart class changed).
    virtual void reloadAiClassTuning();
};

} // namespace game
