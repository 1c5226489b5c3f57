// The handle a game-value lookup returns: a name hash and the current payload. A handle stays at
// one address for the life of the database, so systems keep it and read the payload when they
// need the value; a reread of the base layer swaps the payload pointer (old payloads stay in the
// pool), so the pointer is loaded and stored atomically.
#pragma once
#include <cstdint>

namespace game {

class GameValuePayload;

struct GameValue {
    uint32_t nameHash;          // djb2 of the dotted name; 0 in the empty handle of a miss
    GameValuePayload* payload;  // null: no data. Read through getPayload.

    GameValuePayload* getPayload() const { return __atomic_load_n(&payload, __ATOMIC_ACQUIRE); }
    void setPayload(GameValuePayload* p) { __atomic_store_n(&payload, p, __ATOMIC_RELEASE); }

    // Each reads the payload as its kind and gives 0, false or "" when there is none or it is of
    // another kind (a mismatched kind is never reinterpreted).
    float asFloat() const;
    int32_t asInt() const;
    bool asBool() const;        // a bool or flag payload
    const char* asText() const; // a string payload
};

// Lookups on the single database; all are safe without one (a miss, false).
GameValue* getGameValue(const char* name); // never null unless the pool is exhausted
float getGameFloat(const char* name);      // the value's float; 0 when absent or of another kind
bool isGameValueDatabaseReady();

} // namespace game
