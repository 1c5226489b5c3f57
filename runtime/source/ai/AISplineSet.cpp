// Splines leave the set only through destroySplines, which first takes each out of the build
// queue, so a build step never reaches a spline that is gone.
#include "ai/AISplineSet.h"

#include "ai/splines/AISpline.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/values/QeValueBindings.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWalk.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"
#include "ui/splines/SegmentedSpline.h"

#include <cstdio>
#include <cstring>

using namespace qevo;

namespace game {

AISplineSet::AISplineSet(QeIAllocPool& owner) : pool(&owner), store(owner)
{
}

// Runs before the members are destroyed, so the store can still take each spline out of its queue.
// The pool must outlive the set.
AISplineSet::~AISplineSet()
{
    unloadLines();
    unloadRoutes();
}

// A spline gets the lookup current at its creation; setVolumeLookup passes a later one on to those
// already in the lists.
AISpline* AISplineSet::newSpline()
{
    AISpline* spline = qeNewFromPool<AISpline>(pool, *pool);
    if (spline != nullptr)
        spline->setVolumeLookup(volumes);
    return spline;
}

void AISplineSet::destroySplines(QeArray<AISpline*>& list)
{
    for (AISpline* spline : list) {
        store.forget(spline);
        qeDeleteFromPool(pool, spline);
    }
    list.clear();
}

// A line that fails is dropped and reading goes on with the next. Deleting it directly is enough,
// since it never got into the list. loadError keeps the first failure only, and the first line
// bearing the main line's name wins over later duplicates.
void AISplineSet::readLine(QeIXmlReader& reader)
{
    AISpline* spline = newSpline();
    QEerrno err = spline != nullptr ? spline->initFromDocument(reader, AISpline::kMain) : QE_ENOMEM;
    if (err == QE_OK)
        err = store.aiSplines.pushBack(spline);
    if (err != QE_OK) {
        qeTrace("AI splines: a racing line is left out (%d)\n", int(err));
        if (loadError == QE_OK)
            loadError = err;
        qeDeleteFromPool(pool, spline);
        return;
    }
    if (mainLine == nullptr && std::strcmp(spline->getName(), kMainLineName) == 0)
        mainLine = spline;
}

void AISplineSet::readRoot(QeIXmlReader& reader)
{
    QeValueBindings<1> b;
    b.add(QE_BIND_FLOAT, "dds", &dds);
    b.parse(reader, nullptr);
    const QEerrno err = qeXmlForEachChild(reader, [&](const char* child) {
        if (std::strcmp(child, "AI_Spline") == 0)
            readLine(reader);
    });
    // An error already recorded by a line is neither replaced nor traced again; the same test in
    // loadLines keeps one fault from being reported at both levels.
    if (err != QE_OK && loadError == QE_OK) {
        qeTrace("AI splines: malformed document (%d) at line %u\n", int(err), reader.lineNumber());
        loadError = err;
    }
}

// Replaces whatever lines were loaded. The answer is true as soon as one line was read, even with
// loadError set: of three lines with one bad, two are kept and the result is still true.
bool AISplineSet::loadLines(QeIXmlReader& reader)
{
    unloadLines();
    store.aiSplines.reserve(AISplineStore::kMaxAiSplines);
    dds = 0.0f;
    loadError = QE_OK;
    const QEerrno err = qeXmlForEachChild(reader, [&](const char* root) {
        if (std::strcmp(root, "AI_Splines") == 0)
            readRoot(reader);
    });
    if (err != QE_OK && loadError == QE_OK) {
        qeTrace("AI splines: malformed document (%d)\n", int(err));
        loadError = err;
    }
    // An empty list gets its own error only when no earlier one explains it.
    if (store.aiSplines.size() == 0 && loadError == QE_OK) {
        qeTrace("AI splines: the document has no racing line\n");
        loadError = QE_ENOENT;
    }
    store.splinesLoaded = 1;
    return store.aiSplines.size() > 0;
}

void AISplineSet::unloadLines()
{
    destroySplines(store.aiSplines);
    // It points into the list just destroyed, so it must be cleared with it.
    mainLine = nullptr;
    store.splinesLoaded = 0;
}

// Rebuilds all routes from the track, dropping the old ones first. Without a track space the set
// is left with no routes and routesBuilt at 0.
void AISplineSet::buildRoutes(const TrackSpace* space)
{
    unloadRoutes();
    if (space == nullptr)
        return;
    // Set before the loop, so a track without pit lanes or shortcuts still counts as built.
    store.routesBuilt = 1;
    uint32_t pitLanes = 0, shortcuts = 0;
    for (uint32_t i = 0; i < space->getListCount(); ++i) {
        const TrackVolumeList* route = space->getList(i);
        const bool pit = route->kind == kTrackPit;
        // Past this test and the next, the route has at least one volume and one control point,
        // which getVolume(0) and &points[0] below depend on.
        if ((!pit && route->kind != kTrackShortcut) || route->trackSpline == nullptr ||
            route->trackSpline->knotSpline == nullptr || route->getVolumeCount() == 0)
            continue;
        const ui::SegmentedSpline& knots = *route->trackSpline->knotSpline;
        if (knots.getControlPointCount() == 0)
            continue;
        QeArray<QeVector4> points(*pool);
        if (points.reserve(knots.getControlPointCount()) != QE_OK)
            continue;
        // The reserve above made room for every point, so the results of these pushes need no
        // check.
        for (uint32_t k = 0; k < knots.getControlPointCount(); ++k)
            points.pushBack(knots.getControlPoint(k).position);
        char name[16];
        // Numbering starts at 00 separately for each kind, as in pitlane_00 and shortcut_00.
        snprintf(name, sizeof(name), pit ? "pitlane_%02u" : "shortcut_%02u", pit ? pitLanes : shortcuts);
        // The entry is the second volume where there is one: five volumes give entry 1 and exit 4,
        // two give 1 for both, and a single one serves as both.
        TrackVolume* entry = route->getVolume(route->getVolumeCount() > 1 ? 1 : 0);
        TrackVolume* exit = route->getVolume(route->getVolumeCount() - 1);
        AISpline* spline = newSpline();
        QEerrno err = spline != nullptr ? spline->initFromRoute(&points[0], points.size(), name,
                                                                 pit ? AISpline::kPitLane : AISpline::kShortcut, entry, exit)
                                        : QE_ENOMEM;
        if (err == QE_OK)
            err = (pit ? store.pitLaneSplines : store.shortcutSplines).pushBack(spline);
        if (err != QE_OK) {
            qeTrace("AI splines: route \"%s\" is left out (%d)\n", name, int(err));
            qeDeleteFromPool(pool, spline);
            continue;
        }
        // Counted only on success, so the names have no gaps: if the second shortcut fails, the
        // next good one becomes shortcut_01.
        ++(pit ? pitLanes : shortcuts);
    }
}

void AISplineSet::unloadRoutes()
{
    destroySplines(store.pitLaneSplines);
    destroySplines(store.shortcutSplines);
    store.routesBuilt = 0;
}

// Takes at most one preparation step per call, which spreads the building over frames. The state
// is compared with its value on entry so that the trace appears once, in the call that completes
// the preparation.
void AISplineSet::update()
{
    const uint32_t before = store.state;
    store.updatePreparation();
    if (store.state == kPreparationPreparing)
        store.prepareStep();
    if (before != kPreparationPrepared && store.state == kPreparationPrepared)
        qeTraceChannel("AI", "AI splines built: %u racing lines, %u pit lanes, %u shortcuts\n", store.aiSplines.size(),
                       store.pitLaneSplines.size(), store.shortcutSplines.size());
}

void AISplineSet::setVolumeLookup(const AISplineVolumeLookup* lookup)
{
    volumes = lookup;
    const QeArray<AISpline*>* lists[] = {&store.aiSplines, &store.pitLaneSplines, &store.shortcutSplines};
    for (const QeArray<AISpline*>* list : lists) {
        for (AISpline* spline : *list)
            spline->setVolumeLookup(lookup);
    }
}

// Volumes are matched by address against the entry picked in buildRoutes, so in a pit lane of
// several volumes it is the second that finds it, not the first. The result stays owned by the set
// and is gone after unloadRoutes.
AISpline* AISplineSet::findPitLane(const TrackVolume* volume) const
{
    for (AISpline* spline : store.pitLaneSplines) {
        if (spline->getEntryVolume() == volume)
            return spline;
    }
    return nullptr;
}

} // namespace game
