// The records of one rendered frame: a work record per scene, views (the main scenes that share
// a camera, point-of-interest camera and aspect), the visibility request every scene job source
// receives once per view, and the per-scene descriptors of a view. All of them live from their
// allocation to the end of the same frame. Written by the render thread before the visibility
// jobs start and only read by them.
#pragma once
#include "base/core/maths/QeFrustum.h"
#include "base/core/maths/QeVector.h"
#include "renderer/scene/frame/QeFrameBuffer.h"

#include <atomic>
#include <cstdint>

namespace qevo {

class QeJobCommandList;
class QeRnVisibleList;
struct QeRnScene;
struct QeRnSceneCamera;
struct QeRnView;

struct alignas(16) QeRnSceneWork {
    QeRnScene* scene;
    QeRnView* view;         // main scenes in a view only
    QeRnVisibleList* list;  // null when it could not be made
    std::atomic<uint32_t> drawMicroseconds; // added by the draw jobs
    // Filled by the distribution over deferred contexts.
    uint32_t itemCount;
    uint32_t itemsPerContext;
    uint32_t cost;
    uint32_t costPerContext;
    uint32_t contextCount;
};

struct QeRnView {
    QeMatrix4 viewProjection; // view x projection (its first element divided by the aspect)
    QeRnSceneCamera* camera;
    QeRnSceneCamera* poiCamera;
    uint32_t poiIndex;  // among the frame's distinct point-of-interest cameras
    float aspect;
    QeRnVisibleList** lists; // one per scene of the view, in view order
    uint32_t viewNumber;     // 0-based, creation order
    uint32_t passBits;
    uint32_t sceneIdMask[4];
    QeRnSceneWork** scenes;
    uint32_t sceneCount;
    int32_t mainViewIndex; // -1 unless a scene of the view is of the type "MAIN_SCENE"
};

struct QeRnVisibilityRequest {
    QeFrustum frustum;
    QeMatrix4 viewProjection;
    QeMatrix4 view;
    QeVector4 eye; // (x, y, z, 1) of the point-of-interest camera
    uint32_t sceneIdMask[4];
    uint32_t poiIndex;
    int32_t mainViewIndex;
    uint32_t passBits;
    uint8_t pvsCellFound;
    uint8_t pvsBlank;
    uint8_t pvsInvert;
    const uint8_t* pvsBits;
    uint32_t pvsBytes;
    uint32_t sceneCount;
};

struct QeRnSceneVisDesc {
    QeFrameBuffer drawCalls; // a view of the scene's draw-call buffer sharing its counter
    uint32_t sceneIdMask[4];
    uint32_t passBits;
    int32_t mainViewIndex;
    uint32_t sortKind;
    uint32_t typeMask;
};

// The frame's scenes and views, from the renderer's allocator. allWork holds every active scene
// of the set-up in list order, mainWork the ones without a callback (the scenes the frame draws);
// views group the main scenes, each view's scene array a row of mainCount in viewScenes.
struct QeRnFrameScenes {
    QeRnSceneWork* allWork;
    uint32_t allCount;
    QeRnSceneWork* mainWork;
    uint32_t mainCount;
    QeRnView* views;
    QeRnSceneWork** viewScenes;
    QeRnSceneCamera** poiCameras; // the distinct point-of-interest cameras, poiCount of them
    uint32_t viewCount;
    uint32_t poiCount;
};

// What addSceneJobs receives for one view.
struct QeRnSceneJobRequest {
    const QeRnVisibilityRequest* request;
    QeRnVisibleList* const* lists;   // one per scene of the view, in view order
    const QeRnSceneVisDesc* descs;   // the frame's descriptor array
    uint32_t descStart, descCount;   // this view's range of it (empty when it was missing)
    QeJobCommandList* commands;      // append jobs here
    QeRnScene* const* scenes;        // the view's scenes, in view order
    uint32_t viewNumber;
};

} // namespace qevo
