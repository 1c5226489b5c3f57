// The world's state machine: starts a world (its asset group for the current scene), stops it,
// and saves and restores the running world to an archive file. At most one request runs; the
// world control module steps it once per update. The loader holds counted bundle handles of what
// a request started and empties those lists as each step completes. Update thread only.
#pragma once
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeBundleLoader;
class QeBundleSet;
class QeIAllocPool;
class QeInputSystemModule;
class QeModule;
class QeWorldControlModule;
class QeWorldObjectModule;

// A callback {function, context}; the function receives its context and an error code (0 = success).
struct QeWorldCallback {
    void (*function)(void* context, QEerrno result);
    void* context;
    void call(QEerrno result) const
    {
        if (function != nullptr)
            function(context, result);
    }
};

enum QeWorldLoaderState : uint32_t {
    QE_WORLD_IDLE = 0,
    QE_WORLD_STARTING = 1,
    QE_WORLD_RESTORING = 2,
    QE_WORLD_STARTED = 3,
    QE_WORLD_STOPPING = 4,
};

typedef QeArray<QeBundleRequestRef> QeBundleHandleList;

class QeWorldLoader {
public:
    static constexpr uint32_t kNameSize = 260;      // 259 characters and terminator
    static constexpr float kStartTimeout = 100.0f;  // s, a start or restore
    static constexpr float kStopTimeout = 5.0f;     // s

    // Everything named must outlive the loader; `streaming` is the streaming module's set, and
    // `world` and `input` may be null (no objects destroyed, no input state saved).
    QeWorldLoader(QeIAllocPool& pool, QeBundleLoader* loader, QeBundleSet& manual, QeBundleSet& streaming,
                  QeWorldObjectModule* world, QeWorldControlModule& control, QeInputSystemModule* input,
                  QeModule* events);
    ~QeWorldLoader(); // frees a running request; the handle lists are released
    QeWorldLoader(const QeWorldLoader&) = delete;
    QeWorldLoader& operator=(const QeWorldLoader&) = delete;

    // 16 while starting, restoring or stopping; 12 when the request cannot be made. On either
    // error both callbacks hear it at once. Idle or started: the start runs from the next update.
    QEerrno start(const char* worldName, QeWorldCallback onWorldLoaded, QeWorldCallback onStreamingSettled);
    // 37 idle, 16 starting, restoring or stopping (the callback hears it); 12 when the request
    // cannot be made (the callback is not called).
    QEerrno stop(QeWorldCallback onStopped);
    // 16 while starting, restoring or stopping; 22 for a path that climbs out of the working
    // folder; 12 without memory; the file's code when it cannot be opened or its header is
    // not a world archive's. Errors before the request exists reach both callbacks.
    QEerrno restoreFromFile(const char* path, QeWorldCallback onWorldLoaded, QeWorldCallback onStreamingSettled);
    // Only when started (else 1, nothing written); 22 for an unsafe path; the file's code, else
    // the archive's (see the .cpp for the order of precedence).
    QEerrno saveToFile(const char* path);
    // One step of the running request; its result.
    QEerrno update(float elapsedSeconds);

    uint32_t getState() const { return state; }
    const char* getWorldName() const { return worldName; }
    bool isWorldLoaded() const { return worldLoaded; }
    // The handles a request still waits on (tests complete them in place of a loader thread).
    QeBundleHandleList& getWorldHandles() { return worldHandles; }
    QeBundleHandleList& getReleaseHandles() { return releaseHandles; }
    QeBundleHandleList& getStreamReleaseHandles() { return streamReleaseHandles; }
    QeBundleHandleList& getRestoreStreamHandles() { return restoreStreamHandles; }
    QeBundleHandleList& getRestoreManualHandles() { return restoreManualHandles; }

private:
    struct StartLike;
    struct StartRequest;
    struct StopRequest;
    struct RestoreRequest;
    struct FileReadJob;

    StopRequest* newStop(QeWorldCallback onStopped);
    void freeStop();
    // Steps 0 and 1 of a start or restore: a loaded world is stopped first. True when the
    // request may go on to its step 2 now; *result is the step's error.
    bool stopPrevious(uint32_t& requestState, float elapsed, QEerrno* result);
    typedef QEerrno (QeWorldLoader::*StartLikeState)(StartLike& request, float elapsedSeconds);
    // One step of a start or a restore: the time first (past 100 s: 60, state 8), then the state's
    // work; a failing step ends the request (7 unless timed out) and both callbacks hear the code.
    QEerrno startLikeStep(StartLike& request, float elapsedSeconds, StartLikeState run, const char* what);
    QEerrno runStartState(StartLike& request, float elapsedSeconds);
    QEerrno stopStep(StopRequest& request, float elapsedSeconds);
    QEerrno runRestoreState(StartLike& request, float elapsedSeconds);
    void freeRestore();
    bool manualSettled(uint32_t& settleCount);
    // No world any more: the flags cleared, every world object destroyed, the release lists emptied.
    void clearWorld();

    QeIAllocPool* pool;
    QeBundleLoader* loader;
    QeBundleSet* manual;
    QeBundleSet* streaming;
    QeWorldObjectModule* world;
    QeWorldControlModule* control;
    QeInputSystemModule* input;
    QeModule* events; // writes nothing into the archive
    uint32_t state;
    char worldName[kNameSize];
    bool worldLoaded;
    // The world's group was requested and not yet released: a start whose bundles failed still
    // holds the rest, which the next stop releases.
    bool groupRequested;
    StartRequest* startRequest;     // owned, null when none
    RestoreRequest* restoreRequest; // owned
    StopRequest* stopRequest;       // owned
    FileReadJob* fileReadJob;       // owned while a restore runs
    QeBundleHandleList worldHandles;
    QeBundleHandleList releaseHandles;
    QeBundleHandleList streamReleaseHandles;
    QeBundleHandleList restoreStreamHandles;
    QeBundleHandleList restoreManualHandles;
};

} // namespace qevo
