// Effect prototypes: building one from a pack's effect entry, the per-pack records, release.
#include "renderer/scene/particles/QeRnParticleResources.h"

#include "base/core/QeTrace.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/particles/QeRnParticlePack.h"
#include "renderer/scene/resources/QeRnAssetBytes.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cinttypes>
#include <cstring>

namespace qevo {

namespace {

// Turns a pack's effect entries into prototypes on first request and keeps them in one record per
// pack. Requests by name and by id both run through lookUp: it finds the pack, tries the cache,
// then has build copy the entry's emitter and curve records, take material references and enter
// the prototype in the pack's record. The way back starts when a release leaves the count at 0:
// releasePrototype takes the prototype out of its record, destroy drops its materials, and an
// emptied record gives up its pack reference.
const uint32_t kRecordsMaximum = 1024;

// Undoes one bindMaterials step for one emitter. Clearing both pointers makes a second call do
// nothing, and a count already at 0 is not released again.
void dropMaterial(QeRnEmitterMaterial& look)
{
    if (look.material != nullptr && look.material->refCount > 0)
        look.material->release();
    look.material = nullptr;
    look.passView = nullptr;
}

// Capacities were set to the entry's counts, so nothing here can fail.
void fillSimple(QeRnParticleEffectPrototype& p, const QeRnParticleResourcePack& pack, const QeRnParticleEffectEntry& entry)
{
    for (uint32_t i = 0; i < entry.simpleCount; ++i) {
        // The view covers exactly one record, so the reads below use offset 0. The index is
        // widened before the multiplication; with 144-byte records, index 3 starts at byte 432.
        const QeRnAssetBytes b{pack.simpleRecords + uint64_t(entry.simpleIndices[i]) * QE_RN_SIMPLE_EMITTER_RECORD_BYTES,
                               QE_RN_SIMPLE_EMITTER_RECORD_BYTES};
        QeRnSimpleEmitterDesc desc{};
        desc.readRecord(b, 0);
        // An index outside the pack's material table gives null here, which bindMaterials and
        // dropMaterial both allow for.
        desc.look.material = pack.getMaterial(QeRnSimpleEmitterDesc::readMaterialIndex(b, 0));
        p.simple.pushBack(desc);
    }
}

// Each advanced emitter takes the next free range of the prototype's curves.
void fillAdvanced(QeRnParticleEffectPrototype& p, const QeRnParticleResourcePack& pack,
                  const QeRnParticleEffectEntry& entry)
{
    const QeRnAssetBytes curveTable{pack.curveRecords, uint64_t(pack.curveCount) * QE_RN_PARTICLE_CURVE_RECORD_BYTES};
    // Counts curves already handed out. With emitters of 2 and 3 curves, the first gets positions
    // 0 and 1 and the second 2 to 4; emitters naming the same pack curves still get copies of
    // their own.
    uint32_t nextCurve = 0;
    for (uint32_t i = 0; i < entry.advancedCount; ++i) {
        const QeRnAssetBytes b{pack.advancedRecords +
                                   uint64_t(entry.advancedIndices[i]) * QE_RN_ADVANCED_EMITTER_RECORD_BYTES,
                               QE_RN_ADVANCED_EMITTER_RECORD_BYTES};
        QeRnAdvancedEmitterDesc desc{};
        desc.readRecord(b, 0);
        desc.look.material = pack.getMaterial(QeRnAdvancedEmitterDesc::readMaterialIndex(b, 0));
        const uint32_t count = QeRnAdvancedEmitterDesc::readCurveCount(b, 0);
        const uint32_t first = QeRnAdvancedEmitterDesc::readFirstCurve(b, 0);
        for (uint32_t n = 0; n < count; ++n) {
            QeRnParticleCurve curve{};
            curve.readRecord(curveTable, uint64_t(first + n) * QE_RN_PARTICLE_CURVE_RECORD_BYTES);
            p.curves.pushBack(curve);
        }
        // The curve array's capacity was set once, so these addresses never move.
        desc.setCurves(p.curves.begin() + nextCurve, count);
        nextCurve += count;
        p.advanced.pushBack(desc);
    }
}

// Takes one reference per emitter, not per material, so two emitters sharing a material hold two;
// destroy gives back the same number. The null test follows bind, so the reference goes to the
// material the look holds afterwards.
void bindMaterials(QeRnParticleEffectPrototype& p)
{
    for (QeRnSimpleEmitterDesc& d : p.simple) {
        d.look.bind();
        if (d.look.material != nullptr)
            d.look.material->addRef();
    }
    for (QeRnAdvancedEmitterDesc& d : p.advanced) {
        d.look.bind();
        if (d.look.material != nullptr)
            d.look.material->addRef();
    }
}

} // namespace

QeRnParticleEffectPrototype::QeRnParticleEffectPrototype(QeRnParticleManager* manager, QeIAllocPool& pool)
    : manager(manager), simple(pool), advanced(pool), curves(pool), order(pool)
{
}

// A count already at 0 is not lowered but still reaches the callback, so releasing a prototype
// that no instance ever took frees it. The callback deletes this object, so nothing may touch it
// afterwards.
void QeRnParticleEffectPrototype::release()
{
    if (refCount > 0)
        --refCount;
    if (refCount == 0 && releaseCallback != nullptr)
        releaseCallback(releaseContext, this);
}

QeRnParticleResources::QeRnParticleResources(QeRnParticleManager* manager, QeRnResourceLookup* lookup,
                                             QeIAllocPool& pool)
    : manager(manager), lookup(lookup), pool(pool), records(pool)
{
    records.setCapacity(0, kRecordsMaximum);
}

// Prototypes go with the cache whatever their counts, so instances built from them have to be gone
// first.
QeRnParticleResources::~QeRnParticleResources() { clear(); }

QeRnParticleResourcePack* QeRnParticleResources::findPack(uint64_t packId)
{
    QeRnResource* found = lookup != nullptr ? lookup->findResource(packId) : nullptr;
    // The asset id may name a resource of another kind; comparing type info addresses is what
    // makes the cast below valid.
    if (found == nullptr || found->getTypeInfo() != &QeRnParticleResourcePack::typeInfo)
        return nullptr;
    return static_cast<QeRnParticleResourcePack*>(found);
}

// Matches the pack by address and the effect by id. Slots of freed records are null and are
// skipped.
QeRnParticleEffectPrototype* QeRnParticleResources::findCached(const QeRnParticleResourcePack& pack,
                                                               uint32_t effectId)
{
    for (PackRecord* record : records)
        if (record != nullptr && record->pack == &pack)
            for (QeRnParticleEffectPrototype* prototype : record->prototypes)
                if (prototype->effectId == effectId)
                    return prototype;
    return nullptr;
}

// name null: the entry is found by id.
QeRnParticleEffectPrototype* QeRnParticleResources::lookUp(uint64_t packId, uint32_t effectId, const char* name)
{
    QeRnParticleResourcePack* pack = findPack(packId);
    if (pack == nullptr) {
        qeSetErrno(QE_ENOENT);
        return nullptr;
    }
    // The cache is asked before the pack's own tables, so a repeated request neither searches the
    // entries nor builds anything.
    if (QeRnParticleEffectPrototype* cached = findCached(*pack, effectId))
        return cached;
    const QeRnParticleEffectEntry* entry = name != nullptr ? pack->findEffectByName(name) : pack->findEffectById(effectId);
    if (entry == nullptr) {
        qeTrace("Particle pack 0x%016" PRIx64 ": no effect \"%s\" (0x%08x)\n", packId, name != nullptr ? name : "",
                effectId);
        qeSetErrno(QE_EINVAL);
        qeSetErrno(QE_ENOENT);
        return nullptr;
    }
    return build(*pack, *entry);
}

QeRnParticleEffectPrototype* QeRnParticleResources::findPrototypeByName(uint64_t packId, const char* lowerCaseName)
{
    const char* name = lowerCaseName != nullptr ? lowerCaseName : "";
    // Effect ids are djb2 hashes of lower-case names, so the caller passes lower case for the hash
    // to match the ids the cache is searched by.
    return lookUp(packId, qeHashDjb2(name, strlen(name)), name);
}

QeRnParticleEffectPrototype* QeRnParticleResources::findPrototypeById(uint64_t packId, uint32_t effectId)
{
    return lookUp(packId, effectId, nullptr);
}

QeRnParticleEffectPrototype* QeRnParticleResources::findEffectPrototype(uint64_t packId, uint32_t effectId)
{
    // Lives until lookUp has returned, so it spans the errors set there and in build. The trace
    // line for an unknown effect is still written.
    QeErrnoScope quiet;
    return lookUp(packId, effectId, nullptr);
}

// Asks the pack's entry table only: no prototype is built and this function sets no error.
bool QeRnParticleResources::containsEmitter(uint64_t packId, uint32_t effectId)
{
    const QeRnParticleResourcePack* pack = findPack(packId);
    return pack != nullptr && pack->findEffectById(effectId) != nullptr;
}

QeRnParticleEffectPrototype* QeRnParticleResources::build(QeRnParticleResourcePack& pack,
                                                          const QeRnParticleEffectEntry& entry)
{
    QeRnParticleEffectPrototype* p = qeNewFromPool<QeRnParticleEffectPrototype>(&pool, manager, pool);
    if (p == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    const uint32_t emitters = entry.simpleCount + entry.advancedCount;
    // All four arrays get their full size before anything is copied. The fill functions don't
    // check their appends, and advanced emitters keep addresses into the curve array.
    QEerrno err = p->simple.setCapacity(entry.simpleCount, entry.simpleCount);
    if (err == QE_OK)
        err = p->advanced.setCapacity(entry.advancedCount, entry.advancedCount);
    if (err == QE_OK)
        err = p->curves.setCapacity(entry.curveCount, entry.curveCount);
    if (err == QE_OK)
        err = p->order.setCapacity(emitters, emitters);
    if (err != QE_OK) {
        // No material reference has been taken yet, so a plain delete is enough here; after
        // bindMaterials it has to be destroy.
        qeDeleteFromPool(&pool, p);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // Only the value 1 loops; an entry word of 2, for example, gives a flag of 0.
    p->loopFlag = entry.loopWord == QE_RN_PK_LOOPS ? 1 : 0;
    p->effectId = entry.id;
    p->order.appendRange(entry.order, entry.order + emitters);

    fillSimple(*p, pack, entry);
    fillAdvanced(*p, pack, entry);
    bindMaterials(*p);
    p->releaseCallback = &QeRnParticleResources::releasePrototype;
    p->releaseContext = this;
    // Comes last because it can fail and because a recorded prototype can be found by later
    // requests, which must get a finished one. On failure destroy also returns the material
    // references.
    if (addToRecord(pack, p) != QE_OK) {
        destroy(p);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return p;
}

// Appends to the pack's record or makes one. The pack's reference is taken once per record, and
// only after every step that can fail, so an error leaves no reference behind.
QEerrno QeRnParticleResources::addToRecord(QeRnParticleResourcePack& pack, QeRnParticleEffectPrototype* prototype)
{
    int32_t freeSlot = -1;
    for (uint32_t r = 0; r < records.size(); ++r) {
        if (records[r] != nullptr && records[r]->pack == &pack)
            return records[r]->prototypes.pushBack(prototype);
        // Remembers the first free slot but keeps looking, since the pack's own record may sit
        // further on. With slots {null, B, null}, a new pack goes into slot 0 and B is still found
        // in slot 1.
        if (records[r] == nullptr && freeSlot < 0)
            freeSlot = int32_t(r);
    }
    PackRecord* record = qeNewFromPool<PackRecord>(&pool, PackRecord{&pack, QeArray<QeRnParticleEffectPrototype*>(pool)});
    if (record == nullptr)
        return QE_ENOMEM;
    QEerrno err = record->prototypes.pushBack(prototype);
    if (err == QE_OK) {
        if (freeSlot >= 0)
            records[uint32_t(freeSlot)] = record;
        else
            err = records.pushBack(record);
    }
    if (err != QE_OK) {
        // The record has not entered the table at this point, so deleting it leaves no stale slot.
        qeDeleteFromPool(&pool, record);
        return err;
    }
    pack.addRef();
    return QE_OK;
}

// Frees the prototype only; the caller must take it out of its record or drop the whole list.
void QeRnParticleResources::destroy(QeRnParticleEffectPrototype* prototype)
{
    for (QeRnSimpleEmitterDesc& d : prototype->simple)
        dropMaterial(d.look);
    for (QeRnAdvancedEmitterDesc& d : prototype->advanced)
        dropMaterial(d.look);
    qeDeleteFromPool(&pool, prototype);
}

void QeRnParticleResources::freeRecord(uint32_t slot)
{
    PackRecord* record = records[slot];
    if (record->pack->refCount > 0)
        record->pack->release();
    qeDeleteFromPool(&pool, record);
    // The slot is set to null rather than erased, so the other records keep their positions and
    // addToRecord can use it again.
    records[slot] = nullptr;
}

// The prototype does not know its record, so the records are searched for it. One that is in no
// record is left alone.
void QeRnParticleResources::releasePrototype(void* context, QeRnParticleEffectPrototype* prototype)
{
    QeRnParticleResources& self = *static_cast<QeRnParticleResources*>(context);
    for (uint32_t r = 0; r < self.records.size(); ++r) {
        PackRecord* record = self.records[r];
        if (record == nullptr)
            continue;
        const int32_t at = record->prototypes.find(prototype);
        if (at < 0)
            continue;
        // Leaves the list before it is destroyed, so findCached can't reach a freed prototype.
        record->prototypes.eraseAt(uint32_t(at));
        self.destroy(prototype);
        if (record->prototypes.isEmpty())
            self.freeRecord(r);
        return;
    }
}

// Reference counts are not looked at and no release callback runs; pointers to prototypes held
// elsewhere are invalid afterwards.
void QeRnParticleResources::clear()
{
    for (uint32_t r = 0; r < records.size(); ++r) {
        if (records[r] == nullptr)
            continue;
        for (QeRnParticleEffectPrototype* prototype : records[r]->prototypes)
            destroy(prototype);
        records[r]->prototypes.clear();
        freeRecord(r);
    }
    records.clear();
}

uint32_t QeRnParticleResources::getPackRecordCount() const
{
    uint32_t used = 0;
    for (const PackRecord* record : records)
        used += record != nullptr ? 1 : 0;
    return used;
}

uint32_t QeRnParticleResources::getPrototypeCount() const
{
    uint32_t count = 0;
    for (const PackRecord* record : records)
        count += record != nullptr ? record->prototypes.size() : 0;
    return count;
}

} // namespace qevo
