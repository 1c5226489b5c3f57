// The exposure manager: lets a development tool inspect and tweak values of live objects over
// the tool link. One process-wide object, set up by the engine application, updated once per
// frame from the main loop and shut down at clean-up. Instances and items come with the link
// protocol; without a link nothing is exposed.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

class QeIAllocPool;
class DnetCore;

// One exposed value of an instance, as the tool shows it.
struct QeExposureItem {
    char name[32];
    char description[64];
    char hint[64];   // e.g. "MIN=1.000000f,MAX=50.000000f,STEP=0.500000f"
    float* value;    // the owner's field; valid while the instance is registered
    uint8_t* flag;   // a boolean item's byte instead of value
    uint32_t kind;   // item kind (0: boolean, 1: float)
    uint32_t element; // editing element
};

// An object whose values the tool may inspect, found by the key its owner registered it with.
struct QeExposureInstance {
    static const uint32_t kMaxItems = 48;
    const void* key;
    char className[64];
    char label[64]; // the object's instance name
    QeExposureItem items[kMaxItems];
    uint32_t itemCount;
};

class QeExposureManager {
public:
    static QeExposureManager& instance(); // made on first use

    QEerrno initialise(QeIAllocPool* pool, DnetCore* link, uint32_t maxMsgTypes, uint32_t sendBufferSize,
                       uint32_t recvBufferSize);
    void update();
    QEerrno shutdown();

    bool isInitialised() const { return initialised; }
    DnetCore* getToolLink() const { return toolLink; }
    uint32_t getMaxMsgTypes() const { return maxMsgTypes; }
    uint32_t getSendBufferSize() const { return sendBufferSize; }
    uint32_t getRecvBufferSize() const { return recvBufferSize; }
    uint32_t getUpdateCount() const { return updateCount; }

    // Instances and their items exist only while exposure is on (initialised): otherwise each of
    // these does nothing and returns 0 (findInstance null). 17 when the key is registered already,
    // 12 when the table or the pool is full.
    // The label is the display name the tool shows (none when null).
    QEerrno registerInstance(const void* key, const char* className, const char* label = nullptr);
    QEerrno unregisterInstance(const void* key); // 0 also when the key is not registered
    QeExposureInstance* findInstance(const void* key) const;
    // Appends a float item (texts cut to their fields); 22 for a null instance or value, 12 when full.
    QEerrno exposeFloat(QeExposureInstance* instance, const char* name, const char* description, const char* hint,
                        float* value, uint32_t kind, uint32_t element);
    // Appends a boolean item over a byte (0 off, anything else on); codes as exposeFloat.
    QEerrno exposeBool(QeExposureInstance* instance, const char* name, const char* description, uint8_t* value);
    uint32_t getInstanceCount() const { return instanceCount; }

private:
    QeExposureManager();
    QeExposureManager(const QeExposureManager&) = delete;
    QeExposureManager& operator=(const QeExposureManager&) = delete;

    QeIAllocPool* pool;
    DnetCore* toolLink;
    uint32_t maxMsgTypes;
    uint32_t sendBufferSize;
    uint32_t recvBufferSize;
    uint32_t updateCount;
    bool initialised;
    static const uint32_t kMaxInstances = 256;
    QeExposureInstance* instances[kMaxInstances]; // from pool
    uint32_t instanceCount;
};

} // namespace qevo
