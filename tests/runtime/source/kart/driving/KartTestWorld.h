// A test double of the game's kart services, and a small harness that builds karts the way the
// game-object builder does: a build context with the kart's template values, the kart module
// with its pools, optionally a physics world.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "game_event_structure/Player.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartModule.h"
#include "osd/kart/PlayerHudData.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace karttest {

// Getters hand back plain fields that a test sets beforehand, and commands append their arguments
// to vectors that the test reads afterwards. Several calls also write a line to `trace`, the one
// list that shows the order between different kinds of call. The recording vectors are not cleared
// between runs, so a test that drives twice over one KartRace has to note their sizes first, as
// the start-line test does with `sent` and `kartActions`.
class TestServices : public game::KartGameServices {
public:
    game::KartModule* getKartModule() override { return module; }
    qevo::QePhysicsWorld* getPhysicsWorld() override { return world; }
    // The bound is the length of `players`: slot 12 and above give null instead of reading past
    // the array, and a slot that no test has filled gives null too.
    game::Player* getPlayerSlot(uint32_t slot) override { return slot < 12 ? players[slot] : nullptr; }
    void registerObject(const uint8_t*, game::Kart* kart) override { registered.push_back(kart); }
    // Only counts. `registered` keeps its entry, so that list is a history of registrations and
    // its pointers may belong to karts that have since been destroyed.
    void unregisterObject(const uint8_t*) override { ++unregistered; }
    void sendMessage(void* record, const char* name, uint32_t size) override
    {
        // The name and the bytes are pushed together, so `sent[i]` and `payloads[i]` describe the
        // same message; tests find a name's index and decode the payload at that index. Both are
        // stored before delivery, so a message that a handler sends in turn lands after the one
        // that caused it.
        sent.push_back(name);
        // A byte copy, because the record belongs to the sender and may be gone when the test
        // looks. It is taken before the bus writes the id and size into the header, so the payload
        // shows the header as the sender left it.
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(record), static_cast<uint8_t*>(record) + size);
        payloads.push_back(bytes);
        trace.push_back(std::string("send ") + name);
        // Without a bus the message is recorded and goes no further. With one, the handlers run
        // inside this call, and the record has to begin with a GameMessageHeader for the cast to
        // hold.
        if (game::GameMessageBus* bus = game::GameMessageBus::get())
            bus->send(static_cast<game::GameMessageHeader*>(record), name, size);
    }
    bool isDrivenHere(uint32_t slot) override
    {
        trace.push_back("drivenHere");
        return slot < 12 && drivenHere[slot];
    }
    bool isAiDriven(uint32_t) override
    {
        trace.push_back("aiDriven");
        return aiDriven;
    }
    uint32_t getRaceState() override { return raceState; }
    qevo::QEerrno collectInsideZone(qevo::QeGameComponent& zone, qevo::QeArray<qevo::QeGameComponent*>& objects) override
    {
        // Only the zone a test names in `insideZone` has contents; any other zone succeeds and
        // adds nothing to the array.
        if (&zone != insideZone)
            return qevo::QE_OK;
        // A failed push ends the loop with QE_ENOMEM, and the objects pushed before it stay in the
        // caller's array.
        for (qevo::QeGameComponent* object : objectsInZone)
            if (objects.pushBack(object) != qevo::QE_OK)
                return qevo::QE_ENOMEM;
        return qevo::QE_OK;
    }
    void handSplineJumpToObject(qevo::QeGameComponent& object, const game::PathSpline* path, float rideTime) override
    {
        // Each object handed over is listed, while the path and ride time hold just the latest
        // call's values.
        objectsHanded.push_back(&object);
        objectPath = path;
        objectRideTime = rideTime;
    }
    void startForceFeedback(game::Player&, uint32_t effect, const char* name, float strength, float duration,
                            uint32_t) override
    {
        trace.push_back("ffStart " + std::to_string(effect));
        ffStarted.push_back({effect, name, strength, duration});
    }
    void stopForceFeedback(game::Player&, uint32_t effect) override
    {
        trace.push_back("ffStop " + std::to_string(effect));
        ffStopped.push_back(effect);
    }
    void setPadIdle(game::Player&, bool idle) override
    {
        trace.push_back("padIdle");
        padIdle = idle;
    }
    void setPlayerRaceFlag(game::Player&, uint8_t value) override
    {
        trace.push_back("raceFlag");
        raceFlags.push_back(value);
    }
    void postKartIdle(uint32_t, bool idle) override
    {
        trace.push_back("kartIdle");
        idlePosts.push_back(idle);
    }
    void addStatistic(game::Player&, uint32_t cell, float value) override
    {
        trace.push_back("stat");
        // A cell not yet in the map starts at 0, so adding 2 and then 3 to a new cell leaves 5.
        // The player is ignored: all players share one table. Adding and setting both trace as
        // "stat", so the trace cannot tell them apart.
        statistics[cell] += value;
    }
    void setStatistic(game::Player&, uint32_t cell, float value) override
    {
        trace.push_back("stat");
        statistics[cell] = value;
    }
    void updateRenderShadow(game::Player&, const qevo::QeVector4&) override { trace.push_back("renderShadow"); }
    void setHudDamageState(game::Player&, uint32_t state) override
    {
        trace.push_back("hudDamage");
        hudDamageState = state;
    }
    void updateBlob(uint16_t handle, const game::KartBlob& blob) override
    {
        trace.push_back("blob");
        // Keyed by handle, so a later update replaces the earlier one and the map shows the last
        // state of each blob; the number of updates is in `trace`.
        blobs[handle] = blob;
    }
    void setKartCameraValue(game::Kart&, uint32_t value) override { cameraValues.push_back(value); }
    bool isMirrorMode() override { return mirror; }
    bool getAiKartControls(game::Kart&, game::KartControls* out) override
    {
        *out = aiControls;
        return true;
    }
    bool getKeyboardMouse(game::Kart&, game::KartMouseRecord* out) override
    {
        // With `onKeyboard` off the caller's record is left untouched, so the return value has to
        // be checked before the record is read.
        if (!onKeyboard)
            return false;
        *out = mouse;
        return true;
    }
    void setLookBehind(game::Kart&, bool on) override { lookBehind.push_back(on); }
    bool isCameraLookingBehind(game::Kart&) override { return cameraLooksBehind; }
    int32_t getDamageOption() override { return damageOption; }
    bool isDamageSystemActive() override { return damageSystemActive; }
    // The power-up holder's and the fuel tank's services, recorded.
    game::PlayerHudData* getHudData(game::Player&) override { return hasHud ? &hud : nullptr; }
    bool isNoRouletteRace() override { return noRoulette; }
    void onKartPowerupReceived(game::Kart&) override { ++powerupsReceived; }
    void onKartPowerupChanged(game::Kart&) override { ++powerupsChanged; }
    void countPowerupUse(game::Player&, uint32_t displayKind) override { powerupUses.push_back(displayKind); }
    void requestRaceAudioCue(uint32_t kind) override { raceAudioCues.push_back(kind); }
    uint32_t getActiveSafetyCarCount() override { return safetyCarsOut; }
    void recallSafetyCar() override
    {
        ++safetyCarRecalls;
        // The recall is counted even when no car is out, but the number of cars stops at 0; an
        // unguarded decrement of the unsigned count would wrap to 4294967295.
        safetyCarsOut = safetyCarsOut > 0 ? safetyCarsOut - 1 : 0;
    }
    // Counted; the held power-up goes back to `powerupSystem` when a test sets one.
    void removeHeldItem(game::Kart& kart) override
    {
        ++heldItemRemovals;
        game::PowerupType* held = kart.powerupHolder.held;
        // The release happens only for a power-up the system itself lists, so one that a test made
        // on its own and put in the holder is counted as removed but not handed to the system.
        if (powerupSystem != nullptr && held != nullptr && powerupSystem->isListed(held))
            powerupSystem->releasePowerup(held);
    }
    uint32_t getPlayerTeam(game::Player& player) override
    {
        auto it = playerTeams.find(&player);
        // An entry in `playerTeams` wins over the common `team`, so a test can set one value for
        // everybody and override single players.
        return it != playerTeams.end() ? it->second : team;
    }
    void* spawnTeamPickup(const qevo::QeMatrix4& transform, game::Kart&, uint32_t) override
    {
        teamPickupTransforms.push_back(transform);
        // The address of the vector serves merely as a non-null handle. It does not point at a
        // pickup, and handOverTeamPickup ignores the handle it is given, so nothing may read
        // through it.
        return &teamPickupTransforms;
    }
    void handOverTeamPickup(void*) override { ++teamPickupsHandedOver; }
    bool isHudVisible() override { return hudVisible; }
    void sendOnScreenMessage(uint32_t slot, uint32_t message) override { onScreenMessages.push_back({slot, message}); }
    uint32_t spawnModeEffect(uint32_t kind, const qevo::QeVector4&) override
    {
        modeEffects.push_back("spawn " + std::to_string(kind));
        // Incremented before it is returned, so the first handle is 1 and 0 stays free to mean no
        // effect. A spawn is recorded by its kind, moves and releases by the handle: spawning kind
        // 3 first and then releasing it gives "spawn 3" and "release 1 3".
        return ++lastEffect;
    }
    void moveModeEffect(uint32_t handle, const qevo::QeVector4&) override
    {
        modeEffects.push_back("move " + std::to_string(handle));
    }
    void releaseModeEffect(uint32_t handle, uint32_t kind) override
    {
        modeEffects.push_back("release " + std::to_string(handle) + " " + std::to_string(kind));
    }
    game::PlayerHudData hud;
    bool hasHud = true;
    bool noRoulette = false;
    uint32_t powerupsReceived = 0, powerupsChanged = 0;
    std::vector<uint32_t> powerupUses, raceAudioCues;
    uint32_t safetyCarsOut = 0, safetyCarRecalls = 0, heldItemRemovals = 0;
    uint32_t team = 0;
    std::vector<qevo::QeMatrix4> teamPickupTransforms;
    uint32_t teamPickupsHandedOver = 0;
    bool hudVisible = true;
    std::vector<std::pair<uint32_t, uint32_t>> onScreenMessages;
    std::vector<std::string> modeEffects;
    uint32_t lastEffect = 0;
    bool cameraLooksBehind = false;
    int32_t damageOption = 0;
    bool damageSystemActive = false;
    // Recorded; applied to the kart too when applyKartActions is set, as the game does.
    void sendKartAction(game::Kart& kart, uint32_t action) override
    {
        // Recorded before it is applied, so an action that the kart sends while applying this one
        // follows it in the list.
        kartActions.push_back(action);
        if (applyKartActions)
            kart.applyKartAction(action);
    }
    // Off by default, which lets a test see which action was chosen without the kart reacting to
    // it. The start-line test turns it on because it needs the boost or the wheel spin to take
    // hold.
    bool applyKartActions = false;
    void sendKartDamageState(game::Kart&, uint32_t state) override { damageStates.push_back(state); }
    std::vector<uint32_t> damageStates; // every state posted for the other machines, in order
    void playKartSound(game::Kart&, uint32_t eventId) override { sounds.push_back(eventId); }
    void playKartSoundEntry(game::Kart&, uint32_t entry) override { sounds.push_back(entry); }
    void setKartSoundParameter(game::Kart&, uint32_t parameterId, float value) override
    {
        soundParameters.push_back({parameterId, value});
    }
    // The sound block's other calls, recorded apart from `sounds`.
    void playKartSurfaceSound(game::Kart&, uint32_t eventId) override { surfaceSounds.push_back(eventId); }
    void routeKartSound(game::Kart&, uint32_t routingEvent) override { routes.push_back(routingEvent); }
    uint32_t getLocalPlayerCount() override { return localPlayers; }
    float getRouterDistance(game::Kart&) override { return routerDistance; }
    bool isKartCovered(game::Kart& kart) override
    {
        return std::find(coveredKarts.begin(), coveredKarts.end(), &kart) != coveredKarts.end();
    }
    void playPlayerChannelSound(game::Player&, uint32_t eventId, uint32_t layout) override
    {
        channelSounds.push_back({eventId, layout});
    }
    void setWetWeather(bool on) override { wetSwitches.push_back(on); }
    bool wetWeatherSlowsNobody() override { return wetSlowsNobody; }
    bool listenForResultsClosed(void (*function)(void*), void* object, bool listen) override
    {
        const ResultsListener listener{function, object};
        // A listener is identified by its function and object together. Adding the same pair twice
        // keeps one entry, and removing a pair that is not listed does nothing; both still return
        // true.
        auto at = std::find(resultsListeners.begin(), resultsListeners.end(), listener);
        if (listen && at == resultsListeners.end())
            resultsListeners.push_back(listener);
        else if (!listen && at != resultsListeners.end())
            resultsListeners.erase(at);
        return true;
    }
    // The results screen closes: every listener is called once.
    void closeResults()
    {
        // The loop runs over a copy because a listener may unregister itself when called, and
        // erasing from the vector being walked would invalidate the iteration. A listener removed
        // by an earlier one is therefore still called this time, so its object has to stay alive
        // until the loop ends.
        const std::vector<ResultsListener> now = resultsListeners;
        for (const ResultsListener& l : now)
            l.function(l.object);
    }
    struct ResultsListener {
        void (*function)(void*);
        void* object;
        bool operator==(const ResultsListener& o) const { return function == o.function && object == o.object; }
    };
    std::vector<ResultsListener> resultsListeners;
    void reloadAiClassTuning() override { ++aiClassReloads; }
    void drawDebugTextInColour(float x, float y, uint32_t colour, const char* text) override
    {
        // The text is copied into a std::string, so the caller may reuse its buffer for the next
        // line.
        colouredText.push_back({x, y, colour, text});
    }
    struct ColouredText {
        float x, y;
        uint32_t colour;
        std::string text;
    };
    std::vector<uint32_t> surfaceSounds, routes;
    std::vector<std::pair<uint32_t, uint32_t>> channelSounds;
    std::vector<game::Kart*> coveredKarts;
    std::vector<bool> wetSwitches; // the environment switched wet (true) and dry (false), in order
    bool wetSlowsNobody = false;
    std::vector<ColouredText> colouredText;
    uint32_t localPlayers = 1;
    float routerDistance = 0.0f;
    uint32_t aiClassReloads = 0;
    bool getBoostSetting() override { return boostSetting; }
    void reportBoost(game::Kart&, uint32_t code) override { boostReports.push_back(code); }
    void setViewportEffect(game::Player&, const char* effect) override { viewportEffects.push_back(effect); }
    // Through `powerupSystem` when a test sets one; refused otherwise.
    bool forcePowerupOfType(game::Kart& kart, uint32_t kind, uint32_t flag) override
    {
        // The null test comes first, so a test without a power-up system gets false and nothing is
        // dereferenced.
        return powerupSystem != nullptr && powerupSystem->forcePowerupOfType(kart, kind, flag);
    }
    game::PowerupSystem* powerupSystem = nullptr;
    bool awardPowerup(game::Kart&, uint32_t kind) override
    {
        awards.push_back(kind);
        return true;
    }
    void playHudCue(game::Player&, uint32_t cue, uint32_t) override { hudCues.push_back(cue); }
    void setAimerShown(game::Kart&, bool shown) override { aimerShown.push_back(shown); }
    void updateAimer(game::Kart&, float) override { ++aimerUpdates; }
    void playDriverLine(game::Kart&, uint32_t line) override { driverLines.push_back(line); }
    std::vector<uint32_t> driverLines;
    // Kart message kinds by kart slot, in order.
    void onKartMessage(game::Kart& kart, uint32_t kind) override { kartMessages.push_back({kart.playerSlot, kind}); }
    std::vector<std::pair<uint32_t, uint32_t>> kartMessages;
    bool boostSetting = false;
    std::vector<uint32_t> boostReports;
    std::vector<std::string> viewportEffects;
    std::vector<uint32_t> awards;
    std::vector<uint32_t> hudCues;
    std::vector<bool> aimerShown;
    uint32_t aimerUpdates = 0;
    // The race reactions' reads: team mode, list positions by player (-1 unlisted), stored rank.
    int32_t getTeamMode() override { return teamMode; }
    int32_t getTeamListIndex(const game::Player& player) override { return lookUp(teamIndex, player); }
    int32_t getStandingsIndex(const game::Player& player) override { return lookUp(standingsIndex, player); }
    int32_t getStoredRank(const game::Player& player) override { return lookUp(storedRank, player); }
    void playRestartCue() override { ++restartCues; }
    static int32_t lookUp(const std::map<const game::Player*, int32_t>& table, const game::Player& player)
    {
        // Uses find because operator[] would insert a player who is merely asked about, and a
        // const map has no operator[]. With the tables left empty, all three index getters return
        // -1.
        auto it = table.find(&player);
        return it != table.end() ? it->second : -1;
    }
    int32_t teamMode = 0;
    std::map<const game::Player*, int32_t> teamIndex, standingsIndex, storedRank;
    uint32_t restartCues = 0;

    // Position of the first trace entry equal to `entry`; -1 when absent.
    int traceIndex(const std::string& entry) const
    {
        auto it = std::find(trace.begin(), trace.end(), entry);
        // A test comparing two positions should also check that the earlier one is not -1: a
        // missing entry would otherwise count as coming before everything.
        return it == trace.end() ? -1 : int(it - trace.begin());
    }
    int countSent(const std::string& name) const { return int(std::count(sent.begin(), sent.end(), name)); }
    uint32_t getRaceMode() override { return raceMode; }
    float getGameTime() override { return gameTime; }
    float gameTime = 0.0f;
    bool arePowerupsInPlay() override { return powerupsInPlay; }
    uint32_t getFrameCounter() override { return frame; }
    game::KartSkidMarksSubSystem* getSkidMarks() override { return skidMarks; }
    game::KickUpSubSystem* getKickUp() override { return kickUp; }
    game::ParticleEffectSpawner* getParticleEffectSpawner() override { return effectSpawner; }
    bool isWetWeatherOn() override { return wetWeather; }
    bool isKartUnderRainCloud(game::Kart&) override { return rainCloud; }
    game::KickUpSubSystem* kickUp = nullptr;
    game::ParticleEffectSpawner* effectSpawner = nullptr;
    bool wetWeather = false;
    bool rainCloud = false;
    const game::TrackSpace* getTrackSpace() override { return trackSpace; }
    uint32_t getViewCount() override { return uint32_t(views.size()); }
    bool getViewCamera(uint32_t index, game::KartViewCamera* out) override
    {
        // The bound matches getViewCount, which reports the same vector's size. An index beyond it
        // returns false and leaves the output as it was.
        if (index >= views.size())
            return false;
        *out = views[index];
        return true;
    }
    struct CameraFeed {
        uint32_t viewport;
        qevo::QeMatrix4 camera;
        float speed;
    };
    void feedViewportCamera(uint32_t viewport, const qevo::QeMatrix4& camera, float speed) override
    {
        cameraFeeds.push_back({viewport, camera, speed});
    }
    std::vector<CameraFeed> cameraFeeds;
    qevo::QEerrno registerComponentFactory(qevo::QeComponentFactory& factory, qevo::QeIAllocPool&) override
    {
        factories.push_back(&factory);
        // The factory is listed before the check, so the failing one is in `factories` as well.
        // `failAt` counts from 0: with 2, the third registration finds a size of 3 and returns
        // QE_ENOMEM. The default of -1 matches no registration, since the size is at least 1 here.
        return int(factories.size()) - 1 == failAt ? qevo::QE_ENOMEM : qevo::QE_OK;
    }

    // Hit reactions and player aids.
    void triggerCameraEffect(game::Kart&, const char* name) override { cameraEffects.push_back(name); }
    void onAiKartHit(game::Player&, uint32_t kind) override { aiHits.push_back(kind); }
    void countHitTaken(game::Player&, uint32_t baseKind) override { hitsTaken.push_back(baseKind); }
    // The bound is the length of `weaponDamage`, and the two have to change together. Kinds
    // outside the table do no damage, and neither do those a test has not set.
    float getWeaponDamage(uint32_t kind) override { return kind < 18 ? weaponDamage[kind] : 0.0f; }
    struct Defended {
        game::Kart* attacker;
        game::Kart* victim;
        uint32_t kind;
        uint32_t result;
    };
    void sendAttackDefended(game::Kart* attacker, game::Kart& victim, uint32_t kind, uint32_t result, float) override
    {
        // Keeps the karts' addresses, not copies, so entries are good for comparing pointers but
        // may only be followed while the karts exist.
        defended.push_back({attacker, &victim, kind, result});
    }
    uint32_t listWeaponsInUse(uint32_t pool, game::KartWeaponInUse* out, uint32_t max) override
    {
        uint32_t n = 0;
        // Copies the entries of the requested pool in the order the test added them and stops
        // writing at `max`. The result is the number written, not the number present: three
        // entries in a pool asked for with a `max` of 2 return 2.
        for (const auto& entry : weaponsInUse)
            if (entry.first == pool && n < max)
                out[n++] = entry.second;
        return n;
    }
    bool isTutorialEventPending() override { return tutorialPending; }
    struct Hint {
        uint32_t slot;
        uint32_t message;
        bool shown;
    };
    void sendHintMessage(uint32_t slot, uint32_t message, bool shown) override { hints.push_back({slot, message, shown}); }
    void drawDebugText(float, float, const char* text) override { debugLines.push_back(text); }
    float getRaceTime() override { return raceTime; }
    std::vector<std::string> cameraEffects;
    std::vector<uint32_t> aiHits;
    std::vector<uint32_t> hitsTaken;
    float weaponDamage[18] = {};
    std::vector<Defended> defended;
    std::vector<std::pair<uint32_t, game::KartWeaponInUse>> weaponsInUse;
    bool tutorialPending = false;
    std::vector<Hint> hints;
    std::vector<std::string> debugLines;
    float raceTime = 0.0f;
    std::map<const game::Player*, uint32_t> playerTeams;

    game::KartModule* module = nullptr;
    qevo::QePhysicsWorld* world = nullptr;
    // Not owned: a test puts its own players here and keeps them alive while karts can ask for
    // them. The length is repeated as the limit in getPlayerSlot.
    game::Player* players[12] = {};
    uint32_t raceMode = 0;
    bool powerupsInPlay = true;
    uint32_t frame = 0;
    game::KartSkidMarksSubSystem* skidMarks = nullptr;
    const game::TrackSpace* trackSpace = nullptr;
    std::vector<game::KartViewCamera> views;
    int failAt = -1;
    std::vector<qevo::QeComponentFactory*> factories;
    qevo::QeGameComponent* insideZone = nullptr; // the zone whose overlaps are objectsInZone
    std::vector<qevo::QeGameComponent*> objectsInZone;
    std::vector<qevo::QeGameComponent*> objectsHanded; // objects in a zone that are no kart
    const game::PathSpline* objectPath = nullptr;
    float objectRideTime = 0.0f;
    std::vector<game::Kart*> registered;
    int unregistered = 0;
    std::vector<std::string> sent;
    std::vector<std::vector<uint8_t>> payloads;

    struct Feedback {
        uint32_t effect;
        std::string name;
        float strength;
        float duration;
    };
    bool drivenHere[12] = {};
    uint32_t raceState = 2;
    // One line per traced call in the order they came, some with an argument appended, such as
    // "send RACE_FLOW_START" or "ffStart 3". Lookups compare the whole string, so a test has to
    // spell the argument too.
    std::vector<std::string> trace;
    std::vector<Feedback> ffStarted;
    std::vector<uint32_t> ffStopped;
    bool padIdle = false;
    std::vector<uint8_t> raceFlags;
    std::vector<bool> idlePosts;
    std::map<uint32_t, float> statistics;
    // Stays at 99 until the first setHudDamageState, so a test can tell that no state was ever set
    // from a state of 0.
    uint32_t hudDamageState = 99;
    std::map<uint16_t, game::KartBlob> blobs;
    std::vector<uint32_t> cameraValues;
    std::vector<uint32_t> sounds; // sound-table entries and event ids, as played
    std::vector<std::pair<uint32_t, float>> soundParameters;
    bool mirror = false;
    bool aiDriven = false; // every kart
    game::KartControls aiControls;
    bool onKeyboard = false;
    game::KartMouseRecord mouse;
    std::vector<bool> lookBehind;
    std::vector<uint32_t> kartActions;
};

