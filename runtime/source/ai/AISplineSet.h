// The AI world's splines: the racing lines read from the track's AI spline document, the
// pit-lane and shortcut splines made from the track space's routes, and the build that fills
// their distances, cells and turns a few segments a frame once both kinds exist (the latch of
// AISplineStore). Owns every spline it lists. Update thread only.
#pragma once
#include "ai/AISplineStore.h"
#include "base/core/QeErrno.h"

namespace qevo {
class QeIAllocPool;
class QeIXmlReader;
} // namespace qevo

namespace game {

class AISpline;
class AISplineVolumeLookup;
class TrackSpace;
class TrackVolume;

class AISplineSet {
public:
    static constexpr const char* kMainLineName = "ai_line_0";

    explicit AISplineSet(qevo::QeIAllocPool& pool);
    ~AISplineSet(); // unloads both kinds
    AISplineSet(const AISplineSet&) = delete;
    AISplineSet& operator=(const AISplineSet&) = delete;

    // Reads every "AI_Splines" root of an opened document: its "dds" and each "AI_Spline" as a
    // racing line (a line that does not read is left out, its code kept for getLoadError). The
    // lines loaded before are unloaded first. True when at least one line was read.
    bool loadLines(qevo::QeIXmlReader& reader);
    void unloadLines();
    // "pitlane_%02u" and "shortcut_%02u" splines through the knots of every pit-lane and shortcut
    // route of `space` that has them, entering at the route's second volume and leaving at its
    // last. Without a space nothing is built and the routes stay unbuilt.
    void buildRoutes(const TrackSpace* space);
    void unloadRoutes();
    // Once a frame: advances the build latch, then builds a step while it is building.
    void update();
    void buildStep() { store.prepareStep(); }

    // The volumes the cell tables are filed under (null: no cells); not owned.
    void setVolumeLookup(const AISplineVolumeLookup* lookup);
    // The first pit lane entered at `volume`, or null.
    AISpline* findPitLane(const TrackVolume* volume) const;
    AISpline* getMainLine() const { return mainLine; }
    const qevo::QeArray<AISpline*>& getRacingLines() const { return store.aiSplines; }
    const qevo::QeArray<AISpline*>& getPitLanes() const { return store.pitLaneSplines; }
    const qevo::QeArray<AISpline*>& getShortcuts() const { return store.shortcutSplines; }
    float getDds() const { return dds; }
    uint32_t getBuildState() const { return store.state; }
    bool isBuilt() const { return store.state == kPreparationPrepared; }
    bool areLinesLoaded() const { return store.splinesLoaded != 0; }
    bool areRoutesBuilt() const { return store.routesBuilt != 0; }
    // The first failure of the last loadLines (0 when every line read; 2 when none was found).
    qevo::QEerrno getLoadError() const { return loadError; }

private:
    void readRoot(qevo::QeIXmlReader& reader);
    void readLine(qevo::QeIXmlReader& reader);
    void destroySplines(qevo::QeArray<AISpline*>& list);
    AISpline* newSpline();

    qevo::QeIAllocPool* pool;
    AISplineStore store; // the lists and the build latch
    AISpline* mainLine = nullptr; // one of the racing lines
    const AISplineVolumeLookup* volumes = nullptr;
    float dds = 0.0f;
    qevo::QEerrno loadError = qevo::QE_OK;
};

} // namespace game
