// The process-wide directory of named objects. Every operation runs under one lock; the
// directory itself exists from the first use to process exit, its table between initialise
// and shutdown.
#pragma once
#include <cstdint>

#include "tasks/messaging/QeNamedObject.h"

namespace qevo {

class QeIAllocPool;

class QeInterThreadDirectory {
public:
    // The table and its bookkeeping come from genericPool, interned names from storagePool.
    // Must run before the first named object is constructed or looked up.
    static void initialise(QeIAllocPool* genericPool, QeIAllocPool* storagePool);
    static void shutdown(); // after the last named object is gone
    static bool isInitialised();

    // Interns the name and enters (id, object) unless the id is there already; the id (0 for
    // a null name or without a table).
    static uintptr_t registerObject(const char* name, QeNamedObject* object);
    static void unregisterObject(QeNamedObject* object);
    static QeNamedObject* lookupName(const char* name); // null when absent
    static QeNamedObject* lookupId(uintptr_t id);       // null when absent
    // Counted forms: an empty reference when absent.
    static QeRef lookup(const char* name);
    static QeRef lookupIdRef(uintptr_t id);
};

} // namespace qevo
