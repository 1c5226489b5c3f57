// The storage and asset set-up that the "Application" module owns: the storage pools, the
// storage manager with its device (the archive volume or the loose data folders) and the file
// stream. Created by the module's initialise, updated once per frame by its update, shut down
// by its shutdown. So far it only keeps its pool: mounting comes with the storage set-up.
#pragma once
#include "base/core/QeErrno.h"

namespace qevo {

class QeApplicationModule;
class QeIAllocPool;

class QeStorageSetup {
public:
    // `pool` holds the object itself and must outlive it.
    explicit QeStorageSetup(QeIAllocPool* pool);
    ~QeStorageSetup();
    QeStorageSetup(const QeStorageSetup&) = delete;
    QeStorageSetup& operator=(const QeStorageSetup&) = delete;

    // Takes the storage pools from the module's heap contexts and mounts the data: 0 or a code.
    QEerrno initialise(QeApplicationModule& module);
    QEerrno update(); // once per frame, main thread
    QEerrno shutdown();

    bool isInitialised() const { return initialised; }
    QeIAllocPool* getPool() const { return pool; }

private:
    QeIAllocPool* pool;
    bool initialised;
};

} // namespace qevo
