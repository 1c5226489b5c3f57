// Name tables: fixed entries of 32-character names whose 1-based index is the name's id (0:
// absent, or no free entry). The renderer's pass table holds two of 32 entries (passes and
// stages); the scene manager's scene-id table has 128. Ids of surviving names never move.
#pragma once
#include <cstdint>

namespace qevo {

class QeRnNameTable {
public:
    static constexpr uint32_t MAX_ENTRIES = 128;
    static constexpr uint32_t NAME_BYTES = 32;

    explicit QeRnNameTable(uint32_t capacity); // at most MAX_ENTRIES
    // The name's id, adding it (cut to 31 characters) in the first free entry when absent.
    uint32_t findOrAdd(const char* name);
    uint32_t find(const char* name) const;
    const char* getName(uint32_t id) const; // null for 0, a free entry or past the end
    uint32_t getCapacity() const { return capacity; }
    // Moves on whenever a name is added or the table cleared.
    uint32_t getRevision() const { return revision; }
    void clear();

private:
    char names[MAX_ENTRIES][NAME_BYTES];
    uint32_t capacity;
    uint32_t revision = 0;
};

// The bit of a 1-based id. Two readings of an absent name (id 0) exist: no bit at all, or the
// top bit; callers pick the one their data expects. Neither shifts by -1.
inline uint32_t qeRnIdBitOrZero(uint32_t id) { return id != 0 ? 1u << (id - 1) : 0u; }
inline uint32_t qeRnIdBitOrTop(uint32_t id) { return id != 0 ? 1u << (id - 1) : 0x80000000u; }

class QeRnPassTable {
public:
    QeRnPassTable() : passes(32), stages(32) {}
    uint32_t findOrAddPass(const char* name) { return passes.findOrAdd(name); }
    uint32_t findOrAddStage(const char* name) { return stages.findOrAdd(name); }
    uint32_t findPass(const char* name) const { return passes.find(name); }
    uint32_t findStage(const char* name) const { return stages.find(name); }
    uint32_t passBit(const char* name) const { return qeRnIdBitOrZero(passes.find(name)); }
    uint32_t getPassRevision() const { return passes.getRevision(); }
    void clear()
    {
        passes.clear();
        stages.clear();
    }

private:
    QeRnNameTable passes;
    QeRnNameTable stages;
};

class QeRnSceneIdTable : public QeRnNameTable {
public:
    QeRnSceneIdTable() : QeRnNameTable(128) {}
};

// The renderer's own names: passes "main", "depth", "ghost", "ghostDepth", "FEKartDriver",
// "FEmain", "FEKartDriverRefl", "ui_3dRefl" (ids 1 to 8 in an empty table) and stages
// "default", "defaultLOD1" to "defaultLOD3"; scene ids "main" and "depth" (1 and 2).
void qeRnAddDefaultPassNames(QeRnPassTable& table);
void qeRnAddDefaultSceneIds(QeRnSceneIdTable& table);

} // namespace qevo
