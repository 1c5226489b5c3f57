// The driver select's game values, published under the names its package binds: each grid
// cell's "driver_name_N" and "driver_portrait_N" (N 0 to 11; the portrait "DriverPortraits.<driver
// record name>"), the chosen driver's "driver_chosen", its kart's "driver_kart", the accessory
// pack's "driver_trio" and "driver_showroom", the chosen driver's index the showroom shows. Every
// block points into this object, so it withdraws them before it goes. Update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {
class DatabaseStore;
}

namespace ui {

class DriverSelectBlocks {
public:
    static constexpr uint32_t kCells = 12;
    static constexpr uint32_t kTextBytes = 64;

    DriverSelectBlocks() = default;
    ~DriverSelectBlocks(); // withdraw()
    DriverSelectBlocks(const DriverSelectBlocks&) = delete;
    DriverSelectBlocks& operator=(const DriverSelectBlocks&) = delete;

    // 0 once every block is published; else the first refusal's code (those published stay until
    // withdraw). Publishing twice publishes nothing new.
    qevo::QEerrno publish();
    void withdraw();
    // The cells from the store's drivers in content order (cells past its drivers show nothing),
    // `chosen` (kept to the drivers) as the chosen one, and the "name" of trio record `trio`
    // ("" for a trio outside the records or without a name).
    void fill(const game::DatabaseStore* store, uint32_t chosen, int32_t trio = 0);
    const char* getTrioName() const { return trioName.text; }
    const char* getName(uint32_t cell) const { return cell < kCells ? names[cell] : ""; }
    const char* getPortrait(uint32_t cell) const { return cell < kCells ? portraits[cell] : ""; }
    uint32_t getShowroom() const { return showroom; }

private:
    struct Text {
        char text[kTextBytes];
        const char* shown; // what the block points at
    };
    char names[kCells][kTextBytes] = {};
    char portraits[kCells][kTextBytes] = {};
    const char* namesShown[kCells] = {};
    const char* portraitsShown[kCells] = {};
    Text chosenName = {};
    Text kartName = {};
    Text trioName = {};
    uint32_t showroom = 0;
    bool published = false;
};

} // namespace ui
