// A championship of up to 24 events that an event structure builds for itself (or that the
// career copies its current championship into), with the progress through it. Events come from
// the championship's pool and are owned by it.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

class CustomChampionshipEvent;
class RaceEventSettings;

class CustomChampionship {
public:
    static constexpr uint32_t kMaxEvents = 24;

    explicit CustomChampionship(qevo::QeIAllocPool& pool);
    ~CustomChampionship(); // clearEvents
    CustomChampionship(const CustomChampionship&) = delete;
    CustomChampionship& operator=(const CustomChampionship&) = delete;

    // Appends an event; laps and points of 0 keep the event's presets. `modifiers` holds seven
    // flags (null: none). 2 when 24 events are held, 12 when the pool refuses.
    qevo::QEerrno addEvent(const char* trackName, int32_t raceMode, int32_t gridOrder, int32_t damageOption,
                           const char* powerupOptions, const uint8_t* modifiers, int32_t kartClass,
                           int32_t lapCount, int32_t pointsToWin);
    void clearEvents(); // also resets the progress
    // Plays from event `first` (below the count, else 0).
    void start(uint32_t first = 0);
    void nextEvent();            // on to the next event; stays past the last
    bool isComplete() const { return count == 0 || current >= count; }
    void close() { closed = true; }

    uint32_t getEventCount() const { return count; }
    uint32_t getCurrentIndex() const { return current; }
    const RaceEventSettings* getEvent(uint32_t index) const; // null past the end
    const CustomChampionshipEvent* getEventRecord(uint32_t index) const;
    const RaceEventSettings* getCurrentEvent() const { return getEvent(current); }
    bool isClosed() const { return closed; }

    int32_t index = -1;         // the career championship it follows; -1 for the mode's own
    int32_t lastPosition = 0;   // the position last reported to it (1-based, 0 none)

private:
    qevo::QeIAllocPool* pool;
    CustomChampionshipEvent* events[kMaxEvents] = {};
    uint32_t count = 0;
    uint32_t current = 0;
    bool closed = false;
};

} // namespace game
