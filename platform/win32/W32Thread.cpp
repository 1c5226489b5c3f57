// Threads over pthreads, detached: the thread's object (one reference held by the thread itself)
// is signalled when the thread ends. Threads not made here get an object on first need.
#include "platform/win32/W32Thread.h"
#include "platform/win32/W32Error.h"
#include "platform/win32/W32Object.h"
#include "platform/win32/W32System.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace w32 {

// Creates detached threads and keeps a ThreadObject for each, whose changing fields the handle
// functions use under its lock. createThread fills in the object and starts threadMain, which
// waits on that lock, records its kernel id, applies a priority set early and runs the entry.
// Threads started elsewhere get their object in currentThreadObject. Name, priority and affinity
// calls check the object's state before touching the kernel, because a detached pthread must not
// be used once it has ended. Ids count up from 1, leaving 0 for getThreadId to report failure.
static std::atomic<uint32_t> s_nextThreadId{1};

static void copyName(char (&to)[32], const char* from)
{
    // At most 31 characters are kept, leaving a byte for the zero; a null name gives length 0 and
    // so an empty string.
    size_t length = from != nullptr ? strnlen(from, sizeof(to) - 1) : 0;
    memcpy(to, from != nullptr ? from : "", length);
    to[length] = '\0';
}

// Thread lock held. The kernel keeps 15 characters of a name.
static void giveKernelName(ThreadObject* thread)
{
    if (!thread->started || thread->signalled)
        return;
    char shortName[16];
    size_t length = strnlen(thread->name, 15);
    memcpy(shortName, thread->name, length);
    shortName[length] = '\0';
    pthread_setname_np(thread->pthread, shortName);
}

// Thread lock held. Best effort: raising priority needs privileges most processes lack.
static void giveKernelPriority(ThreadObject* thread)
{
    // A created thread has no kernelTid until threadMain runs; a priority set before that is
    // already stored, and threadMain applies it.
    if (thread->kernelTid == 0 || thread->signalled)
        return;
    // Higher priority means lower nice: 2 gives -10 and -1 gives 5, while 15 gives -75 and is
    // clamped to -20.
    int nice = std::clamp(-thread->priority * 5, -20, 19);
    setpriority(PRIO_PROCESS, id_t(thread->kernelTid), nice);
}

ThreadObject* currentThreadObject()
{
    ThreadState& state = currentThreadState();
    if (state.self == nullptr) {
        ThreadObject* thread = new ThreadObject;
        registerObject(thread, Kind::Thread); // the one reference belongs to the thread state
        thread->pthread = pthread_self();
        thread->started = true;
        thread->kernelTid = int32_t(gettid());
        thread->id = s_nextThreadId.fetch_add(1, std::memory_order_relaxed);
        state.self = thread;
    }
    return state.self;
}

static void* threadMain(void* argument)
{
    ThreadObject* thread = static_cast<ThreadObject*>(argument);
    ThreadState& state = currentThreadState(); // first thread_local: destroyed last
    state.self = thread;
    ThreadEntry entry;
    void* entryArgument;
    {
        // createThread holds this lock across pthread_create, so past this point thread->pthread
        // and started are set.
        std::lock_guard<std::mutex> guard(thread->lock);
        thread->kernelTid = int32_t(gettid());
        if (thread->priority != 0)
            giveKernelPriority(thread);
        entry = thread->entry;
        entryArgument = thread->argument;
    }
    uint32_t exitCode = entry(entryArgument);
    // The guard is a local, so it lets go before the thread_local state is destroyed, which is
    // when the object is signalled and may be freed.
    std::lock_guard<std::mutex> guard(thread->lock);
    thread->exitCode = exitCode;
    return nullptr; // ~ThreadState signals the object and drops the thread's reference
}

Handle createThread(uint32_t stackSize, ThreadEntry entry, void* argument, uint32_t* threadId)
{
    if (entry == nullptr) {
        setLastError(kErrorInvalidParameter);
        return nullptr;
    }
    ThreadObject* thread = new (std::nothrow) ThreadObject;
    if (thread == nullptr) {
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    registerObject(thread, Kind::Thread);
    thread->entry = entry;
    thread->argument = argument;
    thread->id = s_nextThreadId.fetch_add(1, std::memory_order_relaxed);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0) {
        size_t page = size_t(sysconf(_SC_PAGESIZE));
        size_t size = std::max<size_t>(stackSize, kMinimumStackSize);
        // Rounds up to whole pages: with 4096-byte pages, 100000 becomes 25 pages or 102400 bytes,
        // while 1000 was already raised to 65536.
        size = (size + page - 1) / page * page;
        thread->stackSize = uint32_t(size);
        pthread_attr_setstacksize(&attributes, size);
    }
    int rc;
    {
        // Held until pthread is stored: the new thread takes this lock first.
        std::lock_guard<std::mutex> guard(thread->lock);
        // Counted before the lock is released, since from then on the new thread may end and drop
        // its reference at any moment.
        thread->refs.store(2, std::memory_order_relaxed); // the handle and the running thread
        rc = pthread_create(&thread->pthread, &attributes, threadMain, thread);
        thread->started = rc == 0;
    }
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        // No thread started, so its reference is taken back and releaseObject drops the last one,
        // the handle's.
        thread->refs.store(1, std::memory_order_relaxed);
        releaseObject(thread);
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    if (threadId != nullptr)
        *threadId = thread->id;
    return thread;
}

