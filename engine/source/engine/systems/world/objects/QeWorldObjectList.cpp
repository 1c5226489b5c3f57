// World-object records, the three lists and the archive.
#include "engine/systems/world/objects/QeWorldObjectList.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/debug/QeLiveEditLink.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"

#include <cstring>

namespace qevo {

namespace {

// Each tag is written twice, once to open its section and once to close it, so a reader that has
// drifted out of step meets the wrong word at the section's end.
const uint32_t kTagObject = qeChunkTag("wobj");
const uint32_t kTagObjects = qeChunkTag("wobs");
const uint32_t kTagArchived = qeChunkTag("arch");
const uint32_t kTagInstances = qeChunkTag("woin");

// Serves writing and reading alike, since the visitor decides the direction. The tag is passed by
// value, so the visitor gets the address of a local copy and not of the shared constants.
QEerrno chunk(QeLengthValueSerialiser& visitor, uint32_t tag)
{
    return visitor.checkedWord(&tag);
}

// Linear scan over the 16-byte ids. The first match in list order wins, and null means no record
// in this list has the id.
QeWorldObjectRecord* findIn(const QeWorldObjectRecordArray& list, const uint8_t id[16])
{
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i]->hasId(id))
            return list[i];
    return nullptr;
}

// A record that is not in the list gives QE_ENOENT and leaves the list unchanged. destroyObject
// passes that code on to its caller.
QEerrno removeFrom(QeWorldObjectRecordArray& list, QeWorldObjectRecord* record)
{
    int64_t index = list.find(record);
    if (index < 0)
        return qeSetErrno(QE_ENOENT);
    return list.eraseAt(static_cast<uint32_t>(index));
}

// Room for one more record, so that a move between lists never fails half-way.
QEerrno makeRoom(QeWorldObjectRecordArray& list)
{
    return list.size() < list.getCapacity() ? QE_OK : list.reserveMore(1);
}

} // namespace

// --- Record -------------------------------------------------------------------------------------

QeWorldObjectRecord::QeWorldObjectRecord(const uint8_t id[16], QeGameObjectInstance* instance, QeGameComponent* root)
    : flags(0), instance(instance), root(root), stateBlock(nullptr), stateLength(0), registered(false)
{
    // The size comes from the member array, so 16 bytes are copied; `id` is a pointer here despite
    // its [16], and its sizeof would be the pointer's.
    memcpy(objectId, id, sizeof(objectId));
}

// Releases neither the component tree nor the state block. The list must call releaseRoot and
// freeRecord, which know the factories and the pool.
QeWorldObjectRecord::~QeWorldObjectRecord() {}

namespace {

// Walks the components' live-edit exposure with paths kept as their djb2 hashes
// ("group.Type.field", each component under its type's short name) and binds only the one
// field whose path was asked for. Runs under the registry's lock, which the bind takes again.
class QePropertyOnDemandLink final : public QeLiveEditLink {
public:
    // Only the root's group hash is kept. The walk carries the path hash along in its
    // QeLiveEditPath, and `wanted` is the full path hash being looked for.
    QePropertyOnDemandLink(QePropertyRegistry& registry, const QePropertyId& root, uint32_t wanted)
        : registry(registry), groupHash(root.groupHash), wanted(wanted)
    {
    }

    // A path here is a single hash in the first word with the second word 0; childPath and
    // registerProperty read back only words[0].
    static QeLiveEditPath pathOf(uint32_t pathHash) { return QeLiveEditPath{{pathHash, 0}}; }

    QeLiveEditPath childPath(const QeLiveEditPath& path, const QeObjectTypeInfo* type) override
    {
        // Extends the parent's hash by the component type's short name, so no path text is built
        // or stored during the walk. A null type extends it by an empty name.
        QePropertyId child;
        registry.makeChildId(&child, QePropertyId{groupHash, path.words[0]}, type != nullptr ? type->getShortName() : "");
        return pathOf(child.pathHash);
    }

