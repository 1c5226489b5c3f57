// Base of every engine and game module. The module system calls the life-cycle operations in
// a fixed order, each on the thread that created the module; update operations run on the
// thread of the module's schedule. Every operation but the destructor and getTypeInfo returns
// a QEerrno; the defaults do nothing and return 0.
#pragma once

#include "base/core/QeErrno.h"

namespace qevo {

class QeModuleSystem;
class QeObjectTypeInfo;
struct QeFrameTiming;

class QeModule {
public:
    QeModule() {}
    virtual ~QeModule() {}
    QeModule(const QeModule&) = delete;
    QeModule& operator=(const QeModule&) = delete;

    // "Module" / "QeModule".
    static const QeObjectTypeInfo typeInfo;
    virtual const QeObjectTypeInfo* getTypeInfo() const;

    virtual QEerrno postCreate() { return QE_OK; }                   // once every module exists
    virtual QEerrno resolveDependencies(QeModuleSystem&) { return QE_OK; }
    virtual QEerrno initialise() { return QE_OK; }
    virtual QEerrno onContextEntered() { return QE_OK; }
    virtual QEerrno onContextLeft() { return QE_OK; }
    virtual QEerrno update(const QeFrameTiming&) { return QE_OK; }    // every sub-step but the last
    virtual QEerrno schedulerEntry(const QeFrameTiming& timing) { return update(timing); } // the last
    virtual QEerrno synchronise() { return QE_OK; }  // main thread, update thread idle
    virtual QEerrno shutdown() { return QE_OK; }
};

} // namespace qevo
