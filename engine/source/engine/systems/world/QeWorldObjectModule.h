// The world-object module ("WorldObjects"): keeps the world's objects in a QeWorldObjectList made
// from the pool "IXO_WORLD_OBJECTS" of the "UPDATE" context, builds them with the builder module's
// definitions and registers active ones with the properties module's registry. Update thread.
#pragma once
#include "engine/systems/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeAttachmentSystemModule;
class QeGameObjectBuilderModule;
class QeIAllocPool;
class QePropertiesModule;
class QeWorldObjectList;
class QeWorldObjectRecord;

class QeWorldObjectModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "WorldObjects", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeWorldObjectModule() override;

    void setPool(QeIAllocPool* newPool) { pool = newPool; }

    // Finds "Application", "GameObjectBuilder" and "Properties" (22 when one is missing) and, when
    // present, "AttachmentSystem".
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Registers the world-object factory and makes the list. 14 without the pool, the builder's
    // definitions or the registry; 12 when the list cannot be made; 37 when already done.
    QEerrno initialise() override;
    QEerrno shutdown() override; // every object is destroyed

    QeWorldObjectList* getList() const { return list; }
    // The active object with that id; null when none.
    QeWorldObjectRecord* findObjectById(const uint8_t id[16]) const;

private:
    QeApplicationServices* application = nullptr;
    QeGameObjectBuilderModule* builder = nullptr;
    QePropertiesModule* properties = nullptr;
    QeAttachmentSystemModule* attachments = nullptr;
    QeIAllocPool* pool = nullptr;
    QeWorldObjectList* list = nullptr; // from pool
};

} // namespace qevo
