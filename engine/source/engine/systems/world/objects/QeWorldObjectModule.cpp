// The world-object module.
#include "engine/systems/world/objects/QeWorldObjectModule.h"

#include "engine/systems/world/links/QeExistComponent.h"
#include "engine/systems/world/links/QeTagTable.h"

#include "engine/systems/debug/QePropertiesModule.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/attachments/QeAttachmentSystemModule.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

namespace {
// One record for the process: the builder's list has no removal, so it must outlive the module.
QeExistComponentFactory s_existFactory;
} // namespace

// Runs the world's object list between initialise and shutdown, and sends creation and removal
// through it so that listeners hear of them. resolveDependencies has to come first, because
// initialise takes its definitions and registry from the modules found there. createObject lets
// the list work and then tells the listeners; destroyObject tells them first, while the object is
// still whole. A null list marks a module that is not running: lookups then find nothing, and
// making or destroying an object is refused.
const QeObjectTypeInfo QeWorldObjectModule::typeInfo("WorldObjects", "QeWorldObjectModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeWorldObjectModule> s_creator("QeWorldObjectModule");
}

const QeObjectTypeInfo* QeWorldObjectModule::getTypeInfo() const
{
    return &typeInfo;
}

QeWorldObjectModule::~QeWorldObjectModule()
{
    shutdown();
}

