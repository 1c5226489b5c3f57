// A table of named values that expands "[key]" tags in a text: each entry renders its value,
// read at its address when the text is expanded, through its format. Owned by game marshals;
// entries come from the table's allocator. Update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeUIString;
template <class T>
class QeArray;

class QeUIStringTable {
public:
    static constexpr uint32_t kMaxSource = 4096; // longer sources are left as they are
    static constexpr uint32_t kMaxKey = 127;

    explicit QeUIStringTable(QeIAllocPool& allocator);
    ~QeUIStringTable(); // clear()
    QeUIStringTable(const QeUIStringTable&) = delete;
    QeUIStringTable& operator=(const QeUIStringTable&) = delete;

    // A key already present keeps its entry. 12 when the entry cannot be had; 22 for a null key
    // or address. Formats are checked when the entry renders.
    QEerrno addFloat(const char* key, const float* value, const char* format);
    QEerrno addInt(const char* key, const int32_t* value, const char* format);
    QEerrno addText(const char* key, const QeUIString* value, const char* format);
    // An existing key is pointed at `value` (its kind becomes text); otherwise as addText.
    QEerrno bindText(const char* key, const QeUIString* value, const char* format);
    bool contains(const char* key) const;
    void clear();
    // `destination` becomes `source` with every tag replaced by its entry's rendering; a tag
    // without entry is dropped. Output past 4095 characters and keys past 127 are cut.
    void expand(const QeUIString& source, QeUIString& destination) const;

private:
    struct Entry;
    QEerrno addEntry(const char* key, const void* value, uint8_t kind, const char* format, bool rebind);
    Entry* find(const char* key) const;

    QeIAllocPool* allocator;
    QeArray<Entry*>* entries;
};

} // namespace qevo
