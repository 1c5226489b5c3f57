// Action ids: one word naming an interned text, so that names the input and flow code compare
// often (actions, controls, flow states) compare as one word. Every copy interned stays in the
// process-wide table until exit, so an id never dangles. Any thread may intern: asset loads on
// the main thread read action maps while the update thread makes ids, so the table is locked,
// and a name already stored is found under a shared lock.
#pragma once
#include "base/core/QeObjectTypeInfo.h"

#include <cstdint>

namespace qevo {

class QeActionNameTable {
public:
    // The table, created on the first call; its memory comes from the system pool.
    static QeActionNameTable& instance();
    // The stored copy of name (not null), made on the first request of that text; null only
    // when the system pool refuses. Any thread.
    const char* intern(const char* name);
    uint32_t size() const;

    // The XOR form of djb2 over signed bytes: h = h * 33 ^ c from 5381.
    static uint32_t hash(const char* name);

    ~QeActionNameTable(); // returns every copy to the system pool

private:
    QeActionNameTable();
    struct Map;
    Map* map;
};

class QeInputActionIdWrapper {
public:
    static const QeObjectTypeInfo typeInfo; // "ActionID", no parent

    QeInputActionIdWrapper() : id(nullptr) {}
    // The id of the interned name; the null id for a null or empty name.
    explicit QeInputActionIdWrapper(const char* name);

    bool operator==(const QeInputActionIdWrapper& other) const { return id == other.id; }
    bool operator!=(const QeInputActionIdWrapper& other) const { return id != other.id; }
    bool isNull() const { return id == nullptr; }
    const char* getText() const { return id; } // null for the null id
    uintptr_t getWord() const { return reinterpret_cast<uintptr_t>(id); }

private:
    const char* id; // the interned copy
};

} // namespace qevo