// The attachment module is left out of the final test: without it, initialise registers the
// world-object factory with a null attachment system.
QEerrno QeWorldObjectModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    builder = static_cast<QeGameObjectBuilderModule*>(
        qeFindModuleOfType(&system, "GameObjectBuilder", QeGameObjectBuilderModule::typeInfo));
    properties =
        static_cast<QePropertiesModule*>(qeFindModuleOfType(&system, "Properties", QePropertiesModule::typeInfo));
    attachments = static_cast<QeAttachmentSystemModule*>(
        qeFindModuleOfType(&system, "AttachSystem", QeAttachmentSystemModule::typeInfo));
    return application != nullptr && builder != nullptr && properties != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeWorldObjectModule::initialise()
{
    // A pool handed over through setPool beforehand is kept; the application is asked only when
    // there is none.
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_WORLD_OBJECTS");
    QeGameObjectDefinitions* definitions = builder != nullptr ? builder->getDefinitions() : nullptr;
    QePropertyRegistry* registry = properties != nullptr ? properties->getRegistry() : nullptr;
    if (pool == nullptr || definitions == nullptr || registry == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (list != nullptr)
        return QE_EALREADY;
    list = qeNewFromPool<QeWorldObjectList>(pool, *pool, *definitions, *registry);
    listeners = qeNewFromPool<QeArray<QeWorldObjectListener*>>(pool, *pool);
    // Either allocation may be the one that failed, so both are released and nulled. The null list
    // lets initialise be tried again.
    if (list == nullptr || listeners == nullptr) {
        qeDeleteFromPoolAndNull(pool, list);
        qeDeleteFromPoolAndNull(pool, listeners);
        return qeSetErrno(QE_ENOMEM);
    }
    eventLinks = qeNewFromPool<QeEventLinkTable>(pool, *pool);
    tags = qeNewFromPool<QeTagTable>(pool, *pool);
    // The list stays in place here, so shutdown gets past its null test and frees whichever table
    // was made.
    if (eventLinks == nullptr || tags == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The factory receives its tables before the definitions learn of it, so a component it builds
    // finds them set.
    s_existFactory.setTables(eventLinks, tags);
    definitions->factories.add(s_existFactory, *pool);
    return definitions->factories.registerWorldObjectFactory(*pool, attachments != nullptr ? attachments->getSystem() : nullptr);
}

// May be called repeatedly, and the destructor calls it as well: once the list is null there is
// nothing left to do.
QEerrno QeWorldObjectModule::shutdown()
{
    if (list == nullptr)
        return QE_OK;
    // Objects go while the links and tags their Exist components share are still there. The list
    // is called directly, so destroyObject's persist test and listener calls do not apply.
    QEerrno err = list->removeAll();
    qeDeleteFromPool(pool, list);
    list = nullptr;
    qeDeleteFromPoolAndNull(pool, listeners);
    // The factory record outlives the module, so it must let go of the tables before they are
    // freed.
    s_existFactory.setTables(nullptr, nullptr);
    qeDeleteFromPoolAndNull(pool, eventLinks);
    qeDeleteFromPoolAndNull(pool, tags);
    return err;
}

QeWorldObjectRecord* QeWorldObjectModule::findObjectById(const uint8_t id[16]) const
{
    return list != nullptr ? list->findById(id) : nullptr;
}

// The result points at the record's own id; copy it if it has to outlast the object.
const uint8_t* QeWorldObjectModule::findObjectByName(const char* name) const
{
    QeWorldObjectRecord* record = list != nullptr && name != nullptr ? list->findByName(name) : nullptr;
    return record != nullptr ? record->objectId : nullptr;
}

QEerrno QeWorldObjectModule::collectObjects(QeArray<QeWorldObjectRecord*>& out) const
{
    return list != nullptr ? list->appendActive(out) : QE_OK;
}

QEerrno QeWorldObjectModule::createObject(QeGameObjectInstance& description, QeWorldObjectRecord** out, uint32_t mode)
{
    if (out != nullptr)
        *out = nullptr;
    if (list == nullptr)
        return qeSetErrno(QE_EFAULT);
    QeWorldObjectRecord* record = nullptr;
    // Only a persist description may be answered with an object that is already active. Listeners
    // are not told, since nothing was made.
    if ((description.flags & QE_GAME_OBJECT_PERSIST) != 0 && (record = list->findById(description.uniqueId)) != nullptr) {
        if (out != nullptr)
            *out = record;
        return QE_OK;
    }
    bool restored = false;
    QEerrno err;
    if ((record = list->findArchivedById(description.uniqueId)) != nullptr) {
        err = list->restoreObject(*record, description, mode);
        // A half-restored record is not kept. It is destroyed before any listener has heard of it,
        // and `out` stays null.
        if (err != QE_OK) {
            list->destroyObject(record);
            return err;
        }
        restored = true;
    } else {
        err = list->createObject(description.uniqueId, description, &record, mode);
        // A made object whose name another active object holds in the property registry (17)
        // exists all the same: spawned names may repeat, ids never do.
        if (record == nullptr)
            return err;
    }
    for (uint32_t i = 0; i < listeners->size(); ++i)
        (*listeners)[i]->onCreated(*record, restored);
    if (out != nullptr)
        *out = record;
    return QE_OK;
}

QEerrno QeWorldObjectModule::destroyObject(QeWorldObjectRecord* entry)
{
    if (entry == nullptr || list == nullptr)
        return qeSetErrno(QE_EINVAL);
    if ((entry->flags & QE_WORLD_OBJECT_PERSIST) != 0)
        return QE_OK;
    // Taken before the listeners run, so what they are told and what is done below agree even if
    // one changes the flags.
    const bool archive = (entry->flags & QE_WORLD_OBJECT_ARCHIVE) != 0;
    QEerrno first = QE_OK;
    // A listener's error does not stop the others or the removal. If the second listener returns 5
    // and the list then returns 12, the caller gets 5.
    for (uint32_t i = 0; i < listeners->size(); ++i) {
        const QEerrno err = (*listeners)[i]->onRemoved(*entry, archive);
        if (first == QE_OK)
            first = err;
    }
    // Releasing the world-object component detaches it, and what hangs from it, from the
    // attachment system; archived objects release theirs too.
    QEerrno err;
    if (archive && !entry->isArchived())
        err = list->archiveObject(*entry);
    else if (archive)
        err = QE_OK; // archived already: its bytes are what is kept
    else
        err = list->destroyObject(entry);
    return first != QE_OK ? first : err;
}

QEerrno QeWorldObjectModule::addListener(QeWorldObjectListener* listener)
{
    if (listeners == nullptr || listener == nullptr)
        return qeSetErrno(QE_EFAULT);
    // A listener listed twice would be told twice of each object.
    if (listeners->find(listener) >= 0)
        return qeSetErrno(QE_EEXIST);
    return listeners->pushBack(listener) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno QeWorldObjectModule::removeListener(QeWorldObjectListener* listener)
{
    return listeners != nullptr ? listeners->removeValue(listener) : qeSetErrno(QE_ENOENT);
}

// Defined out of line so that the interface's virtual table has one home.
QeWorldObjectListener::~QeWorldObjectListener() = default;

} // namespace qevo
