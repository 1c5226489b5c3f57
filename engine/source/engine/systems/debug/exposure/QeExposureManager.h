// The exposure manager: lets a development tool inspect and tweak values of live objects over
// the tool link, on the handler "ExposureMsgs". An object registers an instance under a class
// name and adds items (QeExposedItem.h). While a tool is connected the manager announces every
// instance, sends the items of the instances the tool enables, sends an item again whenever its
// variable changes and writes the tool's changes into the variables. One process-wide object; all
// operations take its (recursive) lock. Without a pool it is inactive and every operation does
// nothing; without a link it keeps instances but sends nothing.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"
#include "engine/systems/debug/exposure/QeExposedItem.h"

namespace qevo {

class QeIAllocPool;
class DnetCore;
class DnetMessageHandler;

class QeExposedInstance {
public:
    static constexpr uint32_t kNameBytes = 64;

    uint32_t getId() const { return id; }
    const void* getOwner() const { return owner; }
    const char* getClassName() const { return className; }
    const char* getInstanceName() const { return instanceName; }
    void setInstanceName(const char* name); // copied, cut to 63 characters
    uint32_t getItemCount() const { return itemCount; }
    QeExposedItemBase* getItem(uint32_t index) const { return index < itemCount ? items[index] : nullptr; }
    QeExposedItemBase* findItem(uint32_t itemId) const; // the first with that id
    bool isEnabledByTool() const { return enabledByTool; }
    bool isRegistered() const { return registered; }

private:
    friend class QeExposureManager;
    QEerrno addItem(QeIAllocPool& pool, QeExposedItemBase* item); // 12 when the list cannot grow

    QeExposedItemBase** items = nullptr; // from the manager's pool; grows
    uint32_t itemCapacity = 0;
    uint32_t itemCount = 0;
    const void* owner = nullptr;
    uint32_t id = 0;
    char instanceName[kNameBytes] = "Instance";
    char className[kNameBytes] = "";
    bool enabledByTool = false;
    bool registered = false;
};

class QeExposureManager {
public:
    static constexpr uint32_t kMessageBufferBytes = 4096;
    static constexpr uint32_t kMaxInstances = 1024;

    static QeExposureManager& instance(); // made on first use

    // Active with a pool; with a link, the handler "ExposureMsgs" (maxMsgTypes types, the two queue
    // sizes) goes on it. 12 when the buffers, map or handler cannot be made.
    QEerrno initialise(QeIAllocPool* pool, DnetCore* link, uint32_t maxMsgTypes, uint32_t sendBufferSize,
                       uint32_t recvBufferSize);
    // Once per frame (main loop): notices the tool come and go, answers its requests and sends
    // changed items of enabled instances.
    void update();
    // Forgets every instance (their owners unregister them), removes the handler, frees buffers.
    QEerrno shutdown();

    // One instance per owner: registering it again replaces the class name and keeps its id.
    // Inactive, *outId is a fresh id that names no instance. 12 when the map is full.
    QEerrno registerInstance(uint32_t* outId, const void* owner, const char* className);
    QeExposedInstance* findInstance(uint32_t instanceId);
    QeExposedInstance* findInstanceOf(const void* owner);
    void unregisterInstance(const void* owner); // frees its items; the tool is told

    // Adds an item over the caller's variable (which must outlive the instance) to the instance
    // `instanceId`; 2 when no instance has the id (the item is not kept), 12 when out of memory.
    QEerrno exposeBool(uint32_t instanceId, bool* variable, const char* name, const char* description,
                       const char* paramString, QeExposedItemType displayType, QeExposureUIElement uiElement);
    QEerrno exposeFloat(uint32_t instanceId, float* variable, const char* name, const char* description,
                        const char* paramString, QeExposedItemType displayType, QeExposureUIElement uiElement);
    QEerrno exposeInt(uint32_t instanceId, int* variable, const char* name, const char* description,
                      const char* paramString, QeExposedItemType displayType, QeExposureUIElement uiElement);
    QEerrno addGroup(uint32_t instanceId, const char* name, bool begin);
    // Takes an item made from getPool() (freed there when refused or when its instance goes).
    QEerrno addItem(uint32_t instanceId, QeExposedItemBase* item);

    bool isInitialised() const { return pool != nullptr; }
    QeIAllocPool* getPool() const { return pool; }
    DnetCore* getToolLink() const { return toolLink; }
    DnetMessageHandler* getHandler() const { return handler; }
    uint32_t getMaxMsgTypes() const { return maxMsgTypes; }
    uint32_t getSendBufferSize() const { return sendBufferSize; }
    uint32_t getRecvBufferSize() const { return recvBufferSize; }
    uint32_t getUpdateCount() const { return updateCount; }
    uint32_t getInstanceCount() const { return instanceCount; }

private:
    QeExposureManager();
    QeExposureManager(const QeExposureManager&) = delete;
    QeExposureManager& operator=(const QeExposureManager&) = delete;

    template <class T>
    QEerrno exposeVariable(uint32_t instanceId, T* variable, const char* name, const char* description,
                           const char* paramString, QeExposedItemType displayType, QeExposureUIElement uiElement);
    void destroyInstance(QeExposedInstance* instance);
    void processRequests();
    void handleItemChanged(const uint8_t* payload, uint32_t length, const char* correlation);
    void handleInstanceEnable(const uint8_t* payload, uint32_t length, const char* correlation);
    void printDebugDump();
    void sendInstanceCreate(const QeExposedInstance& instance);
    void sendInstanceDestroy(uint32_t instanceId);
    void sendItem(const QeExposedInstance& instance, QeExposedItemBase& item);
    void sendStatus(const char* replyType, const char* correlation, bool okay, bool enableReply);
    void sendPacked(const char* type, const char* correlation, uint32_t size);

    QeIAllocPool* pool;
    DnetCore* toolLink;
    uint8_t* receiveBuffer; // from pool, kMessageBufferBytes
    uint8_t* sendBuffer;    // from pool, kMessageBufferBytes
    bool connected;
    DnetMessageHandler* handler; // from pool; null without a link
    QeCriticalSection lock;
    QeExposedInstance** instances; // from pool, kMaxInstances
    uint32_t instanceCount;
    uint32_t maxMsgTypes;
    uint32_t sendBufferSize;
    uint32_t recvBufferSize;
    uint32_t updateCount;
};

} // namespace qevo
