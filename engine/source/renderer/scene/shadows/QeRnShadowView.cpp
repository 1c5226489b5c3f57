// Shadow views. Lists are small arrays of record pointers; sorting is an insertion sort, which
// keeps the order of equal keys and is quick for the handful of records a view holds.
#include "renderer/scene/shadows/QeRnShadowView.h"

#include "base/core/maths/QeFrustum.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/plugins/QeRnLightPlugin.h"

#include <cmath>
#include <cstring>

namespace qevo {

namespace {

// Decides each frame which spot lights own one camera's shadow maps. After buildInterestPoints has
// laid out points in view space, run gathers the visible shadow casters and select scores each by
// the points its cone covers. Lights that already had a record keep it, new ones compete as
// candidates, and the fades settle when a better candidate may take a map over. Records move
// between the free list, current, previous and candidates; previous and candidates are emptied at
// the end of each select, so only current lasts between frames. The spot cameras then walk current
// through nextRecord.
const uint32_t kFirstSeed = 0x12345678u;
const uint32_t kTuningSeed = 10;
const uint8_t kSpotKind = 2;

// The eight sign patterns the random points of a group take in turn.
const float kPointSigns[8][3] = {{-1, -1, -1}, {1, -1, 1}, {-1, 1, 1}, {1, -1, -1},
                                 {-1, -1, 1},  {1, 1, -1}, {-1, -1, -1}, {1, 1, 1}};

typedef bool (*Before)(const QeRnShadowSelection& a, const QeRnShadowSelection& b);

// The comparison has to be false for equal keys: the shift then stops behind an equal record,
// which keeps their order and ends the inner loop.
void insertionSort(QeRnShadowSelection** list, uint32_t count, Before before)
{
    for (uint32_t i = 1; i < count; ++i) {
        QeRnShadowSelection* item = list[i];
        uint32_t j = i;
        for (; j > 0 && before(*item, *list[j - 1]); --j)
            list[j] = list[j - 1];
        list[j] = item;
    }
}

// Puts the records that are easiest to replace first: hold used up, then furthest faded out, then
// lowest score. updateFades walks the list in this order, so the best candidates go to those
// records.
bool holdFadeScoreAscending(const QeRnShadowSelection& a, const QeRnShadowSelection& b)
{
    if (a.hold != b.hold)
        return a.hold < b.hold;
    if (a.fade != b.fade)
        return a.fade < b.fade;
    return a.score < b.score;
}

bool scoreDescending(const QeRnShadowSelection& a, const QeRnShadowSelection& b)
{
    return a.score > b.score;
}

void removeAt(QeRnShadowSelection** list, uint32_t& count, uint32_t index)
{
    for (uint32_t i = index + 1; i < count; ++i)
        list[i - 1] = list[i];
    --count;
}

} // namespace

QeRnShadowTuning qeRnShadowViewTuning(uint32_t spotMapCount)
{
    QeRnShadowTuning t;
    memset(&t, 0, sizeof(t));
    t.seed = kTuningSeed;
    const float fixed[QeRnShadowTuning::FIXED_POINTS][2] = {{-5.5f, 5.5f}, {-10.0f, 4.0f}, {-15.0f, 3.5f},
                                                            {-25.0f, 2.5f}, {-50.0f, 0.2f}};
    for (uint32_t i = 0; i < QeRnShadowTuning::FIXED_POINTS; ++i)
        t.fixedPoints[i] = QeRnShadowInterestPoint{QeVector4{0.0f, 0.0f, fixed[i][0], 1.0f}, fixed[i][1]};
    t.groups[0] = QeRnShadowPointGroup{10, 1.0f, -30.0f, 5.5f};
    t.groups[1] = QeRnShadowPointGroup{15, 0.5f, -55.0f, 5.0f};
    t.gatherKeyLight = 1;
    t.spotMapCount = spotMapCount;
    t.maxCandidates = 4;
    t.fadeOutSeconds = 0.2;
    t.fadeInSeconds = 0.2;
    t.holdSeconds = 0.15;
    return t;
}

QeRnShadowView::QeRnShadowView(const QeRnShadowTuning& tuningIn, QeRnLightPlugin* lightsIn,
                               const QeRnSceneCamera* cameraIn)
    : tuning(tuningIn), lights(lightsIn), camera(cameraIn)
{
    if (tuning.maxCandidates > MAX_CANDIDATES)
        tuning.maxCandidates = MAX_CANDIDATES;
    // Filled from the back, so takeRecord, which pops the end, hands out records[0] first.
    for (uint32_t i = 0; i < MAX_RECORDS; ++i)
        freeList[freeCount++] = &records[MAX_RECORDS - 1 - i];
    memset(&placeholderLight, 0, sizeof(placeholderLight));
    placeholderLight.kind = kSpotKind;
    placeholderEntry = QeRnLightListEntry{&placeholderLight, nullptr, kSpotKind, 0.0f};
    // Carries a zeroed spot light instead of null pointers, because nextRecord returns this record
    // like any other when a slot has no light.
    emptyRecord = QeRnShadowSelection{0.0, 0.0, -1.0f, &placeholderLight, &placeholderEntry, -1};
    keyLightRecord = QeRnShadowSelection{1.0, 0.0, 0.0f, &qeRnDefaultKeyLight(), nullptr, -1};
    random.seed(kFirstSeed);
    random.seed(tuning.seed);
}

void QeRnShadowView::buildInterestPoints(float aspect)
{
    aspectOfGather = aspect;
    pointCount = 0;
    for (const QeRnShadowInterestPoint& p : tuning.fixedPoints)
        viewPoints[pointCount++] = p;
    // Without a camera the angle is 0, which makes height and width 0 and leaves the random points
    // on the view axis.
    const float fovRadians = camera != nullptr ? camera->fov * (3.14159265358979f / 180.0f) : 0.0f;
    for (const QeRnShadowPointGroup& group : tuning.groups) {
        // The depth is negative in front of the camera, hence the minus. With depth -30 and a
        // field of view of 60 degrees this is 30 * tan(30) * 2, about 34.6 units.
        const float height = -group.depth * std::tan(fovRadians * 0.5f) * 2.0f;
        const float width = height * aspect * 2.0f;
        for (uint32_t i = 0; i < group.count && pointCount < MAX_INTEREST_POINTS; ++i) {
            const float* s = kPointSigns[i % 8];
            // The generator only gives sizes; the sign pattern picks the side. The three draws
            // must stay in this order, or the same seed yields other points.
            const float x = s[0] * random.rangeFloat(0.0f, width);
            const float y = s[1] * random.rangeFloat(0.0f, height);
            const float z = group.depth - s[2] * random.rangeFloat(0.0f, group.spread);
            viewPoints[pointCount++] = QeRnShadowInterestPoint{QeVector4{x, y, z, 1.0f}, group.weight};
        }
    }
}

void QeRnShadowView::transformInterestPoints()
{
    for (uint32_t i = 0; i < pointCount; ++i) {
        worldPoints[i] = viewPoints[i];
        if (camera != nullptr)
            worldPoints[i].position = qeMatrixTransformPoint(camera->cameraToWorld, viewPoints[i].position);
    }
}

// The mean, not the sum, is the score: a light covering only the point of weight 5.5 scores 5.5,
// and one that also covers the point of weight 2.5 scores 4.
float QeRnShadowView::scoreLight(const QeRnLightData& light) const
{
    const float coneCos = std::cos(light.coneA);
    const float coneCos2 = coneCos * coneCos;
    float weights = 0.0f;
    uint32_t counted = 0;
    for (uint32_t i = 0; i < pointCount; ++i) {
        const QeVector4 d = qeVec4Subtract(worldPoints[i].position, light.position);
        const float along = qeVec3Dot(light.direction, d);
        // The cone test compares squares to avoid a root, so points behind the light must be
        // rejected first, as squaring loses the sign. With a cosine of 0.8 and a distance of 5,
        // the bound is 0.64 * 25 = 16: a point 4 along the axis is inside, one 3 along (9) is
        // outside. The range is measured along the axis too.
        if (along < 0.0f || along >= light.range || coneCos2 * qeVec3Dot(d, d) > along * along)
            continue;
        weights += worldPoints[i].weight;
        ++counted;
    }
    return counted != 0 ? weights / float(counted) : 0.0f;
}

void QeRnShadowView::run(double frameSeconds)
{
    // Cleared before any early return, so a request is used up even when no spot maps are wanted.
    gatherRequested = false;
    if (tuning.gatherKeyLight != 0)
        keyLightRecord.light = lights != nullptr ? &lights->getKeyLight() : &qeRnDefaultKeyLight();
    if (tuning.spotMapCount == 0)
        return;
    uint32_t visibleCount = 0;
    if (lights != nullptr && camera != nullptr && viewKey >= 0) {
        // The placement is this frame's; the camera's own view matrix follows it only later.
        QeMatrix4 worldToCamera, projection, viewProjection;
        if (!qeMatrixInverse(&worldToCamera, camera->cameraToWorld))
            qeMatrixIdentity(&worldToCamera);
        camera->getProjection(&projection, aspectOfGather);
        // Row vectors: the world-to-camera matrix comes first, the projection second.
        qeMatrixMultiply(&viewProjection, worldToCamera, projection);
        QeFrustum frustum;
        frustum.fromMatrix(viewProjection, false);
        visible.entries = visibleEntries;
        visible.capacity = MAX_VISIBLE_LIGHTS;
        visible.count.store(0);
        const QeRnLightGatherRequest request = {&frustum, &worldToCamera, uint32_t(viewKey),
                                                QE_RN_LIGHT_FILTER_SHADOW_CASTERS};
        lights->gatherLights(visible, request);
        lights->finishGather();
        visibleCount = visible.count.load();
        // The count is limited to the array's size before select reads that many entries.
        if (visibleCount > MAX_VISIBLE_LIGHTS)
            visibleCount = MAX_VISIBLE_LIGHTS;
    }
    select(visibleEntries, visibleCount, frameSeconds);
}

// The order matters: records are matched to this frame's lights first, then both lists are sorted,
// because fillFreeSlots and updateFades take the best candidate from the front. A previous record
// whose light was not offered stays in previous and is released at the end, which frees its slot.
void QeRnShadowView::select(const QeRnLightListEntry* const* visibleLights, uint32_t count, double frameSeconds)
{
    if (count != 0) {
        transformInterestPoints();
        for (uint32_t i = 0; i < currentCount; ++i)
            previous[i] = current[i];
        previousCount = currentCount;
        currentCount = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const QeRnLightListEntry& entry = *visibleLights[i];
            const float score = entry.light != nullptr && entry.light->kind == kSpotKind ? scoreLight(*entry.light) : 0.0f;
            offerLight(entry, score);
        }
        insertionSort(current, currentCount, holdFadeScoreAscending);
        insertionSort(candidates, candidateCount, scoreDescending);
        fillFreeSlots();
        updateFades(frameSeconds);
    } else {
        // With no light in view there is nothing to fade: all maps are given up at once and the
        // slots are padded with the empty record.
        releaseAll(current, currentCount);
        fillFreeSlots();
    }
    numberSlots();
    releaseAll(previous, previousCount);
    releaseAll(candidates, candidateCount);
}

