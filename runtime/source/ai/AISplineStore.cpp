// The latch only moves forward (idle, waiting, preparing, prepared, leaving, idle), so a set
// loaded again while the other is still alive never starts a second preparation.
#include "ai/AISplineStore.h"

#include "ai/splines/AISpline.h"
#include "base/core/QeTrace.h"

namespace game {

using namespace qevo;

// Holds the three spline lists and spreads the work of preparing them over many calls. Once both
// loaded flags are set, the latch in updatePreparation gathers the lists into one work list;
// prepareStep walks it by workIndex and segmentOffset and raises the prepared flag at its end, on
// which the latch empties the list again. The list holds bare pointers, so a spline destroyed
// meanwhile has to go through forget first.
AISplineStore::AISplineStore(QeIAllocPool& pool) : aiSplines(pool), pitLaneSplines(pool), shortcutSplines(pool), work(pool)
{
    aiSplines.setCapacity(0, kMaxAiSplines);
    pitLaneSplines.setCapacity(0, kMaxPitLaneSplines);
    shortcutSplines.setCapacity(0, kMaxShortcutSplines);
}

void AISplineStore::updatePreparation()
{
    const bool eitherSet = splinesLoaded != 0 || routesBuilt != 0;
    const bool bothSets = splinesLoaded != 0 && routesBuilt != 0;
    switch (state) {
    case kPreparationIdle:
        if (eitherSet)
            state = kPreparationWaiting;
        break;
    case kPreparationWaiting:
        if (bothSets) {
            state = kPreparationPreparing;
            beginPreparation();
        }
        break;
    case kPreparationPreparing:
        if (prepared != 0) {
            state = kPreparationPrepared;
            endPreparation();
        }
        break;
    case kPreparationPrepared:
        if (!bothSets) {
            state = kPreparationLeaving;
            // Left set, the flag would end the next preparation before its splines were built,
            // since beginPreparation does not clear it.
            prepared = 0;
        }
        break;
    case kPreparationLeaving:
        if (!eitherSet)
            state = kPreparationIdle;
        break;
    default:
        break;
    }
}

void AISplineStore::beginPreparation()
{
    work.clear();
    if (work.setCapacity(kMaxWork, kMaxWork) != QE_OK)
        qeTrace("AI splines: no room for the preparation list\n");
    const QeArray<AISpline*>* lists[] = {&aiSplines, &pitLaneSplines, &shortcutSplines};
    for (const QeArray<AISpline*>* list : lists) {
        for (uint32_t i = 0; i < list->size(); ++i)
            work.pushBack((*list)[i]); // a spline that no longer fits is left out
    }
    workIndex = 0;
    segmentOffset = 0;
}

void AISplineStore::endPreparation()
{
    work.clear();
    work.setCapacity(0, kMaxWork);
    workIndex = 0;
    segmentOffset = 0;
}

void AISplineStore::forget(AISpline* spline)
{
    const int64_t at = work.find(spline);
    if (at < 0)
        return;
    work.eraseAt(uint32_t(at));
    // Entries behind the erased one move down by one. If the current spline itself went, its
    // successor now sits at workIndex and must start at offset 0 to get its distances computed.
    if (uint32_t(at) < workIndex)
        --workIndex;
    else if (uint32_t(at) == workIndex)
        segmentOffset = 0;
}

void AISplineStore::prepareStep()
{
    if (workIndex >= work.size()) {
        prepared = 1;
        return;
    }
    AISpline* spline = work[workIndex];
    if (segmentOffset == 0)
        spline->computeDistances();
    spline->indexSegments(segmentOffset, kSegmentsPerStep);
    spline->computeTurns(segmentOffset, kSegmentsPerStep);
    // With 12 segments the steps start at 0, 5 and 10; with 10 they start at 0 and 5.
    if (segmentOffset + kSegmentAdvance >= spline->getSegmentCount()) {
        ++workIndex;
        segmentOffset = 0;
    } else {
        segmentOffset += kSegmentAdvance;
    }
}

} // namespace game
