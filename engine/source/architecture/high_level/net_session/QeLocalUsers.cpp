// Every notification comes from update, once a frame, so a listener registered after initialise
// still hears of the primary user, and a choice changed twice in a frame is announced once, as it
// stands then. The primary user is whoever getPrimaryUser answers: listeners never hear of a
// primary user the game does not use.
#include "architecture/high_level/net_session/QeLocalUsers.h"

#include "architecture/high_level/net_session/QeOnlineUserId.h"
#include "platform/steam/SteamApi.h"

#include <cstdio>
#include <cstring>

namespace qevo {

namespace {

constexpr uint32_t kPlatformUser = 0;
constexpr int32_t kNoPrimary = -1;

void copyName(QeLocalUser& user, const char* name)
{
    if (name == nullptr || name[0] == 0)
        name = "Player";
    strncpy(user.name, name, QeLocalUser::NAME_BYTES - 1);
    user.name[QeLocalUser::NAME_BYTES - 1] = 0;
}

} // namespace

QeSignInState QeLocalUser::signInState() const
{
    if (index != kPlatformUser)
        return present ? QE_SIGN_IN_OFFLINE : QE_SIGN_IN_NOBODY;
    steam::ISteamUser* platformUser = steam::SteamUser();
    return platformUser != nullptr && platformUser->BLoggedOn() ? QE_SIGN_IN_ONLINE : QE_SIGN_IN_OFFLINE;
}

bool QeLocalUser::getName(char* buffer, uint32_t length) const
{
    if (buffer == nullptr || length == 0)
        return false;
    buffer[0] = 0;
    steam::ISteamFriends* friends = steam::SteamFriends();
    if (friends == nullptr)
        return false;
    const int written = index == kPlatformUser
                            ? snprintf(buffer, length, "%s", friends->GetPersonaName())
                            : snprintf(buffer, length, "%s(%d)", friends->GetPersonaName(), int(index));
    return written >= 0 && uint32_t(written) < length;
}

void QeLocalUser::getUserId(QeOnlineUserId& out) const
{
    steam::ISteamUser* platformUser = index == kPlatformUser ? steam::SteamUser() : nullptr;
    out.setValue(platformUser != nullptr ? platformUser->GetSteamID() : 0);
}

// A listener may remove itself while it is told: callers walk this copy.
struct QeLocalUsers::ListenerSnapshot {
    QeLocalUsersListener* listeners[MAX_LISTENERS];
    uint32_t count;
};

QeLocalUsers::ListenerSnapshot QeLocalUsers::takeSnapshot() const
{
    ListenerSnapshot snapshot = {{}, listenerCount};
    memcpy(snapshot.listeners, listeners, listenerCount * sizeof(snapshot.listeners[0]));
    return snapshot;
}

QeLocalUsers::QeLocalUsers()
    : listeners{}, listenerCount(0), primary(kNoPrimary), toldPrimary(nullptr), statsReadyPending(0)
{
    for (uint32_t i = 0; i < MAX_USERS; ++i) {
        users[i] = QeLocalUser{i, false, {0}};
        lastStates[i] = QE_SIGN_IN_NOBODY;
    }
}

void QeLocalUsers::initialise(const char* primaryName)
{
    QeLocalUser& platformUser = users[kPlatformUser];
    platformUser.present = true;
    copyName(platformUser, primaryName);
    statsReadyPending |= 1u << kPlatformUser;
    setPrimaryUser(int32_t(kPlatformUser));
}

QEerrno QeLocalUsers::addListener(QeLocalUsersListener* listener)
{
    for (uint32_t i = 0; i < listenerCount; ++i)
        if (listeners[i] == listener)
            return QEerrno(1);
    if (listenerCount == MAX_LISTENERS)
        return qeSetErrno(QE_ENOMEM);
    listeners[listenerCount++] = listener;
    return QE_OK;
}

void QeLocalUsers::removeListener(QeLocalUsersListener* listener)
{
    for (uint32_t i = 0; i < listenerCount; ++i) {
        if (listeners[i] == listener) {
            // Keep the registration order: listeners hear of a change in the order they came.
            memmove(&listeners[i], &listeners[i + 1], (listenerCount - i - 1) * sizeof(listeners[0]));
            --listenerCount;
            return;
        }
    }
}

QeLocalUser* QeLocalUsers::getPrimaryUser()
{
    if (primary == kNoPrimary)
        return nullptr;
    QeLocalUser& chosen = users[primary];
    return chosen.present ? &chosen : &users[kPlatformUser];
}

QeLocalUser* QeLocalUsers::getUser(uint32_t index)
{
    return index < MAX_USERS ? &users[index] : nullptr;
}

uint32_t QeLocalUsers::getUsers(QeLocalUser** out, uint32_t count)
{
    for (uint32_t i = 0; out != nullptr && i < count && i < MAX_USERS; ++i)
        out[i] = &users[i];
    return MAX_USERS;
}

void QeLocalUsers::setPrimaryUser(int32_t index)
{
    if (index >= int32_t(MAX_USERS))
        index = int32_t(MAX_USERS) - 1;
    if (index < 0)
        index = kNoPrimary;
    if (index == primary)
        return;
    primary = index;
    QeLocalUser* user = getPrimaryUser();
    if (user == nullptr)
        return;
    // The listeners hear of the new primary user, not of its state changing to what it is now.
    const QeSignInState state = user->signInState();
    if (state != QE_SIGN_IN_UNDETERMINED)
        lastStates[user->index] = state;
}

QEerrno QeLocalUsers::signIn(uint32_t index, const char* name)
{
    if (index == kPlatformUser || index >= MAX_USERS)
        return qeSetErrno(QE_ENOENT);
    if (users[index].present)
        return qeSetErrno(QE_EALREADY);
    users[index].present = true;
    copyName(users[index], name);
    statsReadyPending |= 1u << index;
    return QE_OK;
}

void QeLocalUsers::update()
{
    pollSignInStates();
    announcePrimaryUser();
    deliverStatsReady();
}

void QeLocalUsers::announcePrimaryUser()
{
    QeLocalUser* user = getPrimaryUser();
    if (user == toldPrimary)
        return;
    toldPrimary = user;
    const ListenerSnapshot heard = takeSnapshot();
    for (uint32_t l = 0; l < heard.count; ++l)
        heard.listeners[l]->onPrimaryUserChanged(user);
}

void QeLocalUsers::deliverStatsReady()
{
    const uint32_t statsReady = statsReadyPending;
    statsReadyPending = 0;
    const ListenerSnapshot heard = takeSnapshot();
    for (uint32_t i = 0; i < MAX_USERS; ++i)
        if ((statsReady >> i) & 1u)
            for (uint32_t l = 0; l < heard.count; ++l)
                heard.listeners[l]->onUserStatsReady(users[i]);
}

void QeLocalUsers::pollSignInStates()
{
    for (uint32_t i = 0; i < MAX_USERS; ++i) {
        QeLocalUser& user = users[i];
        const QeSignInState oldState = lastStates[i];
        const QeSignInState newState = user.signInState();
        if (newState == QE_SIGN_IN_UNDETERMINED || newState == oldState)
            continue;
        lastStates[i] = newState;
        const ListenerSnapshot heard = takeSnapshot();
        for (uint32_t l = 0; l < heard.count; ++l)
            heard.listeners[l]->onSignInStateChanged(user, oldState, newState);
        const bool appearedOrWent = oldState == QE_SIGN_IN_NOBODY || newState == QE_SIGN_IN_NOBODY;
        // A primary user who appeared is announced as the primary user after the poll; the
        // listeners hear of a primary user's state only once they have heard of the user.
        if (appearedOrWent && &user != getPrimaryUser())
            for (uint32_t l = 0; l < heard.count; ++l)
                heard.listeners[l]->onUserChanged(i, newState == QE_SIGN_IN_NOBODY ? nullptr : &user);
        else if (!appearedOrWent && &user == toldPrimary)
            tellPrimaryState(user, newState, heard);
    }
}

void QeLocalUsers::tellPrimaryState(QeLocalUser& user, QeSignInState state, const ListenerSnapshot& heard)
{
    for (uint32_t l = 0; l < heard.count; ++l) {
        if (state == QE_SIGN_IN_OFFLINE)
            heard.listeners[l]->onPrimarySignedOut(user);
        else if (state == QE_SIGN_IN_ONLINE)
            heard.listeners[l]->onPrimarySignedIn(user);
    }
}

} // namespace qevo
