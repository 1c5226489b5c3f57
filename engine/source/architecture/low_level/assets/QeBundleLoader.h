// The bundle loader: any thread asks it to load or unload a bundle by path and polls the request
// handle; its own thread ("bundleLoader") does the rest. A load opens the bundles it depends on
// first, lists the bundle's folder, reads the table of contents into staging memory, asks each
// section for the memory of each asset, reads the section files and has the sections create the
// assets in dependency order. One bundle opens at a time; later loads wait in the pending list.
//
// All bundle state is touched only by the loader thread (its queue handlers and wait loop),
// except the loaded list, which isLoaded reads under a readers-preference lock. Messages to the
// sections go through one outbox per section, so a full section ring delays a bundle instead of
// losing one of its messages; while any outbox holds messages the loop wakes every 2 ms to
// retry them.
#pragma once
#include "architecture/low_level/assets/QeBundleDependencies.h"
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "base/core/threads/QeReaderPreferenceLock.h"
#include "base/core/containers/QeArray.h"
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/text/QeString.h"

#include <cstdint>

namespace qevo {

class QeBundleSection;
class QeEvent;
class QeMessage;
class QeMessageQueue;
class QeStorageManager;
class QeStream;
class QeThread;
struct QeBundleLoaderState;

static constexpr uint32_t QE_BUNDLE_STAGING_MAX = 4718592; // bytes of one bundle's staging block
static constexpr uint32_t QE_BUNDLE_STAGING_ALIGNMENT = 4096;

class QeBundleLoader {
public:
    // staging: IXO_DST_ASSET_TEMP_BUNDLE (loader thread only); general: IXO_DST_ASSET_SYSTEM (also
    // holds the queue's messages, so it must be safe from every posting thread); requests: the
    // handles (any thread). rootPath: "BundleLoader.bundlePath", for example "bundles/".
    QeBundleLoader(const char* name, QeIAllocPool* staging, QeIAllocPool* general, QeIAllocPool* requests,
                   QeStorageManager* storage, bool loadDependencies, const char* rootPath);
    // Stops the thread when running, then frees everything; sections must be removed first.
    ~QeBundleLoader();
    QeBundleLoader(const QeBundleLoader&) = delete;
    QeBundleLoader& operator=(const QeBundleLoader&) = delete;

    bool isValid() const;

    // Reads the dependency document through storage and enters its pairs; "temp" and "_toc" are
    // named whatever the outcome. 36 still pending after the wait, the read's error, or the parse's.
    QEerrno initialise(const char* dependencyDocumentPath);
    QEerrno start(); // starts the loader thread: 0, or 37 when it runs already
    void stop();     // asks the thread to stop and waits for it

    // Registers the section (its queue and name) and gives it the loader's queue for its replies.
    // 12 no room; 37 a section of that id is registered already. Call from the section's owner
    // thread (or before its first update): the section's link to the loader is not locked.
    QEerrno addSection(QeBundleSection* section);
    // Same thread rule as addSection. 2 when it was not registered.
    QEerrno removeSection(QeBundleSection* section);

    // Dependency documents of packages mounted or unmounted later.
    QEerrno addDependencies(QeStream& document);
    QEerrno removeDependencies(QeStream& document);

    // Any thread. Null with 12 recorded when no handle can be had.
    QeBundleRequestRef requestLoad(const char* path);
    QeBundleRequestRef requestUnload(const char* path);
    QeBundleRequestRef requestUnloadById(uint32_t bundleId);
    // One request per element, in order, appended to out; the last non-zero error, else 0.
    QEerrno requestLoadMany(const char* const* paths, uint32_t count, QeArray<QeBundleRequestRef>* out);
    QEerrno requestUnloadMany(const char* const* paths, uint32_t count, QeArray<QeBundleRequestRef>* out);
    QEerrno requestUnloadManyById(const uint32_t* ids, uint32_t count, QeArray<QeBundleRequestRef>* out);
    bool isLoaded(const char* path);
    bool isLoadedById(uint32_t bundleId);

    // One pass of the loader loop: waits up to timeoutMs (QE_WAIT_INFINITE: no limit) for the
    // stop event (when given), the queue or a read, and handles what woke it. false when stop
    // was signalled. The thread runs this; single-threaded tests call it with stop null.
    bool runPass(QeEvent* stop, uint32_t timeoutMs);

    QeMessageQueue* getQueue() const;
    const char* getRootPath() const { return rootPath.c_str(); }
    // Loader thread (or tests between passes): the bundle's state 0..4, or -1 when it has no record.
    int32_t getBundleState(uint32_t bundleId);
    uint32_t getPendingLoadCount();
    uint32_t getLoadReferences(uint32_t bundleId); // 0 without a record
    uint32_t getAssetRecordCount(); // asset records kept or being destroyed

private:
    static uint32_t threadMain(QeEvent* signal, void* self);

    QeFixedString<64> name;
    QeFixedString260 rootPath;
    QeIAllocPool* general;
    QeIAllocPool* requestPool;
    QeBundleLoaderState* state; // everything the loader thread owns
    QeThread* thread;           // null until start
    QeReaderPreferenceLock loadedLock;
    QeArray<uint32_t> loaded;   // ids of the loaded bundles, under loadedLock
    QeCriticalSection sectionLock; // registration may come from other threads
    friend struct QeBundleLoaderState;
};

} // namespace qevo
