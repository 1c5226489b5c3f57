// The UI module's owner interface: what every node and the UI system reach through the
// process-wide owner pointer (QeUIContext). The module implements it; tests give their own.
#pragma once

namespace qevo {

class QeIAllocPool;
class QeUIInputContext;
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
    // The players' action maps the scenes read (by default the input module's, qeUIGetInputContext);
    // null: scenes read no input.
    virtual QeUIInputContext* getInputContext();
    // While the debug console is shown the scenes offer no input to their screens.
    virtual bool isDebugConsoleOpen() { return false; }
};

} // namespace qevo
