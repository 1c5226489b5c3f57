// Name tables.
#include "renderer/scene/pipeline/QeRnPassTable.h"

#include "base/core/text/QeString.h"

#include <cstring>

namespace qevo {

// Keeps short names in a fixed array and hands out 1-based positions as ids, with 0 for no id. An
// empty first character marks a free entry, so empty names are refused and the array has to be
// cleared before its first use. Lookups cut the name just as storing does, so an overlong name
// finds itself again.
QeRnNameTable::QeRnNameTable(uint32_t count) : capacity(count < MAX_ENTRIES ? count : MAX_ENTRIES) { clear(); }

uint32_t QeRnNameTable::findOrAdd(const char* name)
{
    char cut[NAME_BYTES];
    qeFixedStringCopy(cut, NAME_BYTES, name);
    if (cut[0] == 0)
        return 0;
    // Becomes the 1-based id of the first free entry; still 0 after the scan, it means a full
    // table and is returned with the revision unchanged.
    uint32_t freeEntry = 0;
    for (uint32_t i = 0; i < capacity; ++i) {
        if (names[i][0] == 0) {
            if (freeEntry == 0)
                freeEntry = i + 1;
        } else if (strcmp(names[i], cut) == 0) {
            return i + 1;
        }
    }
    if (freeEntry != 0) {
        memcpy(names[freeEntry - 1], cut, NAME_BYTES);
        ++revision;
    }
    return freeEntry;
}

uint32_t QeRnNameTable::find(const char* name) const
{
    char cut[NAME_BYTES];
    qeFixedStringCopy(cut, NAME_BYTES, name);
    if (cut[0] == 0)
        return 0;
    for (uint32_t i = 0; i < capacity; ++i)
        if (strcmp(names[i], cut) == 0)
            return i + 1;
    return 0;
}

const char* QeRnNameTable::getName(uint32_t id) const
{
    return id != 0 && id <= capacity && names[id - 1][0] != 0 ? names[id - 1] : nullptr;
}

void QeRnNameTable::clear()
{
    memset(names, 0, sizeof(names));
    // Counts on instead of restarting, so whoever kept an older revision sees the change.
    ++revision;
}

void qeRnAddDefaultPassNames(QeRnPassTable& table)
{
    // In an empty table the order fixes the ids and so the bits: "ghost" is id 3, bit 4.
    static const char* const kPasses[] = {"main", "depth", "ghost", "ghostDepth", "FEKartDriver", "FEmain", "FEKartDriverRefl", "ui_3dRefl"};
    static const char* const kStages[] = {"default", "defaultLOD1", "defaultLOD2", "defaultLOD3"};
    for (const char* name : kPasses)
        table.findOrAddPass(name);
    for (const char* name : kStages)
        table.findOrAddStage(name);
}

void qeRnAddDefaultSceneIds(QeRnSceneIdTable& table)
{
    table.findOrAdd("main");
    table.findOrAdd("depth");
}

} // namespace qevo
