// The light plugin's per-view light lists: for each view key 0..n-1 of the frame a list of at
// most `capacity` collected lights and a mark saying whether the view's lights were already
// gathered this frame. Appends reserve room with one atomic add and undo it when the list would
// overflow, so any number of jobs may fill one list at once; resize, clear and release run on
// the render thread while no job runs. A key with no list (key >= view count) takes nothing.
#pragma once
#include "base/core/QeErrno.h"

#include <atomic>
#include <cstdint>

namespace qevo {

class QeIAllocPool;
struct QeFrustum;
struct QeMatrix4;
struct QeRnLightCullRecord;
struct QeRnLightData;

struct QeRnLightListEntry {
    const QeRnLightData* light;
    const QeRnLightCullRecord* cull;
    uint32_t kindWord; // kind in the low byte, flags in the next
    float depth;       // in front of the view's camera
};

// A caller's list of collected lights (the shadow views' visible lights).
struct QeRnVisibleLightList {
    const QeRnLightListEntry** entries; // capacity of them; the caller owns the storage
    uint32_t capacity;
    std::atomic<uint32_t> count;
};

// Filter word: bits 0-3 accept lights of kind 0-3; bits 4, 5 and 6 require the lighting, moving
// and casts-shadows flags.
enum QeRnLightFilter : uint32_t {
    QE_RN_LIGHT_FILTER_KINDS = 0xF,
    QE_RN_LIGHT_FILTER_LIGHTING = 0x10,
    QE_RN_LIGHT_FILTER_MOVING = 0x20,
    QE_RN_LIGHT_FILTER_SHADOWING = 0x40,
    QE_RN_LIGHT_FILTER_SHADOW_CASTERS = QE_RN_LIGHT_FILTER_KINDS | QE_RN_LIGHT_FILTER_SHADOWING, // 79
};
bool qeRnLightPassesFilter(uint32_t kindWord, uint32_t filter);

// Visible when the sphere (x, y, z, radius) is not wholly behind any of the frustum's planes.
bool qeRnLightSphereVisible(const QeFrustum& frustum, const float sphere[4]);
// Minus the view-space z of the sphere's centre.
float qeRnLightSphereDepth(const QeMatrix4& worldToCamera, const float sphere[4]);

class QeRnLightViewLists {
public:
    QeRnLightViewLists() = default;
    ~QeRnLightViewLists() { release(); }
    QeRnLightViewLists(const QeRnLightViewLists&) = delete;
    QeRnLightViewLists& operator=(const QeRnLightViewLists&) = delete;

    // Rebuilds `viewCount` empty, unmarked lists of `capacity` entries each; 12 without memory
    // (then there are none).
    QEerrno resize(QeIAllocPool& pool, uint32_t capacity, uint32_t viewCount);
    void release();
    // Every list empty and unmarked.
    void clear();

    uint32_t getViewCount() const { return viewCount; }
    uint32_t getCapacity() const { return capacity; }
    // Appends the run whole or not at all; the index of its first entry, -1 when refused.
    int32_t appendRun(uint32_t key, const QeRnLightListEntry* run, uint32_t count);
    uint32_t getCount(uint32_t key) const;
    const QeRnLightListEntry* getEntries(uint32_t key) const;
    bool isGathered(uint32_t key) const { return key < viewCount && marks[key] != 0; }
    void markGathered(uint32_t key);

private:
    QeIAllocPool* pool = nullptr;
    uint32_t capacity = 0;
    uint32_t viewCount = 0;
    QeRnLightListEntry* entries = nullptr; // viewCount x capacity
    std::atomic<uint32_t>* counters = nullptr;
    uint8_t* marks = nullptr;
};

} // namespace qevo