    QEerrno registerProperty(const QeLiveEditPath& path, const char* name, void* address, uint32_t size,
                             const char* group) override
    {
        const QePropertyId parent{groupHash, path.words[0]};
        QePropertyId child;
        registry.makeChildId(&child, parent, name);
        // Returning QE_OK for a field that does not match keeps the walk going to the next one.
        // Once a field is bound, later ones are passed over even if their hash is equal.
        if (bound || child.pathHash != wanted)
            return QE_OK;
        // A group that is no deferred block of this registry writes at once.
        QEerrno err = registry.bind(parent, name, address, size, group);
        if (err == QE_ENOENT)
            err = registry.bind(parent, name, address, size, nullptr);
        // Set only on success, so after a failed bind a later field with the same hash would still
        // be tried.
        bound = err == QE_OK;
        return err;
    }

    // Change callbacks are accepted and dropped, because this walk is after one field's address;
    // an error here could end the walk before it reached that field.
    QEerrno registerChangeCallback(const QeLiveEditPath&, const char*, ChangeCallback, void*, const char*) override
    {
        return QE_OK;
    }

private:
    QePropertyRegistry& registry;
    uint32_t groupHash;
    uint32_t wanted;
    bool bound = false;
};

} // namespace

// Starts the walk at the group's own path hash, so component and field names are hashed on from
// the object's path. QE_OK does not mean that something was bound: an archived record, which has
// no root, and a path that matches nothing return it too.
QEerrno QeWorldObjectRecord::registerProperty(QePropertyRegistry& registry, const QePropertyId& group, uint32_t pathHash)
{
    if (root == nullptr)
        return QE_OK;
    QePropertyOnDemandLink link(registry, group, pathHash);
    QeLiveEditPath path = QePropertyOnDemandLink::pathOf(group.pathHash);
    return exposeProperties(link, path, 0);
}

QEerrno QeWorldObjectRecord::exposeProperties(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument)
{
    return root != nullptr ? root->exposeToLiveEdit(link, path, argument) : QE_OK;
}

// Depends on `instance`, so the property group must be unregistered while the instance is still
// set. archiveObject therefore deactivates first and clears the pointer later.
const char* QeWorldObjectRecord::getName() const
{
    return instance != nullptr ? instance->name.c_str() : "";
}

bool QeWorldObjectRecord::hasId(const uint8_t id[16]) const
{
    return memcmp(objectId, id, sizeof(objectId)) == 0;
}

// Gives the object's id to a root that is a component hierarchy; a root of another type is left as
// it is. Must run again whenever a new root is put into the record, as restoreObject does.
void QeWorldObjectRecord::attachRoot()
{
    if (QeGameComponentHierarchy* hierarchy = qeSafeCast<QeGameComponentHierarchy>(root))
        hierarchy->objectId = objectId;
}

QEerrno QeWorldObjectRecord::registerGroup(QePropertyRegistry& registry)
{
    QEerrno err = registry.registerGroup(this, getName());
    registered = err == QE_OK;
    return err;
}

// The flag is cleared before the registry is called, so a failed removal is reported once and a
// second call returns QE_OK without touching the registry.
QEerrno QeWorldObjectRecord::unregisterGroup(QePropertyRegistry& registry)
{
    if (!registered)
        return QE_OK;
    registered = false;
    return registry.unregisterGroup(getName());
}

// Carries on through errors and returns the last one, so the group is removed and the active bit
// cleared even when onDeactivate fails. The record stays in the `active` array; taking it out is
// the caller's job, and removeAll relies on that while it loops over the array.
QEerrno QeWorldObjectRecord::deactivate(QePropertyRegistry& registry)
{
    QEerrno result = QE_OK;
    if (root != nullptr) {
        QEerrno err = root->onDeactivate();
        if (err != QE_OK)
            result = err;
    }
    QEerrno err = unregisterGroup(registry);
    if (err != QE_OK)
        result = err;
    flags &= ~uint32_t(QE_WORLD_OBJECT_ACTIVE);
    return result;
}

