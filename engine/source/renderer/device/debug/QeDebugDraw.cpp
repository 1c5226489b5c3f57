// Debug-draw contexts, group names and camera matrices.
#include "renderer/device/debug/QeDebugDraw.h"

#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"

#include <cstring>
#include <new>

namespace qevo {

namespace {

// Sets up and tears down one process-wide debug-draw object and keeps its shared lists. initialise
// builds four lists from the given pool, publishes them under the lock and then makes the device
// objects; the pool pointer doubles as the initialised flag, and shutdown clears it last. A
// thread's recorder is stored both in the thread slot, where its owner finds it, and in the
// context list, where setEnabled reaches it from other threads. Disabled group names pass through
// the same cutting helper before they are stored or compared, so a long name still matches its own
// entry.
template <class T>
QeArray<T>* newArray(QeIAllocPool& pool)
{
    void* memory = pool.allocate(sizeof(QeArray<T>), 8);
    return memory != nullptr ? new (memory) QeArray<T>(pool) : nullptr;
}

// Takes the pointer by reference and nulls it, so a second call for the same list does nothing.
// The destructor runs first because the array's own storage must go before the block that holds
// the array object.
template <class T>
void deleteArray(QeIAllocPool* pool, QeArray<T>*& array)
{
    if (array == nullptr)
        return;
    array->~QeArray<T>();
    pool->deallocate(array);
    array = nullptr;
}

void cutName(const char* name, char out[32])
{
    qeStringCopy(out, name != nullptr ? name : "", 32);
}

} // namespace

// The function-local static is built on the first call, and its destructor runs shutdown at
// program exit; after an earlier shutdown that finds no pool and releases nothing.
QeDebugDraw& QeDebugDraw::instance()
{
    static QeDebugDraw object;
    return object;
}

QeDebugDraw::QeDebugDraw()
    : pool(nullptr), device(nullptr), contexts(nullptr), disabledGroups(nullptr), groupStack(nullptr),
      batches(nullptr), currentGroupEnabled(1), vertexCapacity(0), nextVertex(0), vertices(nullptr), mapped(nullptr),
      bufferIndex(0), meshes(), meshCount(0), glyphWidth(0), glyphHeight(0), advance(0), lineHeight(0),
      vertexShaders(), layouts(), boundShaders(), pixelShaders(), vertexBuffers(), blendStates(), rasteriserStates(),
      depthStates(), fontTexture(nullptr), fontSampler(nullptr)
{
    for (QeMatrix4& m : cameras)
        qeMatrixIdentity(&m);
}

QeDebugDraw::~QeDebugDraw()
{
    shutdown();
}

// All four lists are made in locals first, so a failed allocation leaves the object as it was and
// a later call may try again.
QEerrno QeDebugDraw::initialise(QeIAllocPool* newPool, QeGfxDX11* newDevice, uint32_t capacity)
{
    if (pool != nullptr)
        return qeSetErrno(QE_EALREADY);
    if (newPool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeArray<QeDebugDrawContext*>* newContexts = newArray<QeDebugDrawContext*>(*newPool);
    QeArray<GroupName>* newDisabled = newArray<GroupName>(*newPool);
    QeArray<GroupName>* newStack = newArray<GroupName>(*newPool);
    QeArray<QeDebugDrawBatch>* newBatches = newArray<QeDebugDrawBatch>(*newPool);
    // If only the third list fails, the other three are destroyed here; deleteArray skips the null
    // one.
    if (newContexts == nullptr || newDisabled == nullptr || newStack == nullptr || newBatches == nullptr) {
        deleteArray(newPool, newContexts);
        deleteArray(newPool, newDisabled);
        deleteArray(newPool, newStack);
        deleteArray(newPool, newBatches);
        return qeSetErrno(QE_ENOMEM);
    }
    lock.lock();
    pool = newPool;
    device = newDevice;
    vertexCapacity = capacity;
    contexts = newContexts;
    disabledGroups = newDisabled;
    groupStack = newStack;
    batches = newBatches;
    currentGroupEnabled = 1;
    nextVertex = 0;
    bufferIndex = 0;
    lock.unlock();
    // Must follow the assignments above, since it reads the pool, the device and the vertex
    // capacity from the members.
    createDeviceObjects();
    return QE_OK;
}

QEerrno QeDebugDraw::shutdown()
{
    lock.lock();
    if (pool != nullptr) {
        // Meshes and device objects go while pool and device are still set; both pointers are
        // cleared only at the end.
        releaseMeshes();
        destroyDeviceObjects();
        deleteArray(pool, groupStack);
        deleteArray(pool, disabledGroups);
        deleteArray(pool, batches);
        deleteArray(pool, contexts);
    }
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
    // One test covers both allocations, so whichever of the two succeeded goes back to the pool. A
    // request for 0 bytes is no failure: it makes a context without a buffer.
    if ((bytes != 0 && buffer == nullptr) || memory == nullptr) {
        pool->deallocate(buffer);
        pool->deallocate(memory);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QeDebugDrawContext* context = new (memory) QeDebugDrawContext(name, buffer, bytes);
    slot.set(context);
    lock.lock();
    if (contexts->pushBack(context) != QE_OK)
        qeSetErrno(QE_ENOMEM);
    lock.unlock();
    return context;
}

// Unlists the context before destroying it, so a walk over the list under the lock cannot meet a
// dead one. The thread slot is cleared only when it holds this context, as another thread may be
// the caller.
QEerrno QeDebugDraw::destroyThreadContext(QeDebugDrawContext* context)
{
    if (context == nullptr)
        return QE_OK;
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
    // Read before the destructor runs, because the pointer lives inside the context.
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
    lock.lock();
    const uint32_t count = contexts != nullptr ? contexts->size() : 0;
    lock.unlock();
    return count;
}

void QeDebugDraw::setEnabled(bool on)
{
    QeDebugDrawContext* own = getThreadContext();
    lock.lock();
    for (uint32_t i = 0; contexts != nullptr && i < contexts->size(); ++i) {
        QeDebugDrawContext* context = (*contexts)[i];
        // Another thread may be recording into its stream right now: it takes the change itself.
        if (context != own) {
            context->requestEnabled(on);
            continue;
        }
        // A request left by another thread is older than this call; if it stayed, the owner's next
        // frame start or end would undo the change made here.
        context->requested.store(QeDebugDrawContext::REQUEST_NONE, std::memory_order_relaxed);
        context->applyEnabled(on);
    }
    lock.unlock();
}

// A name counts as enabled until an entry matches it, and the loop stops at the first match. Two
// names that share their first 31 characters are one group here.
bool QeDebugDraw::isGroupEnabled(const char* name) const
{
    char key[32];
    cutName(name, key);
    bool enabled = true;
    lock.lock();
    for (uint32_t i = 0; disabledGroups != nullptr && i < disabledGroups->size() && enabled; ++i)
        enabled = strcmp((*disabledGroups)[i].text, key) != 0;
    lock.unlock();
    return enabled;
}

void QeDebugDraw::enableGroup(const char* name)
{
    char key[32];
    cutName(name, key);
    lock.lock();
    // Walks from the back so that erasing an entry leaves the indices still to visit valid. With 3
    // entries i takes 2, 1, 0; with none the body never runs.
    for (uint32_t i = disabledGroups != nullptr ? disabledGroups->size() : 0; i-- > 0;) {
        if (strcmp((*disabledGroups)[i].text, key) == 0)
            disabledGroups->eraseAt(i);
    }
    lock.unlock();
}

// Does not look for an existing entry: disabling a name twice stores it twice, and one enableGroup
// removes both. Before initialise there is no list, which gives the same error as a list that
// cannot grow.
QEerrno QeDebugDraw::disableGroupByName(const char* name)
{
    GroupName entry;
    cutName(name, entry.text);
    lock.lock();
    const QEerrno err = disabledGroups != nullptr ? disabledGroups->pushBack(entry) : QE_ENOMEM;
    lock.unlock();
    return err != QE_OK ? qeSetErrno(QE_ENOMEM) : QE_OK;
}

uint32_t QeDebugDraw::disabledGroupCount() const
{
    lock.lock();
    const uint32_t count = disabledGroups != nullptr ? disabledGroups->size() : 0;
    lock.unlock();
    return count;
}

const char* QeDebugDraw::disabledGroupAt(uint32_t index) const
{
    lock.lock();
    const char* text = disabledGroups != nullptr && index < disabledGroups->size() ? (*disabledGroups)[index].text : nullptr;
    lock.unlock();
    return text;
}

void QeDebugDraw::setCameraMatrix(uint32_t index, const QeMatrix4& matrix)
{
    if (index < 8)
        cameras[index] = matrix;
}

QeMatrix4 QeDebugDraw::getCameraMatrix(uint32_t index) const
{
    if (index < 8)
        return cameras[index];
    QeMatrix4 identity;
    qeMatrixIdentity(&identity);
    return identity;
}

} // namespace qevo
