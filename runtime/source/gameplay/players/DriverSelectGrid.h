// The driver-select grid's entries: the content's drivers by their place in its driver
// collection, in collection order, published as "driver_entries" for the grid's data source.
// Refilled in place, so a binding never reads a withdrawn list. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"

#include <cstdint>

namespace game {

class DatabaseStore;

class DriverSelectGrid final : public qevo::QeBoundList {
public:
    static constexpr uint32_t kMaxDrivers = 32; // further drivers are left off the grid
    static constexpr const char* kName = "driver_entries";

    DriverSelectGrid() : selection(*this) {}
    ~DriverSelectGrid() override; // withdrawn when published
    DriverSelectGrid(const DriverSelectGrid&) = delete;
    DriverSelectGrid& operator=(const DriverSelectGrid&) = delete;

    uint32_t count() const override { return size; }
    int32_t numberAt(uint32_t index) const override { return index < size ? drivers[index] : -1; }
    // Every driver of `store` (none without one), then published once.
    void fill(const DatabaseStore* store);

private:
    int32_t drivers[kMaxDrivers] = {};
    uint32_t size = 0;
    qevo::QeSelection selection;
    bool published = false;
};

} // namespace game