// For an archived record the blob is itself a complete record from writeStateBlock, so two sets of
// flags are stored. An active object with flags 0x11 is deactivated to 0x01, which goes into the
// block; archiving then makes the record's own flags 0x05, which are written outside it.
QEerrno QeWorldObjectRecord::writeRecord(QeLengthValueSerialiser& visitor)
{
    QEerrno err = chunk(visitor, kTagObject);
    if (err == QE_OK)
        err = qeSerialiseWord(visitor, &flags);
    if (err == QE_OK) {
        if (isArchived()) {
            QeLengthValueBlob blob{stateBlock, stateLength};
            err = visitor.blob(nullptr, &blob);
        } else if (root != nullptr) {
            err = root->writeState(visitor);
        }
    }
    if (err == QE_OK)
        err = chunk(visitor, kTagObject);
    return err;
}

// The flags are read first because they decide what follows them. A failure after that point can
// leave the record with new flags and part of its components' state, so restoreObject saves the
// flags beforehand.
QEerrno QeWorldObjectRecord::readRecord(QeLengthValueSerialiser& visitor, QeIAllocPool& pool, uint32_t* storedOut)
{
    uint32_t stored = 0;
    QEerrno err = chunk(visitor, kTagObject);
    if (err == QE_OK)
        err = qeSerialiseWord(visitor, &stored);
    if (err != QE_OK)
        return err;
    if (storedOut != nullptr)
        *storedOut = stored;
    // A built object reads its components' state, an archived one a block: the stored form must
    // be the one this record can take, or the bytes would be read as the wrong thing.
    const bool storedArchived = (stored & QE_WORLD_OBJECT_ARCHIVED) != 0;
    if (storedArchived != (root == nullptr)) {
        qeTrace("World object %s: stored state is %s, the record is %s\n", getName(),
                storedArchived ? "archived" : "built", root == nullptr ? "archived" : "built");
        return qeSetErrno(QE_EIO);
    }
    // The active bit stays what the lists say; readObject acts on the stored one.
    flags = (stored & ~uint32_t(QE_WORLD_OBJECT_ACTIVE)) | (flags & QE_WORLD_OBJECT_ACTIVE);
    if (storedArchived) {
        QeLengthValueBlob blob{nullptr, 0};
        err = visitor.blob(&pool, &blob);
        if (err != QE_OK)
            return err;
        // The old block is given back only once the new one has been read, so a failed read leaves
        // the record with the block it had.
        if (stateBlock != nullptr)
            pool.deallocate(stateBlock);
        stateBlock = blob.data;
        stateLength = blob.length;
    } else {
        err = root->serialiseState(visitor);
        if (err != QE_OK)
            return err;
    }
    return chunk(visitor, kTagObject);
}

// --- List ---------------------------------------------------------------------------------------

QeWorldObjectList::QeWorldObjectList(QeIAllocPool& pool, QeGameObjectDefinitions& definitions,
                                     QePropertyRegistry& registry)
    : pool(&pool), definitions(&definitions), registry(&registry), reloading(0), active(pool), inactive(pool),
      archived(pool)
{
}

// The result of removeAll is dropped, as a destructor has no way to return it. The definitions and
// the registry must still exist here, since removeAll uses both.
QeWorldObjectList::~QeWorldObjectList()
{
    removeAll();
}

// Files the record in no list. Until the caller does so, the caller alone holds it and must free
// it on failure.
QeWorldObjectRecord* QeWorldObjectList::newRecord(const uint8_t id[16], QeGameObjectInstance* instance,
                                                  QeGameComponent* root)
{
    QeWorldObjectRecord* record = qeNewFromPool<QeWorldObjectRecord>(pool, id, instance, root);
    if (record == nullptr)
        qeSetErrno(QE_ENOMEM);
    return record;
}

