// Notifications are bits and a flag rather than a queue: a user who changes twice in one frame
// is announced once, with the state at dispatch.
#include "architecture/high_level/net_session/QeLocalUsers.h"

#include <cstring>

namespace qevo {

namespace {

void copyName(QeLocalUser& user, const char* name)
{
    if (name == nullptr || name[0] == 0)
        name = "Player";
    strncpy(user.name, name, QeLocalUser::NAME_BYTES - 1);
    user.name[QeLocalUser::NAME_BYTES - 1] = 0;
}

} // namespace

QeLocalUsers::QeLocalUsers()
    : listeners{}, listenerCount(0), primary(-1), primaryChanged(false), signedInPending(0), statsReadyPending(0)
{
    for (uint32_t i = 0; i < MAX_USERS; ++i)
        users[i] = QeLocalUser{i, false, {0}};
}

void QeLocalUsers::initialise(const char* primaryName)
{
    users[0].signedIn = true;
    copyName(users[0], primaryName);
    primary = 0;
    primaryChanged = true;
    statsReadyPending |= 1u;
}

QEerrno QeLocalUsers::addListener(QeILocalUsersListener* listener)
{
    for (uint32_t i = 0; i < listenerCount; ++i)
        if (listeners[i] == listener)
            return QEerrno(1);
    if (listenerCount == MAX_LISTENERS)
        return qeSetErrno(QE_ENOMEM);
    listeners[listenerCount++] = listener;
    return QE_OK;
}

void QeLocalUsers::removeListener(QeILocalUsersListener* listener)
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
    return primary >= 0 ? &users[primary] : nullptr;
}

QeLocalUser* QeLocalUsers::getUser(uint32_t index)
{
    return index < MAX_USERS ? &users[index] : nullptr;
}

QEerrno QeLocalUsers::setPrimaryUser(uint32_t index)
{
    if (index >= MAX_USERS || !users[index].signedIn)
        return qeSetErrno(QE_ENOENT);
    if (primary != int32_t(index)) {
        primary = int32_t(index);
        primaryChanged = true;
    }
    return QE_OK;
}

QEerrno QeLocalUsers::signIn(uint32_t index, const char* name)
{
    if (index >= MAX_USERS)
        return qeSetErrno(QE_ENOENT);
    if (users[index].signedIn)
        return qeSetErrno(QE_EALREADY);
    users[index].signedIn = true;
    copyName(users[index], name);
    signedInPending |= 1u << index;
    statsReadyPending |= 1u << index;
    return QE_OK;
}

void QeLocalUsers::dispatch()
{
    const bool primaryNews = primaryChanged;
    const uint32_t signedIn = signedInPending;
    const uint32_t statsReady = statsReadyPending;
    primaryChanged = false;
    signedInPending = 0;
    statsReadyPending = 0;
    // A listener may remove itself while it is called: walk a copy.
    QeILocalUsersListener* heard[MAX_LISTENERS];
    const uint32_t count = listenerCount;
    memcpy(heard, listeners, count * sizeof(heard[0]));
    for (uint32_t l = 0; l < count; ++l) {
        if (primaryNews)
            heard[l]->onPrimaryUserChanged(getPrimaryUser());
        for (uint32_t i = 0; i < MAX_USERS; ++i)
            if ((signedIn >> i) & 1u)
                heard[l]->onUserSignedIn(users[i]);
        for (uint32_t i = 0; i < MAX_USERS; ++i)
            if ((statsReady >> i) & 1u)
                heard[l]->onUserStatsReady(users[i]);
    }
}

} // namespace qevo
