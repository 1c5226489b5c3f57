// A callback with the word handed back to it on each call; arrays of these are listener lists.
// A pair is identified by both words: the same callback may be registered for several owners.
#pragma once
#include "base/core/containers/QeArray.h"

namespace qevo {

template <class Fn>
struct QeCallbackPair {
    Fn callback;
    void* userData;
    bool operator==(const QeCallbackPair& other) const
    {
        return callback == other.callback && userData == other.userData;
    }
};

// Removes the first pair equal to (callback, userData), keeping the order of the others;
// 2 when absent.
template <class Fn>
QEerrno qeRemoveCallbackPair(QeArray<QeCallbackPair<Fn>>& listeners, Fn callback, void* userData)
{
    return listeners.removeValue(QeCallbackPair<Fn>{callback, userData});
}

} // namespace qevo