// A message bus for the kart tests: delivers at once to the subscriptions of the record's id,
// lowest priority value first.
class TestBus : public game::GameMessageBus {
public:
    qevo::QEerrno subscribe(const char* name, game::MessageSubscription* subscription) override
    {
        subscription->name = name;
        subscription->id = hash(name);
        // The bus keeps the pointer and does not own the subscription, so it has to be
        // unsubscribed before it is destroyed. There is no check for duplicates: a subscription
        // added twice is called twice per message.
        subscriptions.push_back(subscription);
        return qevo::QE_OK;
    }
    void unsubscribe(uint32_t, game::MessageSubscription* subscription) override
    {
        // Removes every entry for this subscription, so one call also undoes a double subscribe.
        // The id is not needed because the pointer identifies it.
        subscriptions.erase(std::remove(subscriptions.begin(), subscriptions.end(), subscription), subscriptions.end());
    }
    void send(game::GameMessageHeader* record, const char* name, uint32_t size) override
    {
        // Written into the sender's own record, so handlers can read the id and size, and the
        // sender sees them filled in after the call.
        record->id = hash(name);
        record->size = size;
        // Listeners are gathered in a separate list, so a handler may subscribe or unsubscribe
        // without disturbing the delivery. Such changes count from the next message on: a
        // subscription removed halfway is still called for this one and has to stay alive until
        // then.
        std::vector<game::MessageSubscription*> listeners;
        for (game::MessageSubscription* s : subscriptions) {
            if (s->id == record->id)
                listeners.push_back(s);
        }
        // The stable sort keeps subscription order among equal priorities: priorities 5, 1, 5 are
        // called as 1, the first 5, then the second 5.
        std::stable_sort(listeners.begin(), listeners.end(),
                         [](auto* a, auto* b) { return a->priority < b->priority; });
        for (game::MessageSubscription* s : listeners)
            s->handler(s->target, record);
    }
    static uint32_t hash(const char* name)
    {
        // Multiply by 33 and add each character, wrapping at 32 bits: "a" gives 5381 * 33 + 97 =
        // 177670. Subscribing and sending both use this function, and delivery compares only the
        // resulting ids.
        uint32_t h = 5381;
        // Read as signed char whatever the platform's plain char is, so a byte of 0x80 or above
        // adds a negative number: 0xFF adds -1.
        for (const signed char* c = reinterpret_cast<const signed char*>(name); *c != 0; ++c)
            h = h * 33 + uint32_t(int32_t(*c));
        return h;
    }

