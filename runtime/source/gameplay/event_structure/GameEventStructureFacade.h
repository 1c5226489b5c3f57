// The game system that holds the player's way through events: eight event-structure modes, at
// most one of them current, and the option lists the front end picks a race from (tracks, race
// modes, kart classes). Every forwarding call does nothing (or answers null, false or the
// "error" name) without a current mode. Update thread only.
#pragma once
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/event_structure/ChampionshipPoints.h"
#include "gameplay/event_structure/EventOptionList.h"

#include <cstdint>

namespace qevo {
class QeLocaleModule;
class QeStringBase;
} // namespace qevo

namespace ui {
class Manager;
}

namespace game {

class CareerChampionshipList;
class DatabaseStore;
class DevSingleMode;
class EventStructureMode;
class MessageSystem;
class PlayerSystem;
class RaceEventSettings;
class RaceManagerSystem;
class RaceSystemTeam;
class UnlockSystem;
struct EventModeName;

// The input devices a dev_single race hands its players, in the input system's order.
class EventInputDevices {
public:
    virtual ~EventInputDevices() = default;
    virtual uint32_t count() const = 0;
    virtual const void* device(uint32_t index) const = 0;
    virtual const char* kindName(uint32_t index) const = 0; // "xinput_pad", "keyboard" ...
};

// What the modes use of the other systems; any may be null (the step that needs it is
// skipped). Filled from the owner by initialise, or by the creator before it. Not owned.
struct EventStructureServices {
    PlayerSystem* players = nullptr;
    RaceManagerSystem* raceManager = nullptr;
    RaceSystemTeam* teams = nullptr;
    ui::Manager* ui = nullptr;
    UnlockSystem* unlocks = nullptr;
    MessageSystem* messages = nullptr;
    const DatabaseStore* store = nullptr;
    const CareerChampionshipList* championships = nullptr;
    const qevo::QeLocaleModule* locale = nullptr;
    const EventInputDevices* inputDevices = nullptr;
    // The online_public generator's seed; the millisecond clock when not given.
    bool haveSeed = false;
    uint32_t seed = 0;
};

class GameEventStructureFacade : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameEventStruct", parent GameSubsystem
    static const GameSubsystemPools pools;        // "SYSTEM_MODULES"
    static constexpr uint32_t kModeCount = 8;
    static constexpr uint32_t kKartClassDefault = 2;

    GameEventStructureFacade();
    ~GameEventStructureFacade() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    // Takes the pool, fills the services the creator left empty from the owner, builds the
    // modes. 14 without the pool, 12 when a mode cannot be had.
    qevo::QEerrno initialise() override;
    // The same over a pool of the caller's (tests, tools).
    qevo::QEerrno initialiseWithPool(qevo::QeIAllocPool& pool);
    qevo::QEerrno shutdown() override;
    // Builds the track, race-mode and kart-class lists, registers their blocks, selects kart
    // class 2, then every mode's own lists.
    void onGameValuesChanged() override;

    EventStructureServices& getServices() { return services; }
    const EventStructureServices& getServices() const { return services; }

    // --- Modes. Names: "career", "freeplay", "halo", "online_private", "online_public",
    // "party", "time_trial", "dev_single".
    // 2 when no mode has the name (the current mode stays).
    qevo::QEerrno selectMode(const char* modeName);
    void clearCurrentMode() { current = nullptr; }
    EventStructureMode* getCurrentMode() const { return current; }
    EventStructureMode* getMode(uint32_t index) const { return index < kModeCount ? modes[index] : nullptr; }
    EventStructureMode* findMode(const char* modeName) const;
    // The mode of the race the front end's race set-up defines; null before the modes are built.
    DevSingleMode* getDevSingle() const;

    // --- Forwarding.
    const EventModeName& getCurrentEventId() const; // all zero without a mode
    void startEvent();     // clears the player system's event value first
    void prepareEvents();
    void applyToRace();
    bool hasNextEvent() const;
    bool setRestartChampionship();
    const RaceEventSettings* getCurrentEvent() const;
    // The current event's power-up set (16 bytes); "No Powerups" in time trial, without an
    // event and without a mode.
    void getPowerupSetName(char out[16]) const;
    void onEventFinished(int32_t carryOn);
    void onEventCompleted(int32_t result);
    void getLocationBadge(qevo::QeStringBase& out) const;
    void getBadgeAName(qevo::QeStringBase& out) const;
    void getBadgeBName(qevo::QeStringBase& out) const;
    void getTrophyName(qevo::QeStringBase& out) const;
    void getTitle(qevo::QeStringBase& out) const;
    void getSubtitle(qevo::QeStringBase& out) const;

    // The points the race's standings give in the current championship.
    ChampionshipPoints& getChampionshipPoints() { return points; }

    // Whether the event set up for the next race is mirrored (its mirror modifier).
    bool isCurrentEventMirrored() const { return currentEventMirrored; }
    void setCurrentEventMirrored(bool mirrored) { currentEventMirrored = mirrored; }

    // --- Option lists.
    EventTextOption& getTracks() { return tracks; }
    EventTextOption& getRaceModes() { return raceModes; }
    EventTextOption& getFreeplayRaceModes() { return freeplayRaceModes; }
    EventTextOption& getKartClasses() { return kartClasses; }
    // The race-mode lists again, for the lead player's unlocks now.
    void rebuildRaceModeLists() { buildRaceModeLists(); }
    // The track the track list selects; "" when the list is empty.
    const char* getSelectedTrack() const;
    int32_t currentTeamMode = 0; // the lobby's or career's team mode applied with the event
    int32_t currentKartClass = 3; // the game-wide kart class of the event being set up

    // The front end's manager among the owner's systems; null without.
    static ui::Manager* findUIManager(const GameModule* module);

private:
    // The client variant on a client of a session, the other one otherwise.
    void forwardStep(void (EventStructureMode::*hostOrOffline)(), void (EventStructureMode::*client)());
    void forwardText(void (EventStructureMode::*operation)(qevo::QeStringBase&), qevo::QeStringBase& out) const;
    qevo::QEerrno buildModes();
    void destroyModes();
    void buildRaceModeLists();
    void buildTrackList();
    void registerBlocks();

    qevo::QeIAllocPool* taken[1] = {};
    qevo::QeIAllocPool* pool = nullptr;
    EventStructureServices services;
    EventStructureMode* modes[kModeCount] = {};
    EventStructureMode* current = nullptr;
    EventTextOption tracks;
    EventTextOption raceModes;
    EventTextOption freeplayRaceModes;
    EventTextOption kartClasses;
    bool currentEventMirrored = false;
    ChampionshipPoints points{*this};
};

} // namespace game
