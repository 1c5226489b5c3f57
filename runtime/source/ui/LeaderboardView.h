// The front end's leaderboard list, as the time-trial leaderboards need it: the rows
// it shows, the local row, its best time and its state. Rows are not owned.
#pragma once
#include <cstdint>

namespace network {
struct LeaderboardRow;
}

namespace ui {

class LeaderboardView {
public:
    static constexpr uint64_t kNoBest = ~uint64_t(0);
    static constexpr int32_t kStateFinished = 6;

    void refresh() { ++refreshCount; }

    network::LeaderboardRow* rows = nullptr;
    uint32_t rowCount = 0;
    int32_t localRow = -1; // -1: the local user has no row
    uint32_t rowIndex = 0; // the row the list shows first
    uint64_t bestTime = kNoBest; // ms
    bool closed = false;
    bool noData = false;
    int32_t state = 0;
    uint32_t refreshCount = 0;
};

} // namespace ui
