// The kart-info database: one entry per kart index, with the name of the handling record the
// kart drives on and the localisation key of its team modifier. Filled once when the content
// loads, read-only afterwards, on the update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {

struct KartInfoDatabaseEntry {
    static constexpr uint32_t kNameBytes = 64;

    char handlingName[kNameBytes];     // "" when the entry has no handling data
    char teamModifierKey[kNameBytes];  // "" when none

    const char* getHandlingName() const { return handlingName; }
};

class KartInfoDatabase {
public:
    static constexpr uint32_t kMaxEntries = 64;

    KartInfoDatabase();  // becomes the single instance
    ~KartInfoDatabase(); // clears it
    KartInfoDatabase(const KartInfoDatabase&) = delete;
    KartInfoDatabase& operator=(const KartInfoDatabase&) = delete;

    static KartInfoDatabase* instance(); // null when there is none

    // Adds the entry of the next kart index; names are cut to 63 characters. 28 when full.
    qevo::QEerrno addEntry(const char* handlingName, const char* teamModifierKey);
    const KartInfoDatabaseEntry* findEntry(int index) const; // null outside the entries
    uint32_t getCount() const { return count; }

private:
    KartInfoDatabaseEntry entries[kMaxEntries];
    uint32_t count = 0;
};

} // namespace game
