// Every game object that exists in the world, held by a record that is in exactly one of three
// lists: active (activated and registered with the property registry under its instance name),
// inactive (built, not activated) or archived (components released, their written state kept as
// bytes). The archive writes the whole list to a length-value stream and reads it back, to save
// and restore the world. Update thread only; the lists are not locked.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/values/QePropertyRegistry.h"

#include <cstdint>

namespace qevo {

class QeGameComponent;
class QeGameObjectDefinitions;
class QeGameObjectInstance;
class QeIAllocPool;
class QeLengthValueSerialiser;
class QeLiveEditLink;
struct QeLiveEditPath;

enum QeWorldObjectFlags : uint32_t {
    QE_WORLD_OBJECT_PERSIST = 0x1,  // from the instance
    QE_WORLD_OBJECT_ARCHIVE = 0x2,  // from the instance
    QE_WORLD_OBJECT_ARCHIVED = 0x4, // the state is held as bytes
    QE_WORLD_OBJECT_ACTIVE = 0x10,
    QE_WORLD_OBJECT_NETWORK = 0x20, // from the instance
};

enum QeWorldObjectMode : uint32_t { QE_WORLD_OBJECT_MODE_ACTIVE = 0, QE_WORLD_OBJECT_MODE_INACTIVE = 1 };

class QeWorldObjectRecord : public QePropertyProvider {
public:
    QeWorldObjectRecord(const uint8_t id[16], QeGameObjectInstance* instance, QeGameComponent* root);
    ~QeWorldObjectRecord() override;
    QeWorldObjectRecord(const QeWorldObjectRecord&) = delete;
    QeWorldObjectRecord& operator=(const QeWorldObjectRecord&) = delete;

    // The object's properties are what its components expose, bound the first time one is asked
    // for: "<object>.<component type>.<field>" (the animated camera's "AnimCamera.position" ...).
    // Nothing is bound for a path no component exposes.
    QEerrno registerProperty(QePropertyRegistry& registry, const QePropertyId& group, uint32_t pathHash) override;
    // The root component's live-edit exposure.
    QEerrno exposeProperties(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument);

    // Runs the root's onDeactivate, removes the property group and clears the active bit.
    QEerrno deactivate(QePropertyRegistry& registry);
    // The instance's name; "" while archived.
    const char* getName() const;

    // "wobj", the flags, then the state block (archived) or every component's state, then "wobj".
    // Reading overwrites the flags with the stored ones; an archived record's block comes from pool.
    QEerrno writeRecord(QeLengthValueSerialiser& visitor);
    // *stored (when given) receives the flags as stored, active bit included.
    QEerrno readRecord(QeLengthValueSerialiser& visitor, QeIAllocPool& pool, uint32_t* stored = nullptr);

    bool isActive() const { return (flags & QE_WORLD_OBJECT_ACTIVE) != 0; }
    bool isArchived() const { return (flags & QE_WORLD_OBJECT_ARCHIVED) != 0; }
    bool hasId(const uint8_t id[16]) const;

    uint8_t objectId[16]; // the instance's unique id ("worldobjectid")
    uint32_t flags;       // QeWorldObjectFlags
    // Built object: the instance it was built from and the root of its component tree. Archived:
    // both null, and the written state is in stateBlock (from the list's pool).
    QeGameObjectInstance* instance;
    QeGameComponent* root;
    void* stateBlock;
    uint32_t stateLength;

private:
    friend class QeWorldObjectList;
    // Registers the record under its instance name; remembers whether it did, so that an object
    // whose name another active object already holds never removes that object's group.
    QEerrno registerGroup(QePropertyRegistry& registry);
    QEerrno unregisterGroup(QePropertyRegistry& registry);
    void attachRoot();

    bool registered;
};

typedef QeArray<QeWorldObjectRecord*> QeWorldObjectRecordArray;

class QeWorldObjectList {
public:
    // Records and state blocks come from `pool` ("IXO_WORLD_OBJECTS"); objects are built by
    // `definitions` and registered in `registry`.
    QeWorldObjectList(QeIAllocPool& pool, QeGameObjectDefinitions& definitions, QePropertyRegistry& registry);
    ~QeWorldObjectList(); // removeAll
    QeWorldObjectList(const QeWorldObjectList&) = delete;
    QeWorldObjectList& operator=(const QeWorldObjectList&) = delete;

