// Module contexts: names declared in system/modules.xml, identified by the djb2 hash of the
// name, and the context sets that module masks and the active contexts are made of. "ALWAYS"
// is the set of all contexts. Sets are values on a pool: copies hold their own ids.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

class QeIAllocPool;
template <class T> class QeArray;

class QeModuleContextSet {
public:
    enum Mode : uint32_t { MODE_NONE = 0, MODE_ALL = 1, MODE_LISTED = 2 };

    explicit QeModuleContextSet(QeIAllocPool* pool = nullptr, Mode mode = MODE_NONE);
    QeModuleContextSet(const QeModuleContextSet& other); // same pool, own ids
    QeModuleContextSet& operator=(const QeModuleContextSet& other);
    virtual ~QeModuleContextSet();

    static QeModuleContextSet none(QeIAllocPool* pool) { return QeModuleContextSet(pool, MODE_NONE); }
    static QeModuleContextSet all(QeIAllocPool* pool) { return QeModuleContextSet(pool, MODE_ALL); }
    // The set of one context id.
    static QeModuleContextSet single(QeIAllocPool* pool, uint32_t id);

    Mode getMode() const { return mode; }
    bool isNone() const { return mode == MODE_NONE; }
    uint32_t count() const;             // listed ids (0 for none and all)
    uint32_t idAt(uint32_t index) const;
    bool contains(uint32_t id) const;

    // Adds the listed ids of `other` (all when either is all); ids stay sorted ascending.
    QEerrno unite(const QeModuleContextSet& other);

    static bool meets(const QeModuleContextSet& a, const QeModuleContextSet& b);
    static bool equals(const QeModuleContextSet& a, const QeModuleContextSet& b);
    // *out becomes the union or the intersection of a and b (out may be a or b).
    static QEerrno makeUnion(const QeModuleContextSet& a, const QeModuleContextSet& b, QeModuleContextSet* out);
    static QEerrno makeIntersection(const QeModuleContextSet& a, const QeModuleContextSet& b, QeModuleContextSet* out);

private:
    QEerrno setListed(const uint32_t* ids, uint32_t n); // replaces the ids; mode 2
    void clearIds();

    QeIAllocPool* pool;
    QeArray<uint32_t>* ids; // created on demand from the pool; null until needed
    Mode mode;
};

// The declared contexts, in declaration order.
class QeModuleContextTable {
public:
    explicit QeModuleContextTable(QeIAllocPool* pool);
    ~QeModuleContextTable();
    QeModuleContextTable(const QeModuleContextTable&) = delete;
    QeModuleContextTable& operator=(const QeModuleContextTable&) = delete;

    // 37 for "ALWAYS" or a name already declared; 12 when the copy cannot be allocated.
    QEerrno declare(const char* name);
    // "ALWAYS" gives all, a declared name the set of its id; otherwise 2, *out untouched.
    QEerrno lookup(const char* name, QeModuleContextSet* out) const;
    // Unites each "|"-separated name into *out (not emptied first; empty pieces skipped).
    // Null or empty text makes *out none. The first undeclared name ends the parse with 2.
    QEerrno parseMask(const char* text, QeModuleContextSet* out) const;
    uint32_t count() const;
    const char* nameAt(uint32_t index) const;

    static uint32_t idOf(const char* name); // qeHashDjb2 of the name

private:
    QEerrno lookupPiece(const char* piece, uint32_t length, QeModuleContextSet* out) const;

    struct Entry {
        char* name; // copy in the pool
        uint32_t id;
    };
    QeIAllocPool* pool;
    QeArray<Entry>* names;
};

} // namespace qevo