uint32_t getCurrentThreadId()
{
    return currentThreadObject()->id;
}

uint32_t getThreadId(Handle handle)
{
    ThreadObject* thread = lookupThread(handle);
    return thread != nullptr ? thread->id : 0;
}

bool getExitCodeThread(Handle handle, uint32_t* exitCode)
{
    ThreadObject* thread = lookupThread(handle);
    if (thread == nullptr)
        return false;
    if (exitCode == nullptr) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    // kStillActive is reported until the object is signalled, even if threadMain has already
    // stored the code. An entry that itself returns 259 looks as if it were still running; a wait
    // on the handle tells the two apart.
    std::lock_guard<std::mutex> guard(thread->lock);
    *exitCode = thread->signalled ? thread->exitCode : uint32_t(kStillActive);
    return true;
}

bool setThreadPriority(Handle handle, int32_t priority)
{
    ThreadObject* thread = lookupThread(handle);
    if (thread == nullptr)
        return false;
    if (priority < kThreadPriorityIdle || priority > kThreadPriorityTimeCritical) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    std::lock_guard<std::mutex> guard(thread->lock);
    // Stored first, so getThreadPriority returns this level even when the kernel refuses the nice
    // value or the thread has no kernelTid yet.
    thread->priority = priority;
    giveKernelPriority(thread);
    return true;
}

int32_t getThreadPriority(Handle handle)
{
    ThreadObject* thread = lookupThread(handle);
    if (thread == nullptr)
        return kThreadPriorityErrorReturn;
    std::lock_guard<std::mutex> guard(thread->lock);
    return thread->priority;
}

uint32_t setThreadIdealProcessor(Handle handle, uint32_t processor)
{
    ThreadObject* thread = lookupThread(handle);
    if (thread == nullptr)
        return 0xFFFFFFFFu;
    if (processor >= 64) {
        setLastError(kErrorInvalidParameter);
        return 0xFFFFFFFFu;
    }
    std::lock_guard<std::mutex> guard(thread->lock);
    uint32_t previous = thread->idealProcessor;
    thread->idealProcessor = processor;
    return previous;
}

uint64_t setThreadAffinityMask(Handle handle, uint64_t mask)
{
    ThreadObject* thread = lookupThread(handle);
    if (thread == nullptr)
        return 0;
    // As on Windows, a thread stays inside the process's set: a process started on some
    // processors (taskset, a container's share) keeps every thread there.
    const uint64_t allowed = getProcessAffinityMask();
    // With allowed 0x0F, mask 0x05 passes, while 0x30 and 0x11 are refused whole rather than cut
    // down to the allowed bits.
    if (mask == 0 || (mask & ~allowed) != 0) {
        setLastError(kErrorInvalidParameter);
        return 0;
    }
    std::lock_guard<std::mutex> guard(thread->lock);
    if (!thread->started || thread->signalled) {
        setLastError(kErrorInvalidHandle);
        return 0;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    uint64_t previous = 0;
    if (pthread_getaffinity_np(thread->pthread, sizeof(set), &set) == 0) {
        for (uint32_t i = 0; i < 64; ++i) {
            if (CPU_ISSET(i, &set))
                previous |= uint64_t(1) << i;
        }
    }
    CPU_ZERO(&set);
    for (uint32_t i = 0; i < 64; ++i) {
        if (mask & (uint64_t(1) << i))
            CPU_SET(i, &set);
    }
    if (pthread_setaffinity_np(thread->pthread, sizeof(set), &set) != 0) {
        setLastError(kErrorInvalidParameter);
        return 0;
    }
    // 0 would mean failure to the caller, so when the old set couldn't be read, or held no
    // processor below 64, the process's mask is returned instead.
    return previous != 0 ? previous : allowed;
}

bool setThreadName(Handle handle, const char* name)
{
    ThreadObject* thread = lookupThread(handle);
    if (thread == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(thread->lock);
    copyName(thread->name, name);
    giveKernelName(thread);
    return true;
}

bool getThreadName(Handle handle, char* out, uint32_t size)
{
    ThreadObject* thread = lookupThread(handle);
    if (thread == nullptr)
        return false;
    if (out == nullptr || size == 0) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    std::lock_guard<std::mutex> guard(thread->lock);
    // A short buffer cuts the name instead of failing: size 8 gives at most 7 characters, and size
    // 1 an empty string.
    size_t length = std::min<size_t>(strlen(thread->name), size - 1);
    memcpy(out, thread->name, length);
    out[length] = '\0';
    return true;
}

} // namespace w32
