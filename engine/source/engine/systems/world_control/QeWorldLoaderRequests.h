// The loader's request records, shared by its start/stop and its save/restore sources only.
#pragma once
#include "architecture/low_level/storage/manager/QeBundlePathList.h"
#include "base/core/streams/QeCrtFileStream.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "engine/systems/world_control/QeWorldLoader.h"

namespace qevo {

// Terminal request states.
const uint32_t kStartDone = 6, kStartFailed = 7, kStartTimedOut = 8;
const uint32_t kStopDone = 2, kStopFailed = 3, kStopTimedOut = 4;

// What a start and a restore share: their states 6 to 8 end them, and both callbacks hear a failure.
struct QeWorldLoader::StartLike {
    uint32_t state = 0;
    float elapsed = 0.0f; // s
    QeWorldCallback onWorldLoaded = {};
    QeWorldCallback onStreamingSettled = {};
};

struct QeWorldLoader::StartRequest : StartLike {
    uint32_t settleCount = 0;
    char worldName[kNameSize] = {};
};

struct QeWorldLoader::StopRequest {
    uint32_t state = 0;
    float elapsed = 0.0f; // s
    char worldName[kNameSize] = {};
    uint32_t settleCount = 0;
    QeWorldCallback onStopped = {};
};

struct QeWorldLoader::RestoreRequest : StartLike {
    explicit RestoreRequest(QeIAllocPool& pool) : paths(pool) {}
    uint32_t settleUpdates = 0; // updates counted in step 4
    QeBundlePathList paths;     // the manual set's paths taken by the restore, released in step 4
};

// The open archive: file, reader over it and the callbacks of the restore it serves.
struct QeWorldLoader::FileReadJob {
    QeCrtFileStream file;
    QeLengthValueReader reader;
    QeWorldCallback onWorldLoaded = {};
    QeWorldCallback onStreamingSettled = {};
};

} // namespace qevo
