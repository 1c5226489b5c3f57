// An instances asset: the placed objects of one document, each with its own overrides. The list
// owns the overrides of its instances and frees them with the asset.
#pragma once
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/containers/QeArray.h"
#include "engine/systems/world/builder/QeComponentPropertyTable.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"

#include <atomic>
#include <cstdint>

namespace qevo {

class QeIXmlReader;
struct QeBoundPackage;
struct QeValuePackage;

class QeGameObjectInstanceList {
public:
    explicit QeGameObjectInstanceList(QeIAllocPool& pool);
    ~QeGameObjectInstanceList();
    QeGameObjectInstanceList(const QeGameObjectInstanceList&) = delete;
    QeGameObjectInstanceList& operator=(const QeGameObjectInstanceList&) = delete;

    QeGameObjectInstance& at(uint32_t i) { return instances[i]; }
    uint32_t count() const { return instances.size(); }
    void clear(); // destroys every instance's overrides

    QeArray<QeGameObjectInstance> instances; // capacity and maximum: the document's count
    QeComponentPropertyTable properties;     // values of a packaged list's overrides
    bool autoSpawn;                          // spawn every instance once the asset is read
};

class QeGameObjectInstancesAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "InstancesAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    // Instances, names and overrides come from `pool`.
    explicit QeGameObjectInstancesAsset(QeIAllocPool& pool);
    // The handles of `spawned`, one zero per instance of the list: 0, or 12.
    QEerrno reserveSpawned();

    // Reads a text instances document from an open reader into `list`. 88 when the root is not
    // "instances" or an instance has no name or template, 5 when an element other than
    // "instance" or "overrides" stands where one is expected or "count" does not parse, 12 when
    // the array cannot be sized; a value list's code. The instances before a failing one stay.
    QEerrno readInstances(QeIXmlReader& reader);
    // Reads an instances package (checked by qeLoadPackage; it must stay loaded while the asset
    // lives): the root set's "instances" names a list of references to instance sets ("name",
    // "uniqueid", "template", "overrides" required; "persist", "archive", "network" optional), and
    // an optional "autoSpawn" bool. The list's own buckets are made first and take the package's
    // values. 14 for a block or reference that is not what the layout says or a package that
    // cannot be bound, 2 for an instance without a required entry, 3 for an entry of the wrong
    // type, 12 without memory; the first failing instance stops the reading and gives its code,
    // as the text form does (the instances before it stay).
    QEerrno buildInstances(const QeValuePackage& package);

    QeGameObjectInstanceList list;
    // One spawned-object handle per instance (0: none), written by the world-object control
    // module on the update thread; sized by whoever reads the asset.
    QeArray<uint32_t> spawned;
    uint32_t spawnRequests = 0;       // "CreateInstance" messages posted, from instance 0 on
    std::atomic<uint32_t> reading{0}; // 1 while the asset is being read off its creating thread

private:
    QEerrno readInstance(QeIXmlReader& reader, QeGameObjectInstance& instance);
    QEerrno readPackagedInstance(const QeValuePackage& package, const QeBoundPackage& bound, uint32_t reference,
                                 QeGameObjectInstance& instance);
    // A default instance appended to the list, to be read in place; dropLast takes a failed one
    // back out with its overrides.
    QEerrno appendDefault(QeGameObjectInstance** out);
    void dropLast();

    QeIAllocPool* pool;
};

} // namespace qevo