// Call releaseRoot before this for a record that has components: the root pointer is lost with the
// record.
void QeWorldObjectList::freeRecord(QeWorldObjectRecord* record)
{
    if (record->stateBlock != nullptr)
        pool->deallocate(record->stateBlock);
    qeDeleteFromPool(pool, record);
}

QEerrno QeWorldObjectList::releaseRoot(QeWorldObjectRecord& record)
{
    if (record.root == nullptr)
        return QE_OK;
    // The root is forgotten even when its release fails, so no later path can release the same
    // components twice. Whatever code the factories gave, the caller sees QE_EFAULT.
    QEerrno err = definitions->factories.releaseComponent(*record.root);
    record.root = nullptr;
    return err != QE_OK ? qeSetErrno(QE_EFAULT) : QE_OK;
}

// Registers, runs onActivate and files the record as active; the caller made room in `active`.
// *activation is onActivate's own result.
QEerrno QeWorldObjectList::activate(QeWorldObjectRecord& record, QEerrno* activation)
{
    // A failed registration, such as a name already taken, does not stop the activation: the
    // object becomes active without a property group. Callers tell the two failures apart by
    // *activation, since the returned code may come from either.
    QEerrno result = record.registerGroup(*registry);
    *activation = record.root != nullptr ? record.root->onActivate() : QE_OK;
    if (*activation != QE_OK)
        result = *activation;
    // The bit is set and the record filed only after onActivate returns, so during that call
    // isActive is false and findById does not yet find the object.
    record.flags |= QE_WORLD_OBJECT_ACTIVE;
    active.pushBack(&record);
    return result;
}

QEerrno QeWorldObjectList::createObject(const uint8_t id[16], QeGameObjectInstance& instance,
                                        QeWorldObjectRecord** out, uint32_t mode)
{
    // Cleared first, so every failure return below leaves the caller with null.
    if (out != nullptr)
        *out = nullptr;
    // Applied before the mode is checked, so during a reload any mode value is taken as inactive.
    if (reloading != 0)
        mode = QE_WORLD_OBJECT_MODE_INACTIVE;
    if (mode != QE_WORLD_OBJECT_MODE_ACTIVE && mode != QE_WORLD_OBJECT_MODE_INACTIVE)
        return qeSetErrno(QE_EFAULT);
    QeWorldObjectRecordArray& target = mode == QE_WORLD_OBJECT_MODE_ACTIVE ? active : inactive;
    // Room is made before anything is built, so running out of memory here leaves nothing to undo.
    QEerrno err = makeRoom(target);
    if (err != QE_OK)
        return err;

    QeGameComponent* root = nullptr;
    err = definitions->buildObject(instance, &root);
    if (err != QE_OK)
        return err;
    QeWorldObjectRecord* record = newRecord(id, &instance, root);
    // No record owns the new components yet, so they are released directly through the factories.
    if (record == nullptr) {
        definitions->factories.releaseComponent(*root);
        return QE_ENOMEM;
    }
    // The root is kept whatever its type, so that it is always released with the record.
    record->attachRoot();
    // The instance and the record use separate flag sets, so the bits are carried over one by one.
    if (instance.flags & QE_GAME_OBJECT_PERSIST)
        record->flags |= QE_WORLD_OBJECT_PERSIST;
    if (instance.flags & QE_GAME_OBJECT_ARCHIVE)
        record->flags |= QE_WORLD_OBJECT_ARCHIVE;
    if (instance.flags & QE_GAME_OBJECT_NETWORK)
        record->flags |= QE_WORLD_OBJECT_NETWORK;

    if (mode == QE_WORLD_OBJECT_MODE_INACTIVE) {
        inactive.pushBack(record);
    } else {
        QEerrno activation = QE_OK;
        err = activate(*record, &activation);
        // Only onActivate's own failure undoes the object. The order matters: deactivate needs the
        // root and the instance's name, then the record leaves the list, and the record is freed
        // last. onDeactivate thus also runs on an object whose onActivate failed.
        if (activation != QE_OK) {
            record->deactivate(*registry);
            removeFrom(active, record);
            releaseRoot(*record);
            freeRecord(record);
            return qeSetErrno(activation);
        }
    }
    // A registration error alone still reaches this point: the object exists, *out is set and
    // `err` carries the code.
    if (out != nullptr)
        *out = record;
    return err;
}

