// Surface materials: the table of entries the world's geometries point at, read once from a
// "MATERIALS" document and re-read for tuning without changing its size, and the registry of
// per-material user blocks other systems hang behind every entry. An entry is the 64-byte
// material followed by the user blocks at their registered offsets. Entries never move once
// made, so geometries keep plain pointers. Read, reload and registration run on the thread that
// drives the world, between steps.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

class QeIAllocPool;
class QeIXmlTreeNode;
class QeXmlDocument;
class QePhysicsDynamicsWorld;
struct QePhysicsContact;

// Four characters, the first in the lowest byte ("KART" is 0x5452414b); 0 means none.
typedef uint32_t QePhysicsMaterialCode;
typedef void (*QePhysicsMaterialContactCallback)(QePhysicsContact* contact);

static constexpr uint32_t QE_PHYSICS_MATERIAL_SIZE = 64;     // bytes before the first user block
static constexpr uint32_t QE_PHYSICS_MATERIAL_MAX_ENTRY = 1024; // entry bytes with every user block
static constexpr uint32_t QE_PHYSICS_MATERIAL_CALLBACKS = 15;   // distinct material contact callbacks

struct alignas(16) QePhysicsMaterial {
    QePhysicsMaterialCode code;
    float restitution;
    float friction;
    float cfm;
    float correctionVel;
    float minBounceVel;
    float minSoftK;
    float minSoftS;
    float maxSoftK;
    float maxSoftS;
    float speedForMaxSoftness;
    float dynamicScale;
    float dynamicThreshold;
    uint32_t colour;       // red in the lowest byte, then green, blue, alpha
    uint8_t sheet;
    uint8_t callbackSlot;  // 0: no contact callback; else 1 + index in the table's callback list
    uint8_t reserved[2];

    void setDefaults(); // every field but callbackSlot
};
static_assert(sizeof(QePhysicsMaterial) <= QE_PHYSICS_MATERIAL_SIZE, "user blocks start at 64");

// Held by the core world; empty (not made) until the materials are read.
class QePhysicsMaterialTable {
public:
    // Entries come from `allocator` (the core world's).
    QePhysicsMaterialTable(QePhysicsDynamicsWorld* core, QeIAllocPool* allocator);
    ~QePhysicsMaterialTable();
    QePhysicsMaterialTable(const QePhysicsMaterialTable&) = delete;
    QePhysicsMaterialTable& operator=(const QePhysicsMaterialTable&) = delete;

    // The first entry with that code. No match: 2 (recorded) unless the code is 0, and the
    // first entry. Never null: before the table is made the built-in default entry serves.
    QePhysicsMaterial* findByCode(QePhysicsMaterialCode code);
    // The first entry named by four characters exactly; null when not made or none matches.
    QePhysicsMaterial* findByName(const char* name);
    QePhysicsMaterial* getEntry(uint32_t index); // null past the end
    QePhysicsMaterialContactCallback getContactCallback(const QePhysicsMaterial* entry) const;

    bool isMade() const { return made != 0; }
    uint32_t getCount() const { return count; }
    uint32_t getEntrySize() const { return entrySize; }

private:
    friend class QePhysicsMaterialList;
    QEerrno make(uint32_t entryCount, uint32_t newEntrySize); // 12 without memory

    QePhysicsDynamicsWorld* core;
    QeIAllocPool* allocator;
    uint8_t* entries;
    uint32_t count;
    uint32_t entrySize;
    uint8_t made;
    QePhysicsMaterialContactCallback callbacks[QE_PHYSICS_MATERIAL_CALLBACKS];
    // What lookups give while no entry was read: the defaults, with room for every user block.
    alignas(16) uint8_t builtIn[QE_PHYSICS_MATERIAL_MAX_ENTRY];
};

// Reader of material documents and registry of user blocks; made by the physics module.
class QePhysicsMaterialList {
public:
    // onCreate and onReload get the block inside the entry and the "MATERIAL" element.
    typedef void (*BlockCallback)(void* block, const QeIXmlTreeNode* element);

    // `capacity` registrations; the items come from `allocator`.
    QePhysicsMaterialList(QePhysicsMaterialTable* table, QeIAllocPool* allocator, int32_t capacity);
    ~QePhysicsMaterialList();
    QePhysicsMaterialList(const QePhysicsMaterialList&) = delete;
    QePhysicsMaterialList& operator=(const QePhysicsMaterialList&) = delete;

    void reset(); // frees the items, forgets the table, opens the list again

    // The item's index; −1 when closed, full, onCreate is null or the entry would pass
    // QE_PHYSICS_MATERIAL_MAX_ENTRY. Blocks start 16-byte aligned at getOffset(index).
    int32_t registerUserBlock(uint32_t size, BlockCallback onCreate, BlockCallback onReload);
    uint32_t getOffset(int32_t index) const;
    uint32_t getEntrySize() const; // what an entry would take now

    // First read: makes the table from the document's "MATERIAL" elements and closes the list.
    // 0 also when nothing was read (closed already, no "MATERIALS" root); a document that did
    // not parse whole is not read and gives its parse result; 12 without memory.
    QEerrno read(const QeXmlDocument& document);
    // Re-reads the entries the document names; the table never grows. Nothing for a document
    // that did not parse whole.
    void reload(const QeXmlDocument& document);
    // Every entry of the code gets the callback; 12 (recorded) when the table's callback slots
    // are all used by other functions. Nothing before the table is made.
    QEerrno setContactCallback(QePhysicsMaterialCode code, QePhysicsMaterialContactCallback callback);

    bool isClosed() const { return closed != 0; }
    int32_t getCount() const { return count; }

private:
    struct Item {
        uint32_t offset;
        BlockCallback onCreate;
        BlockCallback onReload;
    };

    int32_t capacity;
    int32_t count;
    uint32_t runningTotal; // bytes of the blocks registered so far
    Item* items;
    uint8_t closed;
    QeIAllocPool* allocator;
    QePhysicsMaterialTable* table;
};

// The packed code of a text of exactly four characters; 0 otherwise (null too).
QePhysicsMaterialCode qePhysicsReadMaterialCode(const char* text);
// The first four characters (fewer when shorter) and a terminating zero into out, cut to
// outSize; false for a null text.
bool qePhysicsMaterialCodeFromName(const char* text, char* out, uint32_t outSize);
// Reads one "MATERIAL" element into the material (defaults first); the code stays 0 unless the
// element's "name" has exactly four characters.
void qePhysicsReadMaterialElement(QePhysicsMaterial* material, const QeIXmlTreeNode& element);

} // namespace qevo
