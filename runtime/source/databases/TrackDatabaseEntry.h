// A track of the content store (collection "tracks", record type "Track"): its name, medal
// times, leaderboard number, lap count and the content flags a pack must provide for it.
#pragma once
#include "databases/DatabaseEntry.h"

#include <cstdint>

namespace game {

class DatabaseStore;

class TrackDatabaseEntry : public DatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TrackDatabaseEntry", parent DatabaseEntry
    const qevo::QeObjectTypeInfo* getType() const override;

    // Reads the record; a medal's time comes from the localised text "<name>_gold" (or
    // "_silver", "_bronze") when that holds two colons, else from the record's time composite.
    TrackDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record, const DatabaseStore& store);

    // Medal 0 gold, 1 silver, 2 bronze, in milliseconds; 0 for another medal.
    uint32_t getTrophyTimeMs(uint32_t medal) const;
    const char* getTrackName() const { return trackName.c_str(); }
    const char* getOverrideId() const { return overrideId.c_str(); } // "" when absent
    const char* getUiGroup() const { return uiGroup.c_str(); } // the track's UI group suffix; "" none
    int32_t getLeaderboardId() const { return leaderboardId; }
    int32_t getDefaultLapCount() const { return defaultLapCount; }
    uint32_t getContentFlags() const { return contentFlags; } // 0 for base content

    uint32_t trophyMinutes[3] = {};
    uint32_t trophySeconds[3] = {};
    uint32_t trophyMilliseconds[3] = {};

private:
    qevo::QeString trackName;
    qevo::QeString overrideId;
    qevo::QeString uiGroup;
    int32_t leaderboardId = 0;
    int32_t defaultLapCount = 0;
    uint32_t contentFlags = 0;
};

} // namespace game