// Unlike createObject, a failing onActivate does not undo anything: the record ends up in the
// active list and the caller gets the code.
QEerrno QeWorldObjectList::activateObject(QeWorldObjectRecord& record)
{
    if (inactive.find(&record) < 0)
        return qeSetErrno(QE_ENOENT);
    QEerrno err = makeRoom(active);
    if (err != QE_OK)
        return err;
    removeFrom(inactive, &record);
    QEerrno activation = QE_OK;
    return activate(record, &activation);
}

QEerrno QeWorldObjectList::writeStateBlock(QeWorldObjectRecord& record)
{
    // The state is written to the stack first because its length is not known beforehand; the pool
    // block is then allocated at exactly the written size. A record of 300 bytes, tags and flags
    // included, takes a 300-byte block, and 2048 is the limit.
    uint8_t buffer[kWorkBufferSize];
    QeMemoryStream stream(buffer, sizeof(buffer));
    QeLengthValueWriter writer;
    writer.setStream(&stream);
    QEerrno err = record.writeRecord(writer);
    if (err != QE_OK) {
        qeTrace("World object %s: its state does not fit in %u bytes; not archived\n", record.getName(),
                kWorkBufferSize);
        return err;
    }
    const uint32_t length = stream.tell();
    void* block = pool->allocate(length, 4);
    if (block == nullptr)
        return qeSetErrno(QE_ENOMEM);
    memcpy(block, buffer, length);
    record.stateBlock = block;
    record.stateLength = length;
    return QE_OK;
}

QEerrno QeWorldObjectList::archiveObject(QeWorldObjectRecord& record)
{
    // Remembered now because deactivate clears the bit, and the failure path below must know which
    // list to return the object to.
    const bool wasActive = record.isActive();
    QeWorldObjectRecordArray& from = wasActive ? active : inactive;
    if (record.isArchived() || from.find(&record) < 0)
        return qeSetErrno(QE_ENOENT);
    // Done before the object is touched, so a full archived list leaves it active or inactive as
    // it was.
    QEerrno err = makeRoom(archived);
    if (err != QE_OK)
        return err;

    QEerrno result = QE_OK;
    // Deactivating before the state is written keeps the active bit out of the block. An error
    // from onDeactivate or the registry does not stop the archiving; it is returned at the end.
    if (wasActive) {
        result = record.deactivate(*registry);
    }
    removeFrom(from, &record);
    err = writeStateBlock(record);
    if (err != QE_OK) {
        // Nothing is lost: the object goes back as it was (its list has room: it just left it).
        if (wasActive) {
            // onActivate runs again here, and its result is dropped in favour of the write error.
            // The object is filed at the end of its list, so its position there may change.
            QEerrno activation = QE_OK;
            activate(record, &activation);
        } else {
            inactive.pushBack(&record);
        }
        return err;
    }
    // From here on there is no way back: the state is safe in the block, so a failed release is
    // only reported and the record is still filed as archived.
    err = releaseRoot(record);
    if (err != QE_OK)
        result = err;
    record.instance = nullptr;
    record.flags |= QE_WORLD_OBJECT_ARCHIVED;
    archived.pushBack(&record);
    return result;
}

