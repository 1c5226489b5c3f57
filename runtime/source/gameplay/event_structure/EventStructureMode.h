// One way through events (a career championship, a free-play race, a time trial, an online
// lobby's events ...): the mode interface the facade forwards to, and the steps every mode
// shares: applying the current event to the race manager, the location badge, the common
// event-completed step, the end of a championship and its medal report. The mode objects are
// owned by the facade and live as long as it does; everything runs on the update thread.
#pragma once
#include "databases/CustomChampionship.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeStringBase;
} // namespace qevo

namespace game {

class GameEventStructureFacade;
class Player;
class RaceEventSettings;
struct EventStructureServices;

// A mode's 16-byte name, zero-padded and compared as 16 bytes.
// The rules of a defined event beside its track, mode, laps and class: the grid order (the race
// set-up's rule numbers), the damage option, the power-up table's record name and the race
// modifiers switched on, by modifier number.
struct EventRules {
    static constexpr uint32_t kModifiers = 7;
    static constexpr uint32_t kTableBytes = 16;
    int32_t gridOrder = 2;
    int32_t damageOption = 0;
    char powerupTable[kTableBytes] = "Standard";
    uint8_t modifiers[kModifiers] = {};
    bool operator==(const EventRules& other) const;
};

struct EventModeName {
    char bytes[16];
    bool equals(const char* text) const; // text cut to 16 bytes and padded
};

class EventStructureMode {
public:
    EventStructureMode(GameEventStructureFacade& owner, qevo::QeIAllocPool& pool, const char* name);
    virtual ~EventStructureMode();
    EventStructureMode(const EventStructureMode&) = delete;
    EventStructureMode& operator=(const EventStructureMode&) = delete;

    const EventModeName& getName() const { return name; }
    virtual void startEvent() {}
    virtual void startEventClient() {}
    virtual void prepareEvents() {}
    virtual void prepareEventsClient() {}
    // Copies the current event into the race manager, then afterApplyToRace; nothing without
    // a current event.
    void applyToRace();
    virtual void applyToRaceClient() {}
    bool hasNextEvent() const { return finished == 0; }
    bool setRestartChampionship()
    {
        finished = 0;
        return true;
    }
    // The race has ended; `carryOn` is 0 when the player quit.
    virtual void onEventFinished(int32_t carryOn);
    virtual void onEventCompleted(int32_t result); // the common step by default
    virtual void buildOptionLists() {}
    // The event being played, or null.
    virtual const RaceEventSettings* getCurrentEvent() { return nullptr; }
    // The championship being played, or null.
    virtual CustomChampionship* getCurrentChampionship() { return nullptr; }
    // "LocationBadges.<override_id>" of the current event's track; the text stays as it was
    // without an event or a track entry.
    virtual void getLocationBadge(qevo::QeStringBase& out);
    virtual void getBadgeAName(qevo::QeStringBase&) {}
    virtual void getBadgeBName(qevo::QeStringBase&) {}
    virtual void getTrophyName(qevo::QeStringBase&) {}
    virtual void getTitle(qevo::QeStringBase&) {}
    virtual void getSubtitle(qevo::QeStringBase&) {}
    virtual void notifyEventFinished(int32_t) {}
    // Career only, with a championship: the unlock system gets the medal of the best position.
    virtual void reportChampionshipResult(int32_t bestPosition);
    virtual void afterApplyToRace() {}

    bool isProcessed() const { return processed != 0; }
    CustomChampionship& getCustomChampionship() { return custom; }

    // 3, 2 and 1 for the podium, else 0.
    static int32_t medalForPosition(int32_t position);
    // The career's trophy grade of a finishing position (1 the winner): 3 at 1 or less, 2, 1, else 0.
    static int32_t gradeForPosition(int32_t position);
    // A race of the structure finished with the lead at `position` (1 the winner): the career runs
    // the career content rules for its lead player with the position's grade; the others nothing.
    // The grade given, -1 when nothing ran. `lead` null: the player system's lead.
    int32_t onRaceFinished(int32_t position, Player* lead = nullptr);

protected:
    bool isCareer() const;
    const EventStructureServices& services() const;
    // The end of a championship: the local players' positions, CHAMPIONSHIPFINISH in career,
    // the best position reported; sets the finished and processed flags.
    void finishChampionship(int32_t carryOn);
    // With no next event: per-player values -1 and the teams reset.
    void resetEventTeams();
    // Time trial and dev_single: one event on the facade's selected track. Laps and points of 0
    // keep the event's presets; a kart class outside 0-2 races the game's default class.
    struct SingleEventChoice {
        int32_t raceMode = 0;
        int32_t laps = 0;
        int32_t pointsToWin = 0;
        int32_t kartClass = 3;
        const EventRules* rules = nullptr; // null: the default rules
    };
    const RaceEventSettings* singleTrackEvent(const SingleEventChoice& choice);

    uint8_t finished = 0;
    GameEventStructureFacade* owner;
    uint8_t processed = 0;
    CustomChampionship custom;
    EventModeName name;
};

} // namespace game
