// Interfaces of components whose state travels over the network. A component offers one by
// returning its sub-object from queryInterface with the interface's record.
#pragma once
#include "base/core/QeErrno.h"

namespace qevo {

class QeBitStream;
class QeObjectTypeInfo;

// The component's state is written to and read from the network (through writeState and
// serialiseState of the object's root).
class QeINetSynchronisable {
public:
    static const QeObjectTypeInfo typeInfo; // interface record "INetSync", no parent
    virtual ~QeINetSynchronisable();
    // The component's network state; 5 when the stream is short. The defaults carry nothing.
    virtual QEerrno writeState(QeBitStream& stream);
    virtual QEerrno readState(QeBitStream& stream);
    virtual bool isPredicted() const { return false; }
    // Whether the state differs from the last one written; the default always sends.
    virtual bool hasChanged() { return true; }
};

// The component's state is predicted between network updates.
class QeINetPredictable {
public:
    static const QeObjectTypeInfo typeInfo; // interface record "INetPredictable", no parent
    virtual ~QeINetPredictable();
};

} // namespace qevo
