// Debug-draw contexts and group names. A context's recording stream is written only by its own
// thread; the index of the recorded half changes only under the context's lock.
#include "base/core/renderer_core/QeDebugDraw.h"

#include "base/core/containers/QeArray.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>
#include <new>

namespace qevo {

// Records debug-draw frames into double-buffered per-thread contexts and keeps the shared lists of
// contexts and disabled group names. A context writes one-byte codes into its current half, and
// endFrame swaps the halves so that the finished one can be played back. The manager must be
// initialised before contexts are created, because the context list, the name list and the
// contexts all come from its pool. Each thread finds its context through a thread-local slot,
// while setEnabled reaches contexts through the shared list.
enum : uint8_t { kCodeFrameStart = 0, kCodeEndOfFrame = 1 };

QeDebugDrawContext::QeDebugDrawContext(const QeFixedString32& contextName, uint8_t* block, uint32_t size)
    : name(contextName), buffer(block), bufferSize(size), current(0), enabled(1)
{
    // An odd size leaves the last byte unused: 1025 bytes give two halves of 512. The default-made
    // streams are destroyed and built again in place, each over its own half.
    uint32_t half = size / 2;
    for (uint32_t i = 0; i < 2; ++i) {
        streams[i].~QeMemoryStream();
        new (&streams[i]) QeMemoryStream(block + i * half, half);
    }
    // Stream 0 is left holding an empty frame for playback; recording then stays off.
    markFrameStart();
    // Recording had to be on until here, or neither code would have been written. Stream 0 now
    // holds the codes 0 and 1, and current is 1.
    endFrame();
    enabled = 0;
}

void QeDebugDrawContext::record(uint8_t code)
{
    QeMemoryStream& stream = streams[current];
    if (stream.writeByte(code) != QE_OK) {
        // A frame that does not fit is dropped whole.
        stream.rewind();
        stream.writeByte(kCodeEndOfFrame);
    }
}

void QeDebugDrawContext::markFrameStart()
{
    if (enabled != 0)
        record(kCodeFrameStart);
}

// The end code goes in before the swap so that it closes the half just recorded. The other half
// becomes current and is rewound, which discards the older frame it held.
void QeDebugDrawContext::endFrame()
{
    if (enabled != 0)
        record(kCodeEndOfFrame);
    lock.lock();
    current ^= 1u;
    lock.unlock();
    streams[current].rewind();
}

QeDebugDraw& QeDebugDraw::instance()
{
    static QeDebugDraw object;
    return object;
}

QeDebugDraw::QeDebugDraw()
    : pool(nullptr), device(nullptr), vertexCapacity(0), contexts(nullptr), disabledGroups(nullptr)
{
}

// If shutdown has not run earlier, this frees the lists during static destruction, so the pool
// must still be usable then.
QeDebugDraw::~QeDebugDraw()
{
    shutdown();
}

QEerrno QeDebugDraw::initialise(QeIAllocPool* newPool, QeGfxDX11* newDevice, uint32_t capacity)
{
    if (pool != nullptr)
        return qeSetErrno(QE_EALREADY);
    if (newPool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Both blocks are obtained before any member changes, so a failure leaves the object
    // uninitialised and initialise can be tried again.
    void* listMemory = newPool->allocate(sizeof(QeArray<QeDebugDrawContext*>), 8);
    void* groupMemory = newPool->allocate(sizeof(QeArray<GroupName>), 8);
    if (listMemory == nullptr || groupMemory == nullptr) {
        newPool->deallocate(listMemory);
        newPool->deallocate(groupMemory);
        return qeSetErrno(QE_ENOMEM);
    }
    lock.lock();
    pool = newPool;
    device = newDevice;
    vertexCapacity = capacity;
    contexts = new (listMemory) QeArray<QeDebugDrawContext*>(*newPool);
    disabledGroups = new (groupMemory) QeArray<GroupName>(*newPool);
    lock.unlock();
    return QE_OK;
}

// The pool is forgotten here, so a context destroyed afterwards would have no pool to return its
// memory to; that is why contexts go first. A second call finds no pool and frees nothing.
QEerrno QeDebugDraw::shutdown()
{
    lock.lock();
    if (pool != nullptr) {
        contexts->~QeArray<QeDebugDrawContext*>();
        pool->deallocate(contexts);
        disabledGroups->~QeArray<GroupName>();
        pool->deallocate(disabledGroups);
    }
    contexts = nullptr;
    disabledGroups = nullptr;
    pool = nullptr;
    device = nullptr;
    lock.unlock();
    return QE_OK;
}

QeDebugDrawContext* QeDebugDraw::createThreadContext(uint32_t bytes, const QeFixedString32& name)
{
    if (pool == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    uint8_t* buffer = bytes != 0 ? static_cast<uint8_t*>(pool->allocate(bytes, 1)) : nullptr;
    void* memory = pool->allocate(sizeof(QeDebugDrawContext), 16);
    // A null buffer counts as a failure only when bytes were asked for; a size of 0 is allowed and
    // makes a context without a buffer.
    if ((bytes != 0 && buffer == nullptr) || memory == nullptr) {
        pool->deallocate(buffer);
        pool->deallocate(memory);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QeDebugDrawContext* context = new (memory) QeDebugDrawContext(name, buffer, bytes);
    // The slot belongs to the calling thread, so this must run on the thread that will record.
    slot.set(context);
    lock.lock();
    if (contexts->pushBack(context) != QE_OK)
        qeSetErrno(QE_ENOMEM);
    lock.unlock();
    return context;
}

QEerrno QeDebugDraw::destroyThreadContext(QeDebugDrawContext* context)
{
    if (context == nullptr)
        return QE_OK;
    // The context leaves the list before it is destroyed, so setEnabled, which walks the list
    // under the same lock, cannot reach a dead one.
    lock.lock();
    if (contexts != nullptr) {
        for (uint32_t i = 0; i < contexts->size(); ++i) {
            if ((*contexts)[i] == context) {
                contexts->eraseAt(i);
                break;
            }
        }
    }
    lock.unlock();
    if (slot.get() == context)
        slot.set(nullptr);
    QeIAllocPool* owner = pool;
    // Read now because the member is gone once the destructor has run.
    uint8_t* buffer = context->buffer;
    context->~QeDebugDrawContext();
    if (owner != nullptr) {
        owner->deallocate(buffer);
        owner->deallocate(context);
    }
    return QE_OK;
}

QeDebugDrawContext* QeDebugDraw::getThreadContext()
{
    return static_cast<QeDebugDrawContext*>(slot.get());
}

uint32_t QeDebugDraw::contextCount() const
{
    return contexts != nullptr ? contexts->size() : 0;
}

// The list lock is taken before each context's lock; keep that order. Rewinding the current half
// discards a partly recorded frame when the setting changes. Contexts created later still start
// with recording off.
void QeDebugDraw::setEnabled(bool on)
{
    lock.lock();
    for (uint32_t i = 0; contexts != nullptr && i < contexts->size(); ++i) {
        QeDebugDrawContext* context = (*contexts)[i];
        context->lock.lock();
        context->enabled = on ? 1 : 0;
        context->streams[context->current].rewind();
        context->lock.unlock();
    }
    lock.unlock();
}

// Queries and stored entries are both cut here, so two names that share their first 31 characters
// are the same group. Null counts as the empty name.
static void cutName(const char* name, char out[32])
{
    qeStringCopy(out, name != nullptr ? name : "", 32);
}

bool QeDebugDraw::isGroupEnabled(const char* name) const
{
    if (disabledGroups == nullptr)
        return true;
    char key[32];
    cutName(name, key);
    for (uint32_t i = 0; i < disabledGroups->size(); ++i) {
        if (strcmp((*disabledGroups)[i].text, key) == 0)
            return false;
    }
    return true;
}

void QeDebugDraw::enableGroup(const char* name)
{
    if (disabledGroups == nullptr)
        return;
    char key[32];
    cutName(name, key);
    // Walking from the end keeps the positions still to be visited valid after an erase. With
    // three entries i runs 2, 1, 0, and with none the loop does not start.
    for (uint32_t i = disabledGroups->size(); i-- > 0;) {
        if (strcmp((*disabledGroups)[i].text, key) == 0)
            disabledGroups->eraseAt(i);
    }
}

// Duplicates are not checked for, so a name disabled twice takes two entries; one enableGroup call
// removes both.
QEerrno QeDebugDraw::disableGroupByName(const char* name)
{
    if (disabledGroups == nullptr)
        return qeSetErrno(QE_ENOMEM);
    GroupName entry;
    cutName(name, entry.text);
    return disabledGroups->pushBack(entry);
}

uint32_t QeDebugDraw::disabledGroupCount() const
{
    return disabledGroups != nullptr ? disabledGroups->size() : 0;
}

const char* QeDebugDraw::disabledGroupAt(uint32_t index) const
{
    return disabledGroups != nullptr && index < disabledGroups->size() ? (*disabledGroups)[index].text : nullptr;
}

} // namespace qevo
