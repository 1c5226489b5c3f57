// A championship of up to 24 events that an event structure builds for itself (or that the
// career copies its current championship into), with the progress through it. The event names,
// positions and progress live in a stored record: the championship's own, or a player's (the
// player's own championship); the events' race settings come from the championship's pool and
// are owned by it.
#pragma once
#include "base/core/QeErrno.h"
#include "game_event_structure/ChampionshipRecords.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

class CustomChampionshipEvent;
class RaceEventSettings;

class CustomChampionship {
public:
    static constexpr uint32_t kMaxEvents = CustomChampionshipRecord::kEvents;

    // Works on `stored` (not owned, outliving the championship) when given, else on its own record.
    explicit CustomChampionship(qevo::QeIAllocPool& pool, CustomChampionshipRecord* stored = nullptr);
    ~CustomChampionship(); // clearEvents
    CustomChampionship(const CustomChampionship&) = delete;
    CustomChampionship& operator=(const CustomChampionship&) = delete;

    // Appends an event named by its track; laps and points of 0 keep the event's presets.
    // `modifiers` holds seven flags (null: none). 2 when 24 events are held, 12 when the pool
    // refuses.
    qevo::QEerrno addEvent(const char* trackName, int32_t raceMode, int32_t gridOrder, int32_t damageOption,
                           const char* powerupOptions, const uint8_t* modifiers, int32_t kartClass,
                           int32_t lapCount, int32_t pointsToWin);
    // Appends an event with every rule of `event` (its track, mode, grid, damage, power-ups,
    // modifiers, class, laps and points); the codes of addEvent.
    qevo::QEerrno addEventOf(const RaceEventSettings& event);
    void clearEvents(); // also resets the progress
    // Event `event`'s settings are destroyed and the later events move down; 2 past the count.
    qevo::QEerrno removeEvent(uint32_t event);
    // Plays from event `first` (below the count, else 0).
    void start(uint32_t first = 0);
    void nextEvent();            // on to the next event; stays past the last
    bool isComplete() const { return getEventCount() == 0 || getCurrentIndex() >= getEventCount(); }
    void close() { closed = true; }

    uint32_t getEventCount() const { return record->getEventCount(); }
    uint32_t getCurrentIndex() const { return record->getCurrentEvent(); }
    // Null past the end, and for an event whose record was read back from a save (a save keeps
    // the names and positions, not the settings).
    const RaceEventSettings* getEvent(uint32_t index) const;
    const CustomChampionshipEvent* getEventRecord(uint32_t index) const;
    const RaceEventSettings* getCurrentEvent() const { return getEvent(getCurrentIndex()); }
    bool isClosed() const { return closed; }
    CustomChampionshipRecord& getRecord() { return *record; }
    const CustomChampionshipRecord& getRecord() const { return *record; }

    int32_t index = -1;         // the career championship it follows; -1 for the mode's own
    int32_t lastPosition = 0;   // the position last reported to it (1-based, 0 none)

private:
    // Settings made before the record last changed under another hand no longer match its slots.
    bool settingsMatchRecord() const { return settingsRevision == record->getRevision(); }
    void destroySettings();

    qevo::QeIAllocPool* pool;
    CustomChampionshipRecord own;
    CustomChampionshipRecord* record;
    CustomChampionshipEvent* events[kMaxEvents] = {}; // by slot
    uint32_t settingsRevision = 0;
    bool closed = false;
};

} // namespace game