// The mode here says where the restored object goes, whatever state it was in when archived. The
// block holds no active bit to decide it.
QEerrno QeWorldObjectList::restoreObject(QeWorldObjectRecord& record, QeGameObjectInstance& instance, uint32_t mode)
{
    if (!record.isArchived() || archived.find(&record) < 0)
        return qeSetErrno(QE_ENOENT);
    if (reloading != 0)
        mode = QE_WORLD_OBJECT_MODE_INACTIVE;
    if (mode != QE_WORLD_OBJECT_MODE_ACTIVE && mode != QE_WORLD_OBJECT_MODE_INACTIVE)
        return qeSetErrno(QE_EFAULT);
    QEerrno err = makeRoom(mode == QE_WORLD_OBJECT_MODE_ACTIVE ? active : inactive);
    if (err != QE_OK)
        return err;

    QeGameComponent* root = nullptr;
    err = definitions->buildObject(instance, &root);
    if (err != QE_OK)
        return err;
    // readRecord overwrites the flags before it reads the components' state, so the archived ones
    // are kept for the failure path.
    const uint32_t archivedFlags = record.flags;
    record.instance = &instance;
    record.root = root;
    record.attachRoot();
    QeMemoryReadStream stream(record.stateBlock, record.stateLength);
    QeLengthValueReader reader;
    reader.setStream(&stream);
    // The block was written while the object was still built, so its flags lack the archived bit
    // and match the root set above. The persist, archive and network bits come from the block and
    // not from the new instance.
    err = record.readRecord(reader, *pool);
    if (err != QE_OK) {
        // The record stays archived with its block, so a later restore can try again.
        releaseRoot(record);
        record.instance = nullptr;
        record.flags = archivedFlags;
        return err;
    }
    // Freed only after a successful read, as the stream reads from it and the failure path keeps
    // it.
    pool->deallocate(record.stateBlock);
    record.stateBlock = nullptr;
    record.stateLength = 0;
    removeFrom(archived, &record);
    // Example: an archived record with flags 0x05 holds 0x01 in its block; after the read its
    // flags are 0x01, and activate makes them 0x11.
    record.flags &= ~uint32_t(QE_WORLD_OBJECT_ARCHIVED | QE_WORLD_OBJECT_ACTIVE);
    if (mode == QE_WORLD_OBJECT_MODE_INACTIVE) {
        inactive.pushBack(&record);
        return QE_OK;
    }
    QEerrno activation = QE_OK;
    return activate(record, &activation);
}

// The flags choose the list to search, so they must agree with where the record is filed. Errors
// do not stop the destruction: apart from the null case, the record is freed whatever code is
// returned, and the caller must drop its pointer.
QEerrno QeWorldObjectList::destroyObject(QeWorldObjectRecord* record)
{
    if (record == nullptr)
        return qeSetErrno(QE_EINVAL);
    QEerrno result = QE_OK;
    if (record->isArchived()) {
        result = removeFrom(archived, record);
    } else {
        // Deactivation comes first because it needs the root for onDeactivate and the instance for
        // the group's name.
        if (record->isActive()) {
            result = record->deactivate(*registry);
            QEerrno err = removeFrom(active, record);
            if (err != QE_OK)
                result = err;
        } else {
            result = removeFrom(inactive, record);
        }
        QEerrno err = releaseRoot(*record);
        if (err != QE_OK)
            result = err;
    }
    freeRecord(record);
    return result;
}

QEerrno QeWorldObjectList::removeAll()
{
    // Works in two passes: every active object is deactivated before the first record is freed, so
    // an onDeactivate that looks up another object does not meet a freed one. The last error is
    // returned and nothing stops early.
    QEerrno result = QE_OK;
    for (uint32_t i = 0; i < active.size(); ++i) {
        QEerrno err = active[i]->deactivate(*registry);
        if (err != QE_OK)
            result = err;
    }
    // The deactivated records count as inactive ones filed after those already there.
    QeWorldObjectRecordArray* lists[] = {&inactive, &active, &archived};
    for (QeWorldObjectRecordArray* list : lists) {
        for (uint32_t i = 0; i < list->size(); ++i) {
            QeWorldObjectRecord* record = (*list)[i];
            QEerrno err = releaseRoot(*record);
            if (err != QE_OK)
                result = err;
            freeRecord(record);
        }
        list->clear();
    }
    return result;
}

