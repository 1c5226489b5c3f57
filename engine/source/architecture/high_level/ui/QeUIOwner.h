// The UI module's owner interface: what every node and the UI system reach through the
// process-wide owner pointer (QeUIContext). The module implements it; tests give their own.
#pragma once

namespace qevo {

class QeIAllocPool;
class QeUISystem;

class QeUIOwner {
public:
    virtual ~QeUIOwner();
    // "IXO_UI": the system, nodes' arrays, registries, jobs and the pools' block arrays.
    virtual QeIAllocPool& getAllocator() = 0;
    // "IXO_UI_STRING": the UI strings' blocks.
    virtual QeIAllocPool& getStringPool() = 0;
    virtual QeUISystem* getSystem() = 0;
    // The localised text of a key, or null when the key is absent.
    virtual const char* localise(const char* key);
};

} // namespace qevo
