// Bundle sets: per-purpose collections of bundles held by path with their own reference counts,
// above the loader's load references. A path is held from its first request to its last
// release; the loads and unloads a set starts are polled once per frame by update. One thread
// owns a set (the streaming system's update thread).
#pragma once
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeBundleLoader;
class QeBundlePathList;
class QeLengthValueSerialiser;

class QeBundleSet {
public:
    static constexpr uint32_t kPathSize = 261; // 260 characters plus terminator

    QeBundleSet(QeIAllocPool& pool, QeBundleLoader& loader);
    ~QeBundleSet(); // drops its handles; releases nothing (call releaseAll first)
    QeBundleSet(const QeBundleSet&) = delete;
    QeBundleSet& operator=(const QeBundleSet&) = delete;

    // A held path gains a reference; a new one is loaded. 12 when the set cannot grow or no
    // request can be had (nothing changes then).
    QEerrno requestBundle(const char* path);
    // The same for a list; the new loads go out as one batch, their handles appended to out
    // (may be null). The last error, else 0.
    QEerrno requestBundles(const char* const* paths, uint32_t count, QeArray<QeBundleRequestRef>* out);
    // 2 when the path is not held; at the last reference the path is unloaded.
    QEerrno releaseBundle(const char* path);
    QEerrno releaseBundles(const char* const* paths, uint32_t count, QeArray<QeBundleRequestRef>* out);
    void releaseAll(); // every held path once

    // Polls the pending loads and unloads; a failed one is dropped with its error recorded.
    void update();
    // No loaded bundle and nothing pending.
    bool isIdle() const { return loadedCount == 0 && pendingLoadCount == 0 && pendingUnloadCount == 0; }
    // Appends every held path in the set's order; the first append error (12) stops the walk.
    QEerrno collectPaths(QeBundlePathList& list) const;

    // The "brmg" chunk: the number of held paths, then each path as a text.
    QEerrno save(QeLengthValueSerialiser& archive) const;
    // Reads the chunk, holds each path once (also appended to outPaths when given) and requests
    // all loads at once. Malformed input gives 5 or the stream's code and holds nothing.
    QEerrno restore(QeLengthValueSerialiser& archive, QeBundlePathList* outPaths, QeArray<QeBundleRequestRef>* out);

    bool holds(const char* path) const;
    uint32_t getReferences(const char* path) const; // 0 when not held
    uint32_t getHeldCount() const { return held.size(); }
    uint32_t getLoadedCount() const { return loadedCount; }
    uint32_t getPendingLoadCount() const { return pendingLoadCount; }
    uint32_t getPendingUnloadCount() const { return pendingUnloadCount; }

private:
    struct Holder {
        uint32_t key; // djb2 of the path
        uint32_t references;
        char path[kPathSize];
    };
    struct Pending {
        char path[kPathSize];
        QeBundleRequestRef request;
    };
    int64_t find(const char* path, uint32_t* insertAt) const;
    // A held path gains a reference; a new one is loaded (its handle appended to out).
    QEerrno hold(const char* path, QeArray<QeBundleRequestRef>* out);
    QEerrno reserveForNew(uint32_t n);
    QEerrno pollList(QeArray<Pending>& list, bool loads);
    void onLoaded(const char* path);
    void onUnloadAnswered(const char* path);
    bool isLoadedPath(const char* path) const;

    QeIAllocPool* pool;
    QeBundleLoader* loader;
    QeArray<Holder> held; // ordered by key, then by byte comparison of the path
    uint32_t loadedCount;
    uint32_t pendingLoadCount;
    uint32_t pendingUnloadCount;
    QeArray<Pending> pendingLoads;
    QeArray<Pending> pendingUnloads;
    // Paths whose load succeeded and whose unload has not been answered since; loadedCount is its size.
    QeArray<Pending> loaded;
};

// Reads a "brmg" chunk's paths into `paths` (appended). 5 for a wrong tag, the stream's or
// the value reader's code for a short chunk or a path over 260 characters; 12 when the list
// cannot grow.
QEerrno qeReadBundleSetChunk(QeLengthValueSerialiser& archive, QeBundlePathList& paths);

// A named list of bundles held through a set (the streaming system's "manual" and "global").
class QeBundleList {
public:
    QeBundleList(QeIAllocPool& pool, QeBundleSet& set) : set(&set), paths(pool) {}
    ~QeBundleList() = default; // releases nothing (call releaseAll first)
    QeBundleList(const QeBundleList&) = delete;
    QeBundleList& operator=(const QeBundleList&) = delete;

    QEerrno add(const char* path);    // 37 when listed already (no reference added)
    QEerrno remove(const char* path); // 2 when absent
    void releaseAll();
    QEerrno collectPaths(QeBundlePathList& list) const;
    uint32_t size() const { return paths.size(); }

private:
    struct Entry {
        char path[QeBundleSet::kPathSize];
    };
    int64_t find(const char* path) const;

    QeBundleSet* set;
    QeArray<Entry> paths;
};

} // namespace qevo
