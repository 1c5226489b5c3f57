// Debug text screen storage.
#include "base/core/renderer_core/QeDebugTextScreen.h"

#include "base/core/memory/QeAllocPool.h"

#include <cstring>
#include <new>

namespace qevo {

// Keeps a frame's queued texts in two fixed arrays, one of characters and one of entries that
// point into it by offset. The screen and both arrays come from one pool; if a block is refused or
// a capacity is zero, all three are given back. Queueing appends to both arrays under the lock,
// and clear starts them over without freeing anything.
QeDebugTextScreen* QeDebugTextScreen::create(QeIAllocPool& pool, uint32_t characterCount, uint32_t entries)
{
    void* record = pool.allocate(sizeof(QeDebugTextScreen), alignof(QeDebugTextScreen));
    char* text = static_cast<char*>(pool.allocate(characterCount, 1));
    void* list = pool.allocate(entries * uint32_t(sizeof(QeDebugTextEntry)), alignof(QeDebugTextEntry));
    if (record == nullptr || text == nullptr || list == nullptr || characterCount == 0 || entries == 0) {
        pool.deallocate(record);
        pool.deallocate(text);
        pool.deallocate(list);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QeDebugTextScreen* screen = new (record) QeDebugTextScreen();
    screen->pool = &pool;
    screen->characters = text;
    screen->entryList = static_cast<QeDebugTextEntry*>(list);
    screen->characterCapacity = characterCount;
    screen->entryCapacity = entries;
    return screen;
}

// The pool pointer is copied first because it is still needed after the screen's destructor has
// run.
void QeDebugTextScreen::destroy(QeDebugTextScreen* screen)
{
    if (screen == nullptr)
        return;
    QeIAllocPool* owner = screen->pool;
    owner->deallocate(screen->characters);
    owner->deallocate(screen->entryList);
    screen->~QeDebugTextScreen();
    owner->deallocate(screen);
}

QEerrno QeDebugTextScreen::drawText(const char* text, float x, float y, const QeDebugTextStyle* style)
{
    const uint32_t length = static_cast<uint32_t>(strlen(text != nullptr ? text : ""));
    lock.lock();
    QEerrno err = QE_OK;
    // The terminator needs a place too. With 64 characters and 60 used, "abc" takes the last 4,
    // while "abcd" needs 5 and is refused. Subtracting the used count cannot wrap, since it never
    // exceeds the capacity.
    if (entryCount == entryCapacity || length + 1 > characterCapacity - charactersUsed) {
        err = QE_ENOMEM;
    } else {
        QeDebugTextEntry& e = entryList[entryCount++];
        e.x = x;
        e.y = y;
        e.style = style != nullptr ? *style : QeDebugTextStyle{1.0f, 0xFFFFFFFFu, 0};
        e.offset = charactersUsed;
        memcpy(characters + charactersUsed, text != nullptr ? text : "", length + 1);
        charactersUsed += length + 1;
    }
    lock.unlock();
    return err;
}

void QeDebugTextScreen::clear()
{
    lock.lock();
    entryCount = 0;
    charactersUsed = 0;
    lock.unlock();
}

} // namespace qevo
