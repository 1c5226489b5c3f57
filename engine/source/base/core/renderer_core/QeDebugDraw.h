// Debug drawing: one recording context per thread (the update and render tasks own theirs),
// each with two stream halves, one being recorded and one completed for playback, and the
// process-wide list of disabled group names. Contexts record nothing until recording is
// switched on. Primitives and playback come with the renderer.
#pragma once
#include <cstdint>

#include "base/core/threads/QeCriticalSection.h"
#include "base/core/QeErrno.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeString.h"
#include "base/core/threads/QeTlsSlot.h"

namespace qevo {

class QeIAllocPool;
class QeGfxDX11;
template <class T> class QeArray;

class QeDebugDrawContext {
public:
    // Over `buffer` of `size` bytes: each stream gets half. Stream 0 starts as the completed
    // (empty) frame and stream 1 is recorded.
    QeDebugDrawContext(const QeFixedString32& name, uint8_t* buffer, uint32_t size);

    void markFrameStart(); // records a frame start when enabled
    void endFrame();       // records the end when enabled, then swaps the halves under the lock

    const char* getName() const { return name.c_str(); }
    uint32_t getBufferSize() const { return bufferSize; }
    uint8_t* getBuffer() const { return buffer; }
    uint32_t getCurrentIndex() const { return current; }
    bool isEnabled() const { return enabled != 0; }

private:
    friend class QeDebugDraw;
    void record(uint8_t code);

    QeFixedString32 name;
    uint8_t* buffer;
    uint32_t bufferSize;
    QeMemoryStream streams[2];
    uint32_t current; // the stream being recorded
    QeCriticalSection lock;
    uint8_t enabled;
};

class QeDebugDraw {
public:
    static QeDebugDraw& instance(); // made on first use

    // Keeps the pool every later allocation comes from and creates the context list. 12 when
    // the list cannot be made; 37 when already initialised.
    QEerrno initialise(QeIAllocPool* pool, QeGfxDX11* device, uint32_t vertexCapacity);
    QEerrno shutdown(); // forgets the lists and the pool; contexts must be destroyed first
    bool isInitialised() const { return pool != nullptr; }

    // A context for the calling thread with a buffer of `bytes`; null (12 recorded) when the
    // pool refuses or there is none.
    QeDebugDrawContext* createThreadContext(uint32_t bytes, const QeFixedString32& name);
    QEerrno destroyThreadContext(QeDebugDrawContext* context); // 0; null is ignored
    QeDebugDrawContext* getThreadContext(); // the calling thread's, or null
    uint32_t contextCount() const;

    void setEnabled(bool on); // every context's recording
    // Group names are cut to 31 characters and compared byte for byte.
    bool isGroupEnabled(const char* name) const;
    void enableGroup(const char* name);          // drops every entry of the name
    QEerrno disableGroupByName(const char* name); // appends; 12 when the list cannot grow
    uint32_t disabledGroupCount() const;
    const char* disabledGroupAt(uint32_t index) const;

private:
    QeDebugDraw();
    ~QeDebugDraw();
    QeDebugDraw(const QeDebugDraw&) = delete;
    QeDebugDraw& operator=(const QeDebugDraw&) = delete;

    struct GroupName {
        char text[32];
    };

    QeIAllocPool* pool;
    QeGfxDX11* device;
    uint32_t vertexCapacity;
    QeTlsSlot slot;
    QeCriticalSection lock; // the context list
    QeArray<QeDebugDrawContext*>* contexts;
    QeArray<GroupName>* disabledGroups;
};

} // namespace qevo
