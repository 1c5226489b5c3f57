// Debug text screen: texts queued for drawing at screen positions with a style, kept in one
// character buffer of fixed size until the renderer draws them and the next frame starts.
// Drawing itself comes with the renderer; guarded by its own lock, so any thread may queue.
#pragma once
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

struct QeDebugTextStyle {
    float scale;
    uint32_t colour; // 0xAARRGGBB
    uint32_t flags;
};

struct QeDebugTextEntry {
    float x, y;
    QeDebugTextStyle style;
    uint32_t offset; // of the text in the screen's character buffer
};

class QeDebugTextScreen {
public:
    // A screen with room for `characters` characters and `entries` texts; null (12) when the pool refuses.
    static QeDebugTextScreen* create(QeIAllocPool& pool, uint32_t characters, uint32_t entries);
    static void destroy(QeDebugTextScreen* screen);

    // Queues text at (x, y); 12 (nothing queued) when the characters or entries are used up.
    QEerrno drawText(const char* text, float x, float y, const QeDebugTextStyle* style);
    void clear(); // a new frame

    uint32_t getCharacterCapacity() const { return characterCapacity; }
    uint32_t getEntryCount() const { return entryCount; }
    // Valid until the next clear; copy under no lock, so read on the drawing thread only.
    const QeDebugTextEntry& getEntry(uint32_t index) const { return entryList[index]; }
    const char* getText(uint32_t index) const { return characters + entryList[index].offset; }

private:
    QeDebugTextScreen() = default;

    QeIAllocPool* pool = nullptr;
    char* characters = nullptr;
    QeDebugTextEntry* entryList = nullptr;
    uint32_t characterCapacity = 0;
    uint32_t charactersUsed = 0;
    uint32_t entryCapacity = 0;
    uint32_t entryCount = 0;
    QeCriticalSection lock;
};

} // namespace qevo
