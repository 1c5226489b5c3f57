/*
 * Pushes and pops states in a fixed array, moving the index of the top, and restarts the state's
 * clock after each change made while active.
 */
#include "architecture/high_level/net_session/QeRichPresence.h"

namespace qevo {

QEerrno QeRichPresence::pushState(int32_t state)
{
    if (getDepth() >= kMaxStates)
        return qeSetErrno(QE_ENOMEM);
    states[++current] = state;
    changed();
    return QE_OK;
}

QEerrno QeRichPresence::popState()
{
    if (current == kNoState)
        return qeSetErrno(QE_ENOENT);
    --current;
    changed();
    return QE_OK;
}

void QeRichPresence::changed()
{
    if (active)
        sinceChange.restart();
}

} // namespace qevo