QeRnShadowSelection* QeRnShadowView::takeRecord()
{
    return freeCount != 0 ? freeList[--freeCount] : nullptr;
}

void QeRnShadowView::releaseRecord(QeRnShadowSelection* record)
{
    if (record == &emptyRecord || record == nullptr)
        return; // shared by every unused slot: it belongs to no list
    record->slot = -1;
    record->entry = nullptr;
    freeList[freeCount++] = record;
}

void QeRnShadowView::releaseAll(List list, uint32_t& count)
{
    for (uint32_t i = 0; i < count; ++i)
        releaseRecord(list[i]);
    count = 0;
}

// A light that already has a record keeps its fade and hold, and stays in current even when its
// score drops to 0. A new light needs a positive score to become a candidate.
void QeRnShadowView::offerLight(const QeRnLightListEntry& entry, float score)
{
    for (uint32_t i = 0; i < previousCount; ++i) {
        QeRnShadowSelection* record = previous[i];
        if (record == &emptyRecord || record->light != entry.light)
            continue;
        // It has to leave previous, or the release at the end of select would put a record still
        // in use back on the free list.
        removeAt(previous, previousCount, i);
        record->score = score;
        record->entry = &entry;
        current[currentCount++] = record;
        return;
    }
    if (score <= 0.0f)
        return;
    QeRnShadowSelection* record = nullptr;
    if (candidateCount < tuning.maxCandidates) {
        record = takeRecord();
        if (record == nullptr)
            return;
        candidates[candidateCount++] = record;
    } else {
        if (candidateCount > 1)
            insertionSort(candidates, candidateCount, scoreDescending);
        // The list is full and sorted, so its last record is the weakest. With scores 5, 4, 3 and
        // 2, a light of 3.5 overwrites the 2, while another 2 is turned away.
        if (candidateCount == 0 || score <= candidates[candidateCount - 1]->score)
            return;
        record = candidates[candidateCount - 1];
    }
    *record = QeRnShadowSelection{0.0, tuning.holdSeconds, score, entry.light, &entry, -1};
}