    std::vector<game::MessageSubscription*> subscriptions;
};

// Template values of the kart's scope ("kart"), as the builder hands them over.
class KartTemplate {
public:
    explicit KartTemplate(qevo::QeIAllocPool& pool) : list(qevo::QeValueList::create(pool))
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(list->createChild(0, 0, &scope), qevo::QE_OK);
        EXPECT_EQ(list->addChild("kart", scope), qevo::QE_OK);
        tpl.defaults = list;
    }
    // The template's defaults point at this list, so the template object has to outlive each
    // initialise call that reads it, and the pool has to outlive the template.
    ~KartTemplate() { list->destroy(); }
    KartTemplate& set(const char* property, const qevo::QeValueType* type, const char* text)
    {
        // A value that cannot be set fails the test with the property's name, but the chain of set
        // calls carries on.
        EXPECT_EQ(scope->setFromText(property, type, text), qevo::QE_OK) << property;
        return *this;
    }
    // Initialises `kart` from these values as the component named "kart".
    qevo::QEerrno initialise(game::Kart& kart)
    {
        qevo::QeGameObjectBuildContext context;
        context.objectTemplate = &tpl;
        // The same name the constructor gave the scope in the list; the two have to change
        // together.
        kart.name.set("kart");
        qevo::QeGameObjectAssetResolver resolver(nullptr);
        return kart.initialise(context, resolver);
    }

    qevo::QeValueList* list;
    qevo::QeIValueTree* scope = nullptr;
    qevo::QeGameObjectTemplate tpl{};
};

