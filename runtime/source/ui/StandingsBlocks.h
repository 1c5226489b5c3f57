// The championship standings' game values, published under the names the standings package
// binds: "championship_standings" (a selection over the drivers in standing order), the heading
// "standings_event" ("Event N of M") and each row's "standing_pos_N", "standing_driver_N",
// "standing_race_N" (the points of the race just run) and "standing_total_N" (the points of
// every race so far), N 0 to 11. Every block points into this object, so it withdraws them
// before it goes. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"

#include <cstdint>

namespace game {
class RaceStandings;
}

namespace ui {

class StandingsBlocks {
public:
    static constexpr uint32_t kRows = 12;
    static constexpr uint32_t kNameBytes = 65;
    static constexpr uint32_t kNumberBytes = 12;
    enum Column : uint32_t { kColumnPosition = 0, kColumnDriver = 1, kColumnRace = 2, kColumnTotal = 3, kColumnCount = 4 };

    StandingsBlocks();
    ~StandingsBlocks(); // withdraw()
    StandingsBlocks(const StandingsBlocks&) = delete;
    StandingsBlocks& operator=(const StandingsBlocks&) = delete;

    // 0 once every block is published; else the first refusal's code (those published stay until
    // withdraw). Publishing twice publishes nothing new.
    qevo::QEerrno publish();
    void withdraw();

    // The standings' event order (by event total) of the race just run, each driver by its
    // player's name or else "Kart <slot + 1>"; `event` 1-based of `events`.
    void take(const game::RaceStandings& standings, uint32_t event, uint32_t events);
    uint32_t getRowCount() const { return names.rows; }
    const char* getText(uint32_t row, Column column) const; // "" past the rows
    const char* getEventText() const { return eventText; }

private:
    class NameList final : public qevo::QeBoundList {
    public:
        uint32_t count() const override { return rows; }
        const char* textAt(uint32_t index) const override { return index < rows ? texts[index] : ""; }
        char texts[kRows][kNameBytes] = {};
        uint32_t rows = 0;
    };
    struct RowTexts {
        char position[kNumberBytes];
        char race[kNumberBytes];
        char total[kNumberBytes];
        const char* shown[kColumnCount]; // what each column's block points at
    };
    qevo::QEerrno publishRowBlocks();

    NameList names;
    qevo::QeSelection selection;
    RowTexts rows[kRows] = {};
    char eventText[32] = "";
    const char* eventShown = eventText;
    bool published = false;
};

} // namespace ui