QEerrno QeWorldObjectList::beginReload()
{
    // Set before the teardown, so an object created from an onDeactivate is already filed as
    // inactive. It stays set whatever removeAll returns, until the archive has been read or
    // endReload is called.
    reloading = 1;
    return removeAll();
}

QEerrno QeWorldObjectList::readObject(QeWorldObjectRecord& record, QeLengthValueSerialiser& visitor)
{
    if (inactive.find(&record) < 0)
        return qeSetErrno(QE_ENOENT);
    // Kept apart from the record's flags, because readRecord leaves the active bit out of those.
    uint32_t stored = 0;
    QEerrno err = record.readRecord(visitor, *pool, &stored);
    if (err != QE_OK)
        return err;
    // activateObject does not look at `reloading`, so the object becomes active at once, while
    // later entries of the archive are still unread. An onActivate cannot count on finding objects
    // that come after it in the stream.
    if (stored & QE_WORLD_OBJECT_ACTIVE)
        return activateObject(record);
    return QE_OK;
}

// Searches active objects only; an object that is inactive or archived gives null here.
QeWorldObjectRecord* QeWorldObjectList::findById(const uint8_t id[16]) const
{
    return findIn(active, id);
}

QeWorldObjectRecord* QeWorldObjectList::findInactiveById(const uint8_t id[16]) const
{
    return findIn(inactive, id);
}

QeWorldObjectRecord* QeWorldObjectList::findArchivedById(const uint8_t id[16]) const
{
    return findIn(archived, id);
}

// Several active objects may share a name, as a failed registration does not stop activation; the
// first in list order is returned.
QeWorldObjectRecord* QeWorldObjectList::findByName(const char* name) const
{
    for (uint32_t i = 0; i < active.size(); ++i)
        if (qeStringCompareNoCase(active[i]->getName(), name) == 0)
            return active[i];
    return nullptr;
}

