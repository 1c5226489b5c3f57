// The local profile table: a request record and one profile entry per local user (storage
// slot, state, user). Entry states 5 and 6 stand for a profile in use; releasing or marking a
// user moves its in-use entries to 1. Update thread only.
#pragma once
#include <cstdint>

namespace game {

class Player;

class ProfileSlots {
public:
    static constexpr uint32_t kEntryCount = 4;

    struct Entry {
        int32_t storageSlot = -1; // -1: none
        int32_t state = 0;
        const void* user = nullptr; // the local user the entry belongs to; not owned
    };
    struct Request {
        int32_t state = 0; // 0 none, 1 asked; 6 done
        Player* player = nullptr;
        int32_t value = 0;
        int32_t kind = 0;
    };

    // With `reset`, first empties every entry and the request; then moves the user's in-use
    // entries to state 1.
    void markUser(const void* user, bool reset);
    // Every entry not in use goes to state 0; the request state to 0.
    void clearOthers();
    // -1 (or an index outside 0 to 3) gives -1 and changes nothing; otherwise the entry's user
    // gives up its in-use entries, the entry goes to state 0 and the request state to 0, and
    // the index is returned.
    int32_t release(int32_t index);
    // Moves every in-use entry of `user` to state 1.
    void releaseUser(const void* user);
    void startRequest(Player* player, int32_t kind, int32_t value);
    bool isRequestActive() const { return request.state != 0 && request.state != 6; }

    Entry* getEntry(uint32_t index) { return index < kEntryCount ? &entries[index] : nullptr; }
    Request& getRequest() { return request; }

private:
    Request request;
    Entry entries[kEntryCount];
};

} // namespace game
