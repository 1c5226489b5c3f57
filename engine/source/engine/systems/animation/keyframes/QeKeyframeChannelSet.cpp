/*
 * Holds two resizable arrays of borrowed pointers and plays the channel groups among them into one
 * output block. Both arrays go through the same resize helper, which also frees them when asked
 * for zero entries. A count has to be set before its entries, because the setters ignore an index
 * at or beyond the current count. Evaluation hands each group the binding stored under its own
 * index, so group order must match the binding set.
 */
#include "engine/systems/animation/keyframes/QeKeyframeChannelSet.h"

#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/animation/keyframes/QeKeyframeBinding.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"

#include <cfloat>
#include <cstring>

namespace qevo {

QeKeyframeChannelSet::QeKeyframeChannelSet() : groups(nullptr), groupTotal(0), eventSets(nullptr), eventSetTotal(0)
{
}

QeKeyframeChannelSet::~QeKeyframeChannelSet() { clear(); }

// Resizes a pointer array from the keyframe pool; new entries are null.
template <class T>
static QEerrno resizePointers(T**& array, uint32_t& count, uint32_t n)
{
    QeIAllocPool* pool = qeKeyframePool();
    T** fresh = nullptr;
    if (n != 0) {
        fresh = pool != nullptr ? static_cast<T**>(pool->allocate(n * uint32_t(sizeof(T*)), alignof(T*))) : nullptr;
        if (fresh == nullptr)
            return qeSetErrno(QE_ENOMEM);
        // The old array is freed only after this copy, so a failed allocation leaves pointer and
        // count untouched. Growing from 2 to 4 keeps entries 0 and 1 and nulls 2 and 3; shrinking
        // drops pointers without destroying their targets.
        for (uint32_t i = 0; i < n; ++i)
            fresh[i] = i < count ? array[i] : nullptr;
    }
    if (array != nullptr)
        pool->deallocate(array);
    array = fresh;
    count = n;
    return QE_OK;
}

QEerrno QeKeyframeChannelSet::setGroupCount(uint32_t n) { return resizePointers(groups, groupTotal, n); }

void QeKeyframeChannelSet::setGroup(uint32_t index, QeKeyframeChannelGroup* group)
{
    if (index < groupTotal)
        groups[index] = group;
}

QEerrno QeKeyframeChannelSet::setEventTrackSetCount(uint32_t n) { return resizePointers(eventSets, eventSetTotal, n); }

void QeKeyframeChannelSet::setEventTrackSet(uint32_t index, QeKeyframeEventTrackSet* set)
{
    if (index < eventSetTotal)
        eventSets[index] = set;
}

void QeKeyframeChannelSet::getTimeRange(float* minTime, float* maxTime) const
{
    float lo = FLT_MAX;
    float hi = FLT_MIN;
    for (uint32_t i = 0; i < groupTotal; ++i) {
        if (groups[i] == nullptr)
            continue;
        float a, b;
        groups[i]->getTimeRange(&a, &b);
        if (a < lo)
            lo = a;
        if (b > hi)
            hi = b;
    }
    *minTime = lo;
    *maxTime = hi;
}

void QeKeyframeChannelSet::evaluate(const QeKeyframeBindingSet& bindings, uint32_t row, float time,
                                    QeKeyframeOutputBlock& out) const
{
    // Cleared once ahead of the loop, since clearing per group would wipe the weights set by
    // earlier groups. Values are not cleared here, so weights tell which slots were driven.
    if (out.weights != nullptr)
        memset(out.weights, 0, out.slotCount * sizeof(float));
    for (uint32_t g = 0; g < groupTotal; ++g) {
        if (groups[g] != nullptr)
            groups[g]->evaluate(bindings.entry(row, g), time, out);
    }
}

void QeKeyframeChannelSet::clear()
{
    resizePointers(groups, groupTotal, 0);
    resizePointers(eventSets, eventSetTotal, 0);
    name.release();
}

} // namespace qevo
