// The sign-in tracker: a request record and four sign-in entries, one per local user (its
// platform user index, status and input device). Statuses 5 (has a player) and 6 (the lead
// profile) stand for an entry in use; signing a device out moves its in-use entries to 1, where
// the sign-in control removes their players. Update thread only.
#pragma once
#include <cstdint>

namespace game {

class Player;

class ProfileSlots {
public:
    static constexpr uint32_t kEntryCount = 4;

    enum Status : int32_t {
        kFree = 0,
        kSignedOut = 1,    // waiting for the sign-in control to remove its player
        kSignedIn = 3,     // signed in without a player
        kHasPlayer = 5,
        kLeadProfile = 6,  // the exclusive sign-in
    };
    enum RequestState : int32_t { kRequestIdle = 0, kRequestAsked = 1, kRequestDone = 6 };

    struct Entry {
        int32_t storageSlot = -1; // the platform user index; -1: none
        int32_t state = kFree;
        const void* user = nullptr; // the input device the entry belongs to; not owned
    };
    struct Request {
        int32_t state = kRequestIdle;
        Player* player = nullptr;
        int32_t value = 0;
        int32_t kind = 0;
        const void* device = nullptr; // the device asking to sign in; not owned
        int32_t deviceUser = -1;      // its platform user index
        bool exclusive = false;
        bool signIn = false; // a sign-in (startSignIn), not a profile request
    };

    // With `reset`, first empties every entry and the request; then moves the device's in-use
    // entries to state 1.
    void markUser(const void* user, bool reset);
    // Every entry not in use goes to state 0; the request state to 0.
    void clearOthers();
    // -1 (or an index outside 0 to 3) gives -1 and changes nothing; otherwise the entry's device
    // gives up its in-use entries, the entry goes to state 0 and the request state to 0, and
    // the index is returned.
    int32_t release(int32_t index);
    // Moves every in-use entry of the device `user` to state 1.
    void releaseUser(const void* user);
    void startRequest(Player* player, int32_t kind, int32_t value);
    // A sign-in for `device` (platform user `deviceUser`), completed by completeSignIn.
    void startSignIn(const void* device, int32_t deviceUser, bool exclusive, int32_t kind);
    // An asked sign-in lands: an exclusive one in entry 0 as the lead profile, another in the
    // first free entry (nowhere when none is free); the request goes back to idle and the
    // changed flag is set when an entry was written. Nothing while no sign-in is asked.
    void completeSignIn();
    bool isRequestActive() const { return request.state != kRequestIdle && request.state != kRequestDone; }

    Entry* getEntry(uint32_t index) { return index < kEntryCount ? &entries[index] : nullptr; }
    const Entry* getEntry(uint32_t index) const { return index < kEntryCount ? &entries[index] : nullptr; }
    // The first entry whose device is `device` and whose status is `status`; -1 when none.
    int32_t findEntry(const void* device, int32_t status) const;
    Request& getRequest() { return request; }

    bool changed = false; // an entry gained or lost a player; read by the screens

private:
    Request request;
    Entry entries[kEntryCount];
};

} // namespace game
