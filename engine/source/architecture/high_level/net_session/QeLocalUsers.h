// The local users of the online platform: up to four players on this machine and the primary
// user whose platform account the game uses. Only user 0 is a platform account: its sign-in state
// is the platform's; users 1 to 3 are nobody unless signIn made them present (split-screen guests,
// who play offline). The listeners hear of every change in update(), once a frame. Every call
// runs on the update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeOnlineUserId;

// A user's sign-in state as the platform reports it.
enum QeSignInState : uint32_t {
    QE_SIGN_IN_UNDETERMINED = 0, // not known yet: ignored
    QE_SIGN_IN_NOBODY = 1,
    QE_SIGN_IN_OFFLINE = 2,      // signed in, not connected to the platform
    QE_SIGN_IN_ONLINE = 4,
};

struct QeLocalUser {
    static constexpr uint32_t NAME_BYTES = 64;
    uint32_t index;          // 0 to 3
    bool present;            // someone plays as this user: user 0 once initialised, others after signIn
    char name[NAME_BYTES];   // the name the game shows, cut to 63 bytes; empty until present

    // User 0: online while the platform's user interface exists and reports it logged on, else
    // offline. Others: offline when present, else nobody.
    QeSignInState signInState() const;
    bool isSignedIn() const { return signInState() == QE_SIGN_IN_ONLINE; }
    // The platform's persona name, "name(index)" for users 1 to 3; false without the platform's
    // friends interface or when it does not fit in `length` bytes (the text is cut then).
    bool getName(char* buffer, uint32_t length) const;
    // User 0: the platform's id of the signed-in user; everyone else, and user 0 without the
    // platform's user interface: no user (0).
    void getUserId(QeOnlineUserId& out) const;
};

// Notifications of the local users; the defaults ignore them. A null user is "none".
class QeLocalUsersListener {
public:
    virtual ~QeLocalUsersListener() {}
    virtual void onPrimaryUserChanged(QeLocalUser* user) { (void)user; }
    virtual void onPrimarySignedIn(QeLocalUser& user) { (void)user; }  // the primary user went online
    virtual void onPrimarySignedOut(QeLocalUser& user) { (void)user; } // ... or offline
    // A non-primary user appeared (the user) or went (null).
    virtual void onUserChanged(uint32_t index, QeLocalUser* user) { (void)index; (void)user; }
    virtual void onSignInStateChanged(QeLocalUser& user, QeSignInState oldState, QeSignInState newState)
    {
        (void)user; (void)oldState; (void)newState;
    }
    // The platform has the user's statistics and achievements ready to be read.
    virtual void onUserStatsReady(QeLocalUser& user) { (void)user; }
};

class QeLocalUsers {
public:
    static constexpr uint32_t MAX_USERS = 4;
    static constexpr uint32_t MAX_LISTENERS = 12;

    QeLocalUsers();

    // Makes user 0 present as `primaryName` (null or empty: "Player") and the primary user. The
    // listeners hear of the primary user, then of its statistics being ready, in the next update.
    void initialise(const char* primaryName);

    // 0; 1 when already registered; 12 when MAX_LISTENERS are registered.
    QEerrno addListener(QeLocalUsersListener* listener);
    void removeListener(QeLocalUsersListener* listener);

    // Null while no index is chosen. Otherwise the user at the primary index when someone is
    // there (a guest signed in with signIn), else the platform's user (user 0): on this platform
    // a pad without a user of its own plays as the platform's account.
    QeLocalUser* getPrimaryUser();
    int32_t getPrimaryIndex() const { return primary; } // -1: none
    QeLocalUser* getUser(uint32_t index); // null above 3
    // Copies the first min(count, 4) users into `out` (may be null); 4.
    uint32_t getUsers(QeLocalUser** out, uint32_t count);

    // An index of 4 or more is 3, a negative one none. The primary user changes at once; the
    // listeners hear of it in the next update (not when it is still the same user).
    void setPrimaryUser(int32_t index);
    // Makes user 1 to 3 present (2 for another index, 37 when present); the next update reports
    // its new sign-in state and its statistics being ready.
    QEerrno signIn(uint32_t index, const char* name);

    // Once a frame: tells the listeners of a new primary user, of every sign-in state that changed
    // since the last update and of the statistics made ready by initialise and signIn.
    void update();

private:
    struct ListenerSnapshot;
    ListenerSnapshot takeSnapshot() const;
    void announcePrimaryUser();
    void pollSignInStates();
    void deliverStatsReady();
    // The primary user went offline or online (other states tell nothing).
    void tellPrimaryState(QeLocalUser& user, QeSignInState state, const ListenerSnapshot& heard);

    QeLocalUser users[MAX_USERS];
    QeSignInState lastStates[MAX_USERS]; // as last told to the listeners
    QeLocalUsersListener* listeners[MAX_LISTENERS];
    uint32_t listenerCount;
    int32_t primary;            // -1: none, else 0 to 3
    QeLocalUser* toldPrimary;   // the primary user the listeners last heard of
    uint32_t statsReadyPending; // bit per user, told in the next update
};

} // namespace qevo
