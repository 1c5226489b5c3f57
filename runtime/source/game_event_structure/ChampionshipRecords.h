// A championship's standing as the profile keeps it: the career's record of one championship and
// the player's own championship's stored part. Both hold 24 event slots of a name and 12
// finishing positions.
#pragma once
#include "game_event_structure/ProfileComponent.h"

namespace qevo {
class QeBinaryReader;
class QeBinaryWriter;
} // namespace qevo

namespace game {

// One championship's standing: 24 events of 12 finishing positions (column 0 saved), the best
// championship position and the locked flag; 101 bytes.
struct ChampionshipRecord {
    static constexpr uint32_t kEvents = 24;
    static constexpr uint32_t kColumns = 12;
    static constexpr uint32_t kNameBytes = 32;
    static constexpr int32_t kNoPosition = 11; // a reset event's position in every column
    static constexpr uint32_t kSaveSize = kEvents * 4 + 4 + 1;

    struct Event {
        char name[kNameBytes];
        int32_t positions[kColumns];
    };

    void reset();
    // Keeps the smaller of the stored and the given position.
    void lowerBestPosition(int32_t position);
    qevo::QEerrno write(qevo::QeBinaryWriter& out) const;
    qevo::QEerrno read(qevo::QeBinaryReader& in);

    int32_t index = 0;
    Event events[kEvents] = {};
    int32_t currentEvent = 0;
    int32_t bestPosition = 12;
    uint8_t locked = 1;
};

// The player's own championship as the player keeps it: 24 event slots (name and 12 finishing
// positions, laid out as the career's), the event count, the current event and the best
// championship position; 1932 bytes. Kept by every player, outside the saved profile list; the
// events' race settings belong to the championship that works on the record.
class CustomChampionshipRecord final : public ProfileComponent {
public:
    static constexpr uint32_t kEvents = ChampionshipRecord::kEvents;
    static constexpr uint32_t kColumns = ChampionshipRecord::kColumns;
    static constexpr uint32_t kNameBytes = ChampionshipRecord::kNameBytes;
    static constexpr int32_t kNoBestPosition = 12;
    static constexpr uint32_t kSaveSize = kEvents * (kNameBytes + 4 * kColumns) + 3 * 4;

    CustomChampionshipRecord();
    const char* getName() const override { return "CustomChampionship"; }
    qevo::QEerrno write(qevo::QeStream& stream) const override; // the first failing write's code
    qevo::QEerrno read(qevo::QeStream& stream) override;        // the first failing read's code
    uint32_t getSaveSize() const override { return kSaveSize; }

    // A count or current event read from a file is held as read and bounded here: at most 24
    // events, and the current event at most the count.
    uint32_t getEventCount() const { return eventCount < kEvents ? eventCount : kEvents; }
    uint32_t getCurrentEvent() const { return currentEvent < getEventCount() ? currentEvent : getEventCount(); }
    const char* getEventName(uint32_t event) const { return event < getEventCount() ? events[event].name : nullptr; }
    // The new event's slot (name cut to 31 characters, every position 11); -1 with 24 events.
    int32_t appendEvent(const char* name);
    // Event `event` leaves; the later slots move down by one. False past the count.
    bool removeEvent(uint32_t event);
    void clearEvents(); // no events, current event 0
    // Every position 11 and the current event 0; the events stay.
    void reset();
    void setCurrentEvent(uint32_t event) { currentEvent = event; }
    // 0 for an event past the count or a column above 11.
    int32_t getPosition(uint32_t event, uint32_t column) const;
    void setPosition(uint32_t event, uint32_t column, int32_t position);
    int32_t getBestPosition() const { return bestPosition; }
    void lowerBestPosition(int32_t position);
    // Moves on at every read and every change of the event list, so whoever keeps settings by
    // slot knows when they no longer match.
    uint32_t getRevision() const { return revision; }

private:
    ChampionshipRecord::Event events[kEvents] = {};
    uint32_t eventCount = 0;
    uint32_t currentEvent = 0;
    int32_t bestPosition = kNoBestPosition;
    uint32_t revision = 0;
};

} // namespace game
