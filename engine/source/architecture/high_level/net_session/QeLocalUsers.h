// The local users of the online platform: up to four players on this machine, one of them the
// primary user whose platform account the game uses. The platform signs user 0 in at start;
// the primary user starts as user 0. Changes are queued and the listeners hear of them in
// dispatch, once per frame, like the platform's other callbacks. Every call runs on the update
// thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

struct QeLocalUser {
    static constexpr uint32_t NAME_BYTES = 64;
    uint32_t index;          // 0 to 3
    bool signedIn;
    char name[NAME_BYTES];   // the platform's name, cut to 63 bytes; empty while signed out
};

// Notifications of the local users; the defaults ignore them. The order is fixed.
class QeILocalUsersListener {
public:
    virtual ~QeILocalUsersListener() {}
    virtual void onPrimaryUserChanged(QeLocalUser* user) { (void)user; } // null: none
    virtual void onUserSignedIn(QeLocalUser& user) { (void)user; }
    virtual void onUserSignedOut(QeLocalUser& user) { (void)user; }
    virtual void onUserNameChanged(QeLocalUser& user) { (void)user; }
    // The platform has the user's statistics and achievements ready to be read.
    virtual void onUserStatsReady(QeLocalUser& user) { (void)user; }
};

class QeLocalUsers {
public:
    static constexpr uint32_t MAX_USERS = 4;
    static constexpr uint32_t MAX_LISTENERS = 8;

    QeLocalUsers();

    // Signs user 0 in as `primaryName` (null or empty: "Player") and makes it the primary
    // user; its stats-ready notification is queued.
    void initialise(const char* primaryName);

    // 0; 1 when already registered; 12 when MAX_LISTENERS are registered.
    QEerrno addListener(QeILocalUsersListener* listener);
    void removeListener(QeILocalUsersListener* listener);

    QeLocalUser* getPrimaryUser(); // null when there is none
    QeLocalUser* getUser(uint32_t index); // null above 3

    // The primary user becomes user `index` (a signed-in one) at once; listeners hear it in
    // the next dispatch. 2 for an index above 3 or a user who is not signed in.
    QEerrno setPrimaryUser(uint32_t index);
    // Signs a further user in (2 for a bad index, 37 when signed in); the notifications
    // (signed in, stats ready) are queued.
    QEerrno signIn(uint32_t index, const char* name);

    // Delivers what was queued since the last dispatch, in the listener order above.
    void dispatch();

private:
    QeLocalUser users[MAX_USERS];
    QeILocalUsersListener* listeners[MAX_LISTENERS];
    uint32_t listenerCount;
    int32_t primary;            // -1: none
    bool primaryChanged;        // queued
    uint32_t signedInPending;   // bit per user, queued
    uint32_t statsReadyPending; // bit per user, queued
};

} // namespace qevo