// The module over a test pool with the services wired both ways.
struct KartRace {
    explicit KartRace(qevo::QePhysicsWorld* world = nullptr)
    {
        // Services and module point at each other, so both are linked before the module is
        // initialised. One pool serves as both of the module's pools.
        services.module = &module;
        services.world = world;
        module.setServices(&services);
        EXPECT_EQ(module.initialiseWithPools(pool, pool), qevo::QE_OK);
    }
    ~KartRace()
    {
        // All karts are deactivated while all of them still exist, then destroyed, and only then
        // does the module shut down, so no kart outlives the module it was working with.
        for (std::unique_ptr<game::Kart>& kart : karts)
            kart->onDeactivate();
        karts.clear();
        module.shutdown();
    }
    // A new kart initialised from `values` (a default template when null).
    game::Kart* join(KartTemplate* values = nullptr)
    {
        // The race owns the kart, and the pointer returned stays valid until leave or the end of
        // the race: when the vector grows it moves the unique_ptrs, not the karts.
        karts.push_back(std::make_unique<game::Kart>(&services));
        KartTemplate fallback(pool);
        // A failed initialisation fails the test, yet the kart stays in the list and is returned.
        // The fallback template lives only until this function returns.
        EXPECT_EQ((values != nullptr ? values : &fallback)->initialise(*karts.back()), qevo::QE_OK);
        return karts.back().get();
    }
    void leave(game::Kart* kart)
    {
        kart->onDeactivate();
        for (auto it = karts.begin(); it != karts.end(); ++it) {
            if (it->get() == kart) {
                // Erasing destroys the kart, so the caller's pointer is dead from here on; the
                // loop has to end at once because the erase invalidates its iterator. A kart that
                // is not in the list is deactivated but not destroyed.
                karts.erase(it);
                return;
            }
        }
    }

    // Declared first so that it is destroyed last, after the karts and the module that allocate
    // from it.
    qetest::QeTestPool pool;
    TestServices services;
    game::KartModule module;
    std::vector<std::unique_ptr<game::Kart>> karts;
};

// What the frame update does after the physics step: the kart goes where its body went, so the
// next ground pass casts from there.
inline void placeKartAtBody(game::Kart& kart)
{
    qevo::QeMatrix4 body, placed;
    kart.physics.getBodyMatrix(&body);
    // The offset is the left factor and translations sit in row 3, so the offset is taken along
    // the body's own axes and turns with it. With the factors swapped it would be taken along the
    // world's axes and the kart would drift off its body as soon as it turned.
    qevo::qeMatrixMultiply(&placed, kart.bodyOffset, body);
    kart.setWorldTransform(placed);
}

} // namespace karttest