QEerrno QeWorldObjectList::appendActive(QeWorldObjectRecordArray& out) const
{
    // Records appended before a failure stay in `out`. They are plain pointers, valid until the
    // list destroys the objects.
    for (uint32_t i = 0; i < active.size(); ++i) {
        QEerrno err = out.pushBack(active[i]);
        if (err != QE_OK)
            return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

// --- Archive ------------------------------------------------------------------------------------

namespace {

QEerrno writeEntries(QeLengthValueSerialiser& visitor, const QeWorldObjectRecordArray* const* lists, uint32_t listCount)
{
    // The lists are written as one run under a single total: with 3 active and 2 inactive records
    // the count is 5, and the reader learns which were active from each record's flags.
    uint32_t count = 0;
    for (uint32_t l = 0; l < listCount; ++l)
        count += lists[l]->size();
    QEerrno err = qeSerialiseWord(visitor, &count);
    for (uint32_t l = 0; l < listCount; ++l) {
        for (uint32_t i = 0; err == QE_OK && i < lists[l]->size(); ++i) {
            QeWorldObjectRecord* record = (*lists[l])[i];
            err = qeSerialiseObjectId(visitor, record->objectId);
            if (err == QE_OK)
                err = record->writeRecord(visitor);
        }
    }
    return err;
}

} // namespace

// The archived section comes first so that reading moves those objects out of the inactive list
// before the built entries are looked up there. read repeats this sequence step by step, so the
// two must change together.
QEerrno QeWorldObjectArchive::write(QeLengthValueSerialiser& visitor)
{
    const QeWorldObjectRecordArray* archived[] = {&list->archived};
    const QeWorldObjectRecordArray* built[] = {&list->active, &list->inactive};
    QEerrno err = chunk(visitor, kTagObjects);
    if (err == QE_OK)
        err = chunk(visitor, kTagArchived);
    if (err == QE_OK)
        err = writeEntries(visitor, archived, 1);
    if (err == QE_OK)
        err = chunk(visitor, kTagArchived);
    if (err == QE_OK)
        err = chunk(visitor, kTagInstances);
    if (err == QE_OK)
        err = writeEntries(visitor, built, 2);
    if (err == QE_OK)
        err = chunk(visitor, kTagInstances);
    if (err == QE_OK)
        err = chunk(visitor, kTagObjects);
    return err;
}

// The count comes from the stream, and the loop ends at the first failed entry. The index is
// passed on only so that an entry can be named in a trace.
QEerrno QeWorldObjectArchive::readEntries(QeLengthValueSerialiser& visitor, EntryReader entry)
{
    uint32_t count = 0;
    QEerrno err = qeSerialiseWord(visitor, &count);
    for (uint32_t i = 0; err == QE_OK && i < count; ++i) {
        uint8_t id[16];
        err = qeSerialiseObjectId(visitor, id);
        if (err == QE_OK)
            err = (this->*entry)(visitor, id, i);
    }
    return err;
}

QEerrno QeWorldObjectArchive::readArchivedEntry(QeLengthValueSerialiser& visitor, const uint8_t id[16], uint32_t)
{
    QeWorldObjectRecord* record = list->findInactiveById(id);
    // archiveObject is used for its side effects: it releases the components, clears the instance
    // and files the record as archived, which is the form readRecord needs for a stored block.
    if (record != nullptr) {
        // The re-created object takes the archived state: its own is written and dropped.
        QEerrno err = list->archiveObject(*record);
        if (err != QE_OK)
            return err;
        list->pool->deallocate(record->stateBlock);
        // Cleared because readRecord frees any block it finds in the record, and this one has
        // already been given back.
        record->stateBlock = nullptr;
        record->stateLength = 0;
    } else {
        QEerrno err = makeRoom(list->archived);
        if (err != QE_OK)
            return err;
        // The id is known only to the archive, so the record has neither instance nor components
        // until restoreObject supplies them. It is filed before its state is read, so if the read
        // fails the list still owns it and removeAll frees it.
        record = list->newRecord(id, nullptr, nullptr);
        if (record == nullptr)
            return QE_ENOMEM;
        record->flags = QE_WORLD_OBJECT_ARCHIVED;
        list->archived.pushBack(record);
    }
    return record->readRecord(visitor, *list->pool);
}

// Only the inactive list is searched, as objects re-created during the reload are filed there. An
// entry that repeats the id of one already activated is therefore not found and gives QE_EIO.
QEerrno QeWorldObjectArchive::readBuiltEntry(QeLengthValueSerialiser& visitor, const uint8_t id[16], uint32_t index)
{
    QeWorldObjectRecord* record = list->findInactiveById(id);
    if (record == nullptr) {
        qeTrace("World-object archive: entry %u names an object that was not re-created\n", index);
        return qeSetErrno(QE_EIO);
    }
    return list->readObject(*record, visitor);
}

// Mirrors write tag for tag. After a failure the remaining steps are skipped, and objects not yet
// reached stay inactive with the state they were built with.
QEerrno QeWorldObjectArchive::read(QeLengthValueSerialiser& visitor)
{
    QEerrno err = chunk(visitor, kTagObjects);
    if (err == QE_OK)
        err = chunk(visitor, kTagArchived);
    if (err == QE_OK)
        err = readEntries(visitor, &QeWorldObjectArchive::readArchivedEntry);
    if (err == QE_OK)
        err = chunk(visitor, kTagArchived);
    if (err == QE_OK)
        err = chunk(visitor, kTagInstances);
    if (err == QE_OK)
        err = readEntries(visitor, &QeWorldObjectArchive::readBuiltEntry);
    if (err == QE_OK)
        err = chunk(visitor, kTagInstances);
    if (err == QE_OK)
        err = chunk(visitor, kTagObjects);
    // The reload is over either way; objects made from now on are filed as their callers ask.
    list->reloading = 0;
    return err;
}

} // namespace qevo
