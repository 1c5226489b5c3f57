/*
 * Reduces the bindings of one action to a single value and a set of flags. bindSource fills free
 * bindings with a device, update fetches each reading through that device's library and folds it
 * into the binding, and the max and any methods only look at the result. Bindings are compared
 * with isSameBinding, which ignores tuning; merge and dropDuplicates both rely on that.
 */
#include "input/system/QeInputBindingList.h"

#include "input/system/QeInputDevice.h"

namespace qevo {

int32_t QeInputBindingList::findSame(const QeInputBinding& b) const
{
    for (uint32_t i = 0; i < bindings.size(); ++i)
        if (bindings[i].isSameBinding(b))
            return int32_t(i);
    return -1;
}

float QeInputBindingList::maxValue() const
{
    float best = 0.0f;
    for (const QeInputBinding& b : bindings)
        if (b.value > best)
            best = b.value;
    return best;
}

bool QeInputBindingList::anyDown() const
{
    for (const QeInputBinding& b : bindings)
        if (b.down)
            return true;
    return false;
}

bool QeInputBindingList::anyPressed() const
{
    for (const QeInputBinding& b : bindings)
        if (b.pressed)
            return true;
    return false;
}

bool QeInputBindingList::anyReleased() const
{
    for (const QeInputBinding& b : bindings)
        if (b.released)
            return true;
    return false;
}

QEerrno QeInputBindingList::bindSource(const QeInputSourceRef& source, const QeInputLibraryList* libraries)
{
    if (!source.isValid())
        return qeSetErrno(QE_EINVAL);
    if (libraries == nullptr)
        return qeSetErrno(QE_EFAULT);
    QeInputDevice* library = qeInputFindLibrary(libraries, source.library);
    // A library not in the list is no error; the bindings simply stay as they are.
    if (library == nullptr)
        return QE_OK;
    // The test is isValid, not isCleared: a binding read from a document has a kind and index 0
    // but no library, and must still be filled.
    for (QeInputBinding& b : bindings)
        if (!b.source.isValid() && library->hasControl(source, b.control))
            b.source = source;
    return QE_OK;
}

QEerrno QeInputBindingList::unbindSource(const QeInputSourceRef& source)
{
    if (!source.isValid())
        return qeSetErrno(QE_EINVAL);
    // The fully cleared reference left here is what merge takes as a free place.
    for (QeInputBinding& b : bindings)
        if (b.source == source)
            b.source = QeInputSourceRef();
    return QE_OK;
}

void QeInputBindingList::clearAllSources()
{
    for (QeInputBinding& b : bindings)
        b.source = QeInputSourceRef();
}

QEerrno QeInputBindingList::update(const QeInputLibraryList* libraries, bool* anyDown)
{
    bool down = false;
    for (QeInputBinding& b : bindings) {
        // An unbound binding or an absent library gives the reading -1, which resets the state, so
        // a removed library cannot leave an action held.
        QeInputDevice* library = b.source.isValid() ? qeInputFindLibrary(libraries, b.source.library) : nullptr;
        b.applyReading(library != nullptr ? library->getValue(b.source, b.control) : -1.0f);
        down = down || b.down;
    }
    *anyDown = down;
    return QE_OK;
}

QEerrno QeInputBindingList::merge(const QeInputBindingList& other, bool replace)
{
    for (const QeInputBinding& b : other.bindings) {
        int32_t place = -1;
        // Merging B into [A, cleared] with replace gives [A, B]; without it the cleared place
        // still counts as found, so nothing changes.
        for (uint32_t i = 0; i < bindings.size() && place < 0; ++i)
            if (bindings[i].isSameBinding(b) || bindings[i].source.isCleared())
                place = int32_t(i);
        if (place < 0) {
            QEerrno err = bindings.pushBack(b);
            if (err != QE_OK)
                return err;
            dropDuplicates();
        } else if (replace) {
            bindings[uint32_t(place)] = b;
        }
    }
    return QE_OK;
}

void QeInputBindingList::dropDuplicates()
{
    // In [A, B, A, A] the entry at 2 is erased and i stays, because another entry has moved there;
    // the first of equals survives, giving [A, B].
    for (uint32_t i = 1; i < bindings.size();) {
        bool earlier = false;
        for (uint32_t j = 0; j < i && !earlier; ++j)
            earlier = bindings[j].isSameBinding(bindings[i]);
        if (earlier)
            bindings.eraseAt(i);
        else
            ++i;
    }
}

QEerrno QeInputBindingList::collectBoundSources(QeArray<QeInputSourceRef>& out) const
{
    for (const QeInputBinding& b : bindings) {
        if (!b.source.isValid())
            continue;
        QEerrno err = out.findOrAppend(b.source);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

} // namespace qevo
