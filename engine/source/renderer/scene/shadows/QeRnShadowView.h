// The shadow view of one main-scene camera: once a frame it gathers the spot lights the camera
// sees, scores each by the weighted interest points in front of the camera that fall inside its
// cone, and decides which lights own the spot shadow maps, fading a light's shadow in when it
// gets a map and out when a better light takes it. Its current list is the order in which the
// spot shadow cameras take their lights. Records live in the view's own fixed pool; the empty
// record fills a slot no light takes and never enters the free list. Render thread only.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "base/core/maths/QeVector.h"
#include "renderer/scene/plugins/QeRnLightData.h"
#include "renderer/scene/plugins/QeRnLightViewLists.h"

#include <cstdint>

namespace qevo {

class QeRnLightPlugin;
struct QeRnSceneCamera;

struct QeRnShadowInterestPoint {
    QeVector4 position; // w 1
    float weight;
};

struct QeRnShadowPointGroup {
    uint32_t count;
    float weight;
    float depth;  // view-space z of the group's centre (negative: in front)
    float spread; // of z around it
};

struct QeRnShadowTuning {
    static constexpr uint32_t FIXED_POINTS = 5;
    static constexpr uint32_t GROUPS = 2;
    uint32_t seed;
    QeRnShadowInterestPoint fixedPoints[FIXED_POINTS];
    QeRnShadowPointGroup groups[GROUPS];
    uint8_t gatherKeyLight;
    uint32_t spotMapCount;
    uint32_t maxCandidates;
    double fadeOutSeconds, fadeInSeconds, holdSeconds;
};
// The fixed tuning with `spotMapCount` spot maps.
QeRnShadowTuning qeRnShadowViewTuning(uint32_t spotMapCount);

struct QeRnShadowSelection {
    double fade;  // 0-1: how much of the light's shadow shows
    double hold;  // seconds a newly selected light keeps its map before a better one may take it
    float score;
    const QeRnLightData* light;
    const QeRnLightListEntry* entry; // valid for the frame of the gather
    int32_t slot; // position in the current list once numbered; -1: no map
};

class QeRnShadowView {
public:
    static constexpr uint32_t MAX_RECORDS = 16;
    static constexpr uint32_t MAX_VISIBLE_LIGHTS = 1024;
    static constexpr uint32_t MAX_INTEREST_POINTS = 64;
    static constexpr uint32_t MAX_CANDIDATES = 4;

    // `lights` may be null (nothing is gathered); `camera` outlives the view.
    QeRnShadowView(const QeRnShadowTuning& tuning, QeRnLightPlugin* lights, const QeRnSceneCamera* camera);
    QeRnShadowView(const QeRnShadowView&) = delete;
    QeRnShadowView& operator=(const QeRnShadowView&) = delete;

    // The view-space interest points: the fixed ones, then each group's random points spread over
    // the camera's view at its depth (`aspect` the scene's).
    void buildInterestPoints(float aspect);
    // Gathers the visible shadow-casting lights of the view key and selects; `frameSeconds` is the
    // time since the previous run.
    void run(double frameSeconds);
    // The selection of one frame from its visible lights (run's work after the gather).
    void select(const QeRnLightListEntry* const* visible, uint32_t count, double frameSeconds);
    // Mean weight of the world-space interest points inside the light's cone; 0 when none is.
    float scoreLight(const QeRnLightData& light) const;

    // The frame driver asks for one gather a frame; the first shadow camera of the frame runs it.
    void requestGather() { gatherRequested = true; }
    bool isGatherRequested() const { return gatherRequested; }
    void clearGatherRequest() { gatherRequested = false; }
    void setViewKey(int32_t key) { viewKey = key; }
    int32_t getViewKey() const { return viewKey; }

    // The cursor the spot cameras take their records with: before the first, or the next record
    // (after the last, the first again). Null with an empty current list.
    void rewind() { cursor = -1; }
    const QeRnShadowSelection* nextRecord();
    void cursorToFirst() { cursor = currentCount != 0 ? 0 : -1; }
    const QeRnShadowSelection* getCursorRecord() const { return cursor >= 0 ? current[cursor] : nullptr; }

    const QeRnShadowSelection* const* getCurrent() const { return current; }
    uint32_t getCurrentCount() const { return currentCount; }
    uint32_t getCandidateCount() const { return candidateCount; }
    uint32_t getFreeCount() const { return freeCount; }
    const QeRnShadowSelection* getEmptyRecord() const { return &emptyRecord; }
    const QeRnLightData& getPlaceholderLight() const { return placeholderLight; }
    const QeRnShadowSelection& getKeyLightRecord() const { return keyLightRecord; }
    const QeRnSceneCamera* getCamera() const { return camera; }
    uint32_t getInterestPointCount() const { return pointCount; }
    const QeRnShadowInterestPoint* getViewPoints() const { return viewPoints; }
    const QeRnShadowInterestPoint* getWorldPoints() const { return worldPoints; }
    void transformInterestPoints();

private:
    typedef QeRnShadowSelection* List[MAX_RECORDS];

    QeRnShadowSelection* takeRecord();
    void releaseRecord(QeRnShadowSelection* record);
    void releaseAll(List list, uint32_t& count);
    void offerLight(const QeRnLightListEntry& entry, float score);
    void fillFreeSlots();
    void updateFades(double frameSeconds);
    void numberSlots();
    QeRnShadowSelection* takeBestCandidate();

    QeRnShadowTuning tuning;
    QeRnLightPlugin* lights;
    const QeRnSceneCamera* camera;
    bool gatherRequested = true;
    int32_t viewKey = -1;
    int32_t cursor = -1;

    QeRnShadowSelection records[MAX_RECORDS];
    List current, previous, candidates, freeList;
    uint32_t currentCount = 0, previousCount = 0, candidateCount = 0, freeCount = 0;

    QeRnShadowSelection keyLightRecord;
    QeRnLightData placeholderLight;
    QeRnLightListEntry placeholderEntry;
    QeRnShadowSelection emptyRecord;

    QeRnShadowInterestPoint viewPoints[MAX_INTEREST_POINTS];
    QeRnShadowInterestPoint worldPoints[MAX_INTEREST_POINTS];
    uint32_t pointCount = 0;
    float aspectOfGather = 1.0f;
    QeRandom random;
    QeRnVisibleLightList visible = {nullptr, 0, {0}};
    const QeRnLightListEntry* visibleEntries[MAX_VISIBLE_LIGHTS];
};

} // namespace qevo
