// The world-object module ("WorldObjects"): keeps the world's objects in a QeWorldObjectList made
// from the pool "IXO_WORLD_OBJECTS" of the "UPDATE" context, builds them with the builder module's
// definitions and registers active ones with the properties module's registry. Objects are made
// and removed through createObject and destroyObject, which honour the persist and archive flags
// and tell the registered listeners. Update thread.
#pragma once
#include "base/core/containers/QeArray.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeAttachmentSystemModule;
class QeGameObjectInstance;
class QeGameObjectBuilderModule;
class QeIAllocPool;
class QePropertiesModule;
class QeWorldObjectList;
class QeWorldObjectRecord;
class QeTagTable;
struct QeEventLinkTable;

// Told of every object made or restored and of every object about to be destroyed or archived.
class QeWorldObjectListener {
public:
    virtual ~QeWorldObjectListener();
    virtual void onCreated(QeWorldObjectRecord& entry, bool restored) = 0;
    virtual QEerrno onRemoved(QeWorldObjectRecord& entry, bool archived) = 0;
};

class QeWorldObjectModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "WorldObjects", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeWorldObjectModule() override;

    void setPool(QeIAllocPool* newPool) { pool = newPool; }

    // Finds "Application", "GameObjectBuilder" and "Properties" (22 when one is missing) and, when
    // present, "AttachSystem".
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Registers the world-object factory and makes the list. 14 without the pool, the builder's
    // definitions or the registry; 12 when the list cannot be made; 37 when already done.
    QEerrno initialise() override;
    QEerrno shutdown() override; // every object is destroyed

    QeWorldObjectList* getList() const { return list; }
    // The event links and tags every "Exist" component shares; null outside initialise..shutdown.
    QeEventLinkTable* getEventLinks() const { return eventLinks; }
    QeTagTable* getTags() const { return tags; }
    // The active object with that id; null when none.
    QeWorldObjectRecord* findObjectById(const uint8_t id[16]) const;
    // The id of the first active object whose instance name equals `name` in any letter case
    // (for findObjectById); null when none.
    const uint8_t* findObjectByName(const char* name) const;
    // Appends every active object; 12 when `out` is full.
    QEerrno collectObjects(QeArray<QeWorldObjectRecord*>& out) const;

    // A persist description whose id an active object has gives that object (0). An archived
    // object of that id is restored from `description` (an error destroys it again). Otherwise
    // the object is built and filed by `mode` (QeWorldObjectMode). Listeners hear of success.
    // The description must live as long as the object. 14 before initialise.
    QEerrno createObject(QeGameObjectInstance& description, QeWorldObjectRecord** out, uint32_t mode);
    // A persist object stays (0). Otherwise the listeners are told, then an archive object is
    // archived and any other destroyed (its attachments go with its world-object component). The
    // first error met, listeners' included.
    QEerrno destroyObject(QeWorldObjectRecord* entry);
    // 12 when the array is full; 17 when listed already.
    QEerrno addListener(QeWorldObjectListener* listener);
    QEerrno removeListener(QeWorldObjectListener* listener); // 2 when not listed

private:
    QeApplicationServices* application = nullptr;
    QeGameObjectBuilderModule* builder = nullptr;
    QePropertiesModule* properties = nullptr;
    QeAttachmentSystemModule* attachments = nullptr;
    QeIAllocPool* pool = nullptr;
    QeWorldObjectList* list = nullptr; // from pool
    QeArray<QeWorldObjectListener*>* listeners = nullptr; // from pool, in registration order
    QeEventLinkTable* eventLinks = nullptr; // from pool
    QeTagTable* tags = nullptr;             // from pool
};

} // namespace qevo