QeRnShadowSelection* QeRnShadowView::takeBestCandidate()
{
    if (candidateCount == 0)
        return nullptr;
    QeRnShadowSelection* best = candidates[0];
    removeAt(candidates, candidateCount, 0);
    return best;
}

// Pads current to the number of spot maps, so a position in it stands for the same map whether or
// not a light fills it.
void QeRnShadowView::fillFreeSlots()
{
    while (currentCount < tuning.spotMapCount && currentCount < MAX_RECORDS) {
        QeRnShadowSelection* candidate = takeBestCandidate();
        if (candidate != nullptr)
            candidate->hold = tuning.holdSeconds;
        current[currentCount++] = candidate != nullptr ? candidate : &emptyRecord;
    }
}

// A record fades in to 1, and only then does its hold run down. Once the hold is 0, a better
// candidate starts the fade out, which goes on to 0 before the map changes hands. At 60 frames a
// second a step is 0.0167 / 0.2, about 0.083, so a fade takes some 12 frames.
void QeRnShadowView::updateFades(double frameSeconds)
{
    const double fadeOutStep = frameSeconds / tuning.fadeOutSeconds;
    const double fadeInStep = frameSeconds / tuning.fadeInSeconds;
    uint32_t waiting = 0; // records already fading out for a better candidate
    for (uint32_t i = 0; i < currentCount; ++i) {
        QeRnShadowSelection* record = current[i];
        if (record == &emptyRecord)
            continue;
        if (record->hold > 0.0) {
            if (record->fade < 1.0)
                record->fade = record->fade + fadeInStep < 1.0 ? record->fade + fadeInStep : 1.0;
            else
                record->hold = record->hold > frameSeconds ? record->hold - frameSeconds : 0.0;
        } else if (record->fade < 1.0) {
            record->fade -= fadeOutStep;
            if (record->fade > 0.0)
                continue;
            record->fade = 0.0;
            // The candidate takes the same position in current and starts one step into its fade.
            // It left the candidate list in takeBestCandidate, so the release at the end of select
            // does not touch it.
            if (QeRnShadowSelection* candidate = takeBestCandidate()) {
                candidate->fade = fadeInStep;
                candidate->hold = tuning.holdSeconds;
                current[i] = candidate;
                releaseRecord(record);
            } else {
                record->hold = tuning.holdSeconds; // nothing better: it fades back in
            }
        } else if (candidateCount > waiting && candidates[waiting]->score > record->score) {
            record->fade = 1.0 - fadeOutStep;
            ++waiting;
        }
    }
}

// Runs after sorting and swapping, since both change positions; the shared empty record keeps -1.
void QeRnShadowView::numberSlots()
{
    for (uint32_t k = 0; k < currentCount; ++k)
        if (current[k] != &emptyRecord)
            current[k]->slot = int32_t(k);
}

// With four records the cursor goes -1, 0, 1, 2, 3 and back to 0. The result may be the empty
// record.
const QeRnShadowSelection* QeRnShadowView::nextRecord()
{
    if (currentCount == 0) {
        cursor = -1;
        return nullptr;
    }
    cursor = cursor < 0 || uint32_t(cursor) + 1 >= currentCount ? 0 : cursor + 1;
    return current[cursor];
}

} // namespace qevo
