// The option lists the front end reads: fixed-capacity lists of texts or numbers with a
// selection, registered under block names. A full list refuses an item with 12.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"

#include <cstdint>

namespace game {

class EventTextList final : public qevo::QeBoundList {
public:
    static constexpr uint32_t kCapacity = 64;
    static constexpr uint32_t kTextBytes = 64;

    uint32_t count() const override { return size; }
    const char* textAt(uint32_t index) const override { return index < size ? items[index] : ""; }
    qevo::QEerrno append(const char* text); // cut to 63 characters; 12 when full
    void clear() { size = 0; }
    int32_t indexOf(const char* text) const; // -1 when absent

private:
    char items[kCapacity][kTextBytes] = {};
    uint32_t size = 0;
};

class EventNumberList final : public qevo::QeBoundList {
public:
    static constexpr uint32_t kCapacity = 16;

    uint32_t count() const override { return size; }
    int32_t numberAt(uint32_t index) const override { return index < size ? items[index] : 0; }
    qevo::QEerrno append(int32_t value); // 12 when full
    void clear() { size = 0; }

private:
    int32_t items[kCapacity] = {};
    uint32_t size = 0;
};

// A list with its selection, as one bound-data block.
template <class List>
struct EventOption {
    List list;
    qevo::QeSelection selection{list};
};
typedef EventOption<EventTextList> EventTextOption;
typedef EventOption<EventNumberList> EventNumberOption;

} // namespace game