    // Builds the instance's object and files it by mode (always inactive while reloading); 14 for
    // another mode, 12 without memory. A failed activation destroys the object again.
    QEerrno createObject(const uint8_t id[16], QeGameObjectInstance& instance, QeWorldObjectRecord** out,
                         uint32_t mode);
    // Rebuilds an archived object from `instance` and reads its state back; the record stays
    // archived when the build or the read fails.
    QEerrno restoreObject(QeWorldObjectRecord& record, QeGameObjectInstance& instance, uint32_t mode);
    // Writes the object's state into bytes and releases its components. A state larger than the
    // work buffer gives 84 and the object goes back unarchived, nothing lost.
    QEerrno archiveObject(QeWorldObjectRecord& record);
    // Any state; the record is freed. 2 when it was not in the list its flags name, 14 when the
    // components could not be released.
    QEerrno destroyObject(QeWorldObjectRecord* record);
    // Inactive to active; 2 when the record is not inactive.
    QEerrno activateObject(QeWorldObjectRecord& record);
    // Deactivates every active object, then destroys every object of the three lists.
    QEerrno removeAll();
    // removeAll, and objects made or restored from now until the archive is read stay inactive.
    QEerrno beginReload();
    // Ends the reload without reading an archive (a restore that failed before its objects).
    void endReload() { reloading = 0; }
    // Reads an inactive record's state; activates it when the stored flags say it was active.
    QEerrno readObject(QeWorldObjectRecord& record, QeLengthValueSerialiser& visitor);

    QeWorldObjectRecord* findById(const uint8_t id[16]) const;
    QeWorldObjectRecord* findByName(const char* name) const; // letter case ignored
    QeWorldObjectRecord* findInactiveById(const uint8_t id[16]) const;
    QeWorldObjectRecord* findArchivedById(const uint8_t id[16]) const;
    // Appends every active record; 12 when `out` is full.
    QEerrno appendActive(QeWorldObjectRecordArray& out) const;

    const QeWorldObjectRecordArray& getActive() const { return active; }
    const QeWorldObjectRecordArray& getInactive() const { return inactive; }
    const QeWorldObjectRecordArray& getArchived() const { return archived; }
    bool isReloading() const { return reloading != 0; }
    QeIAllocPool& getPool() const { return *pool; }

    static const uint32_t kWorkBufferSize = 2048;

private:
    friend class QeWorldObjectArchive;
    QEerrno activate(QeWorldObjectRecord& record, QEerrno* activation);
    QEerrno writeStateBlock(QeWorldObjectRecord& record);
    QEerrno releaseRoot(QeWorldObjectRecord& record);
    void freeRecord(QeWorldObjectRecord* record);
    QeWorldObjectRecord* newRecord(const uint8_t id[16], QeGameObjectInstance* instance, QeGameComponent* root);

    QeIAllocPool* pool;
    QeGameObjectDefinitions* definitions;
    QePropertyRegistry* registry;
    uint32_t reloading;
    QeWorldObjectRecordArray active;
    QeWorldObjectRecordArray inactive;
    QeWorldObjectRecordArray archived;
};

// The whole list in one stream: "wobs", the archived records under "arch", the active then the
// inactive records under "woin", "wobs"; each entry is the object's id and its record.
class QeWorldObjectArchive {
public:
    explicit QeWorldObjectArchive(QeWorldObjectList& list) : list(&list) {}
    QEerrno write(QeLengthValueSerialiser& visitor);
    // After beginReload and the re-creation of the world's instances (then inactive). Stops at
    // the first failure, leaving what was read so far in place; 5 for a "woin" entry whose id has
    // no inactive record, or an entry whose stored state does not match its section.
    QEerrno read(QeLengthValueSerialiser& visitor);

private:
    typedef QEerrno (QeWorldObjectArchive::*EntryReader)(QeLengthValueSerialiser&, const uint8_t id[16], uint32_t index);
    // A section's count, then for each entry its object id and what `entry` reads after it; stops
    // at the first failure.
    QEerrno readEntries(QeLengthValueSerialiser& visitor, EntryReader entry);
    QEerrno readArchivedEntry(QeLengthValueSerialiser& visitor, const uint8_t id[16], uint32_t index);
    QEerrno readBuiltEntry(QeLengthValueSerialiser& visitor, const uint8_t id[16], uint32_t index);

    QeWorldObjectList* list;
};

} // namespace qevo
