// The sound string table: the debug names of everything the sound documents describe, bound to
// ids (32-bit) and sample guids (64-bit). Texts sit back to back in one pool buffer; offset 0
// holds the placeholder a name falls to when the pool is full. A text is stored once however
// many ids name it. One per process (qeSoundSetStringTable); update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeSoundStringIndex;

class QeSoundStringTable {
public:
    // `general` holds the look-ups, `strings` the text buffer (initialCapacity bytes at first);
    // both must outlive the table.
    QeSoundStringTable(QeIAllocPool& general, QeIAllocPool& strings, uint32_t initialCapacity);
    ~QeSoundStringTable();
    QeSoundStringTable(const QeSoundStringTable&) = delete;
    QeSoundStringTable& operator=(const QeSoundStringTable&) = delete;

    // Binds the id to the text, replacing an earlier binding. 12 (the id then reads the
    // placeholder) when the buffer cannot grow or a look-up is full.
    QEerrno addIdName(uint32_t id, const char* text);
    QEerrno addGuidName(uint64_t guid, const char* text);
    // The bound text; null when the id has none. Valid until the next add.
    const char* idName(uint32_t id) const;
    const char* guidName(uint64_t guid) const;
    // Bytes of the text buffer in use, the placeholder included.
    uint32_t usedBytes() const { return used; }
    // Frees every text and binding; the table is empty (placeholder aside) afterwards.
    void release();

private:
    uint32_t intern(const char* text);
    bool growTo(uint32_t needed);
    const char* textAt(uint32_t offset) const;

    QeIAllocPool* general;
    QeIAllocPool* strings;
    char* buffer;
    uint32_t used;
    uint32_t capacity;
    QeSoundStringIndex* index; // from general; null when it could not be made
};

// The process's table, null when "Sound.stringPoolSize" is 0.
void qeSoundSetStringTable(QeSoundStringTable* table);
QeSoundStringTable* qeSoundGetStringTable();

} // namespace qevo
