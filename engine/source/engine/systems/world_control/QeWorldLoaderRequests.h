// The loader's request records, shared by its start/stop and its save/restore sources only.
#pragma once
#include "architecture/low_level/storage/QeBundlePathList.h"
#include "base/core/streams/QeCrtFileStream.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "engine/systems/world_control/QeWorldLoader.h"

namespace qevo {

// Terminal request states.
const uint32_t kStartDone = 6, kStartFailed = 7, kStartTimedOut = 8;
const uint32_t kStopDone = 2, kStopFailed = 3, kStopTimedOut = 4;

struct QeWorldLoader::StartRequest {
    uint32_t state = 0;
    float elapsed = 0.0f; // s
    uint32_t settleCount = 0;
    char worldName[kNameSize] = {};
    QeWorldCallback onWorldLoaded = {};
    QeWorldCallback onStreamingSettled = {};
};

struct QeWorldLoader::StopRequest {
    uint32_t state = 0;
    float elapsed = 0.0f; // s
    char worldName[kNameSize] = {};
    uint32_t settleCount = 0;
    QeWorldCallback onStopped = {};
};

struct QeWorldLoader::RestoreRequest {
    explicit RestoreRequest(QeIAllocPool& pool) : paths(pool) {}
    uint32_t state = 0;
    float elapsed = 0.0f;  // s
    uint32_t settleUpdates = 0; // updates counted in step 4
    uint32_t reserved = 0;
    QeBundlePathList paths; // the manual set's paths taken by the restore, released in step 4
    QeWorldCallback onWorldLoaded = {};
    QeWorldCallback onStreamingSettled = {};
};

// The open archive: file, reader over it and the callbacks of the restore it serves.
struct QeWorldLoader::FileReadJob {
    QeCrtFileStream file;
    QeLengthValueReader reader;
    QeWorldCallback onWorldLoaded = {};
    QeWorldCallback onStreamingSettled = {};
};

} // namespace qevo
