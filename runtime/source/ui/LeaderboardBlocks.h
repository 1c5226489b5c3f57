// The leaderboard screen's game values, published under the names its package binds: "lb_rows"
// (a selection over the board's rows), the board's "lb_track", "lb_cc_class" and "lb_view", and
// the eight shown rows' "lb_rank_N", "lb_name_N" and "lb_time_N" (N 0 to 7). The shown rows page
// with the selection: they start at the first row and move only when the selection leaves them.
// Every block points into this object, so it withdraws them before it goes. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"

#include <cstdint>

namespace network {
struct LeaderboardRow;
}

namespace ui {

class LeaderboardBlocks {
public:
    static constexpr uint32_t kSlots = 8;
    static constexpr uint32_t kMaxRows = 100; // a downloaded page's
    static constexpr uint32_t kTextBytes = 40;
    enum Column : uint32_t { kColumnRank, kColumnName, kColumnTime, kColumnCount };

    LeaderboardBlocks();
    ~LeaderboardBlocks(); // withdraw()
    LeaderboardBlocks(const LeaderboardBlocks&) = delete;
    LeaderboardBlocks& operator=(const LeaderboardBlocks&) = delete;

    qevo::QEerrno publish(); // 0 once every block is published; else the first refusal's code
    void withdraw();

    // The board's heading: its track and kart class 0-2 (another shows "-"); no rows until take().
    void setBoard(const char* track, int32_t kartClass);
    // The heading's view: "Friends" or "Global".
    void setView(bool friends);
    // The page's rows (at most 100, the rest left out), on the first.
    void take(const network::LeaderboardRow* rows, uint32_t count);
    // The shown rows from the selection as it stands; true when they moved.
    bool refresh();
    // Down on the last shown row or Up on the first: the screen's list ends there, so the
    // selection steps past it here and the shown rows page on; true when it moved.
    bool stepPastShownRows(bool down);

    uint32_t getRowCount() const { return names.rows; }
    uint32_t getSelected() const { return selection.getIndex(); }
    uint32_t getFirstShown() const { return first; }
    // The shown row the selection is on; kSlots when the board has no rows.
    uint32_t getHighlightedSlot() const;
    const char* getRowText(uint32_t row, Column column) const; // "" past the rows
    const char* getSlotText(uint32_t slot, Column column) const;
    const char* getTrack() const { return track; }
    const char* getKartClass() const { return kartClass; }

private:
    class NameList final : public qevo::QeBoundList {
    public:
        uint32_t count() const override { return rows; }
        const char* textAt(uint32_t index) const override { return index < rows ? texts[index][kColumnName] : ""; }
        char texts[kMaxRows][kColumnCount][kTextBytes] = {};
        uint32_t rows = 0;
    };

    NameList names;
    qevo::QeSelection selection;
    uint32_t first = 0;
    char track[kTextBytes] = "";
    char kartClass[8] = "";
    const char* headShown[3] = {};
    const char* slotShown[kSlots][kColumnCount] = {};
    bool published = false;
};

} // namespace ui
