// Particle packs: the layout check, the copy into memory form and the name map.
#include "renderer/scene/particles/QeRnParticlePack.h"

#include "base/core/QeTrace.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/materials/QeRnMaterialType.h"
#include "renderer/scene/particles/QeRnParticleDesc.h"
#include "renderer/scene/resources/QeRnAssetBytes.h"

#include <cinttypes>
#include <cstring>
#include <new>

namespace qevo {

// Turns the bytes of a particle pack asset into a pack that owns its own copies of the tables.
// Loading has two halves: read-only checks over the raw bytes fill a PackLayout with counts and
// offsets, then the copying steps read through that layout without checking again. A check that is
// loosened therefore exposes the copy step relying on it. Materials are the exception to copying:
// the pack holds counted references to them, which releaseGpuObjects gives back. Lookups by name
// go through the map and lookups by id scan the entries.
const QeObjectTypeInfo QeRnParticleResourcePack::typeInfo("ParticleResPack", "QeRnParticleResourcePack",
                                                          &QeRnResource::typeInfo);

namespace {

// Maps an effect's name to its index in the effects table. The keys handed in point into the
// pack's own name block, not into the asset.
typedef QeHashMap<const char*, uint32_t, QeHashKeyTraits<const char*>> NameMap;

// Traces the reason and sets errno, so callers pass the returned code on without setting it again.
QEerrno refuse(uint64_t id, const char* why)
{
    qeTrace("Particle pack 0x%016" PRIx64 " refused: %s\n", id, why);
    return qeSetErrno(QE_EDOOFUS);
}

// The header's counts and offsets, and what the walk over the effect entries found.
struct PackLayout {
    // Counts are 32-bit as stored, while offsets are 64-bit so that adding a table's size to them
    // cannot wrap.
    uint32_t materials, simple, advanced, curves, effects;
    uint32_t nameBytes;
    uint64_t materialsAt, simpleAt, advancedAt, curvesAt, effectsAt, namesAt;
    uint64_t indexWords; // record indices plus order words of all entries
};

// Header fields are consecutive 4-byte words, so the enum value times four is the byte offset.
uint32_t headerWord(const QeRnAssetBytes& b, QeRnParticlePackWord w) { return b.word(4u * w); }

// Fills the layout and bounds every table. Nothing may be read through the layout before this
// succeeds.
QEerrno readHeader(const QeRnAssetBytes& b, uint64_t id, PackLayout* l)
{
    if (b.base == nullptr || !b.has(0, 4u * QE_RN_PK_HEADER_WORDS))
        return refuse(id, "shorter than its header");
    // Records are copied as raw bytes and stepped over with these constants, so a pack built with
    // another record size would be read at wrong offsets.
    if (headerWord(b, QE_RN_PK_SIMPLE_SIZE) != QE_RN_SIMPLE_EMITTER_RECORD_BYTES ||
        headerWord(b, QE_RN_PK_ADVANCED_SIZE) != QE_RN_ADVANCED_EMITTER_RECORD_BYTES)
        return refuse(id, "emitter record sizes are not 144 and 392");
    *l = PackLayout{headerWord(b, QE_RN_PK_MATERIAL_COUNT), headerWord(b, QE_RN_PK_SIMPLE_COUNT),
                    headerWord(b, QE_RN_PK_ADVANCED_COUNT), headerWord(b, QE_RN_PK_CURVE_COUNT),
                    headerWord(b, QE_RN_PK_EFFECT_COUNT), headerWord(b, QE_RN_PK_NAME_BYTES),
                    headerWord(b, QE_RN_PK_MATERIALS_AT), headerWord(b, QE_RN_PK_SIMPLE_AT),
                    headerWord(b, QE_RN_PK_ADVANCED_AT), headerWord(b, QE_RN_PK_CURVES_AT),
                    headerWord(b, QE_RN_PK_EFFECTS_AT), headerWord(b, QE_RN_PK_NAMES_AT), 0};
    // The products are widened before multiplying: 30,000,000 simple records of 144 bytes are
    // 4,320,000,000 bytes, which in 32 bits would wrap to 25,032,704 and could pass. For the
    // effects this is only a lower bound, since each entry is followed by its index words;
    // checkEntries measures the real extent.
    if (!b.has(l->materialsAt, uint64_t(l->materials) * 8) ||
        !b.has(l->simpleAt, uint64_t(l->simple) * QE_RN_SIMPLE_EMITTER_RECORD_BYTES) ||
        !b.has(l->advancedAt, uint64_t(l->advanced) * QE_RN_ADVANCED_EMITTER_RECORD_BYTES) ||
        !b.has(l->curvesAt, uint64_t(l->curves) * QE_RN_PARTICLE_CURVE_RECORD_BYTES) ||
        !b.has(l->namesAt, l->nameBytes) ||
        !b.has(l->effectsAt, uint64_t(l->effects) * 4 * QE_RN_PK_ENTRY_WORDS))
        return refuse(id, "a table lies outside the asset");
    return QE_OK;
}

// An advanced emitter's curves must lie in the curve table, and an effect's advanced emitters
// together may use no more curves than the entry gives the effect.
QEerrno checkCurveUse(const QeRnAssetBytes& b, uint64_t id, const PackLayout& l, uint64_t indicesAt,
                      uint32_t advancedCount, uint32_t entryCurves)
{
    // The caller has already checked the advanced indices against their table, so each record read
    // here lies inside the asset. The sums are 64-bit and cannot wrap past the comparisons.
    uint64_t used = 0;
    for (uint32_t i = 0; i < advancedCount; ++i) {
        const uint64_t record = l.advancedAt + uint64_t(b.word(indicesAt + 4u * i)) * QE_RN_ADVANCED_EMITTER_RECORD_BYTES;
        const uint64_t count = QeRnAdvancedEmitterDesc::readCurveCount(b, record);
        const uint64_t first = QeRnAdvancedEmitterDesc::readFirstCurve(b, record);
        if (first + count > l.curves)
            return refuse(id, "an advanced emitter's curves lie outside the curve table");
        // Curves are counted per emitter, even where ranges overlap: emitters with 3 and 4 curves
        // need an entry count of at least 7.
        used += count;
    }
    if (used > entryCurves)
        return refuse(id, "advanced emitters use more curves than their effect's count");
    return QE_OK;
}

// Walks the entries: each must lie in the asset with its index words inside the tables.
QEerrno checkEntries(const QeRnAssetBytes& b, uint64_t id, PackLayout* l)
{
    // Entries vary in length, so the position of the next one is known only after this one's
    // counts are read. Hence two bounds checks: the fixed words before reading the counts, then
    // the whole entry with its index words.
    uint64_t at = l->effectsAt;
    for (uint32_t e = 0; e < l->effects; ++e) {
        if (!b.has(at, 4u * QE_RN_PK_ENTRY_WORDS))
            return refuse(id, "an effect entry lies outside the asset");
        const uint32_t nameAt = b.word(at + 4), s = b.word(at + 8), a = b.word(at + 12);
        const uint64_t emitters = uint64_t(s) + a;
        // Each emitter takes two words, a record index and an order word. With 2 simple and 1
        // advanced emitter, six words follow the fixed part: words 0 and 1 are simple indices,
        // word 2 is the advanced index and words 3 to 5 are the order, each below 3.
        const uint64_t words = QE_RN_PK_ENTRY_WORDS + 2 * emitters;
        if (!b.has(at, 4 * words))
            return refuse(id, "an effect entry lies outside the asset");
        // The name must start inside the block and its terminating zero must also lie there, or
        // later string reads would run past the copied block. The first test also keeps the length
        // given to memchr above zero.
        if (nameAt >= l->nameBytes || memchr(b.base + l->namesAt + nameAt, 0, l->nameBytes - nameAt) == nullptr)
            return refuse(id, "an effect name lies outside the name block");
        const uint64_t indices = at + 4u * QE_RN_PK_ENTRY_WORDS;
        for (uint32_t i = 0; i < s; ++i)
            if (b.word(indices + 4u * i) >= l->simple)
                return refuse(id, "a simple emitter index lies outside its table");
        for (uint32_t i = 0; i < a; ++i)
            if (b.word(indices + 4 * (uint64_t(s) + i)) >= l->advanced)
                return refuse(id, "an advanced emitter index lies outside its table");
        // Order words number the effect's emitters with the simple ones first, so the limit is the
        // sum of both counts and not a table size.
        for (uint64_t i = 0; i < emitters; ++i)
            if (b.word(indices + 4 * (emitters + i)) >= emitters)
                return refuse(id, "an emitter order entry names no emitter of its effect");
        if (b.word(at + 16) > l->curves)
            return refuse(id, "an effect uses more curves than the pack holds");
        const QEerrno err = checkCurveUse(b, id, *l, indices + 4 * uint64_t(s), a, b.word(at + 16));
        if (err != QE_OK)
            return err;
        // Adds up the size of the single index array that allocateTables makes and copyEntries
        // fills; readHeader started it at zero.
        l->indexWords += 2 * emitters;
        at += 4 * words;
    }
    return QE_OK;
}

// Key counts above five cannot be evaluated; a record with one is refused whether used or not.
QEerrno checkCurveRecords(const QeRnAssetBytes& b, uint64_t id, const PackLayout& l)
{
    for (uint32_t c = 0; c < l.curves; ++c)
        if (b.word(l.curvesAt + uint64_t(c) * QE_RN_PARTICLE_CURVE_RECORD_BYTES + 60) > KeyframeCurve::kMaxKeys)
            return refuse(id, "a curve record has more than five keys");
    for (uint32_t r = 0; r < l.advanced; ++r)
        if (b.word(l.advancedAt + uint64_t(r) * QE_RN_ADVANCED_EMITTER_RECORD_BYTES + 132) > KeyframeCurve::kMaxKeys)
            return refuse(id, "a colour curve has more than five keys");
    return QE_OK;
}

// Each reference must resolve to a material here, because resolveMaterials casts and uses the
// lookup's result without a test. A material without a type is accepted.
QEerrno checkMaterials(const QeRnAssetBytes& b, uint64_t id, const PackLayout& l, QeRnResourceLookup& lookup)
{
    for (uint32_t m = 0; m < l.materials; ++m) {
        QeRnResource* found = lookup.findResource(b.dword(l.materialsAt + 8u * m));
        if (found == nullptr || !found->getTypeInfo()->isA(&QeRnMaterialResource::typeInfo))
            return refuse(id, "a material reference is missing or not a material");
        const QeRnMaterialTypeResource* type = static_cast<QeRnMaterialResource*>(found)->type;
        if (type != nullptr && type->passCount > QE_RN_PARTICLE_BINDING_PASSES)
            return refuse(id, "a material's type has more passes than a particle binding holds");
    }
    return QE_OK;
}

// A count of zero gives null and leaves ok alone, so an empty table is not taken for a failure. ok
// is only ever cleared, which lets the caller test it once after several calls.
template <class T>
T* allocateTable(QeIAllocPool& pool, uint64_t count, bool* ok)
{
    if (count == 0)
        return nullptr;
    T* table = qeRnAllocateTable<T>(pool, count, 16);
    *ok = *ok && table != nullptr;
    return table;
}

// Carries on after a failed allocation; whatever was obtained is already stored in the pack and is
// freed by its destructor. The name map is made only when all tables succeeded.
bool allocateTables(QeRnParticleResourcePack& pack, QeIAllocPool& pool, const PackLayout& l)
{
    bool ok = true;
    pack.materials = allocateTable<QeRnMaterialResource*>(pool, l.materials, &ok);
    pack.simpleRecords = allocateTable<uint8_t>(pool, uint64_t(l.simple) * QE_RN_SIMPLE_EMITTER_RECORD_BYTES, &ok);
    pack.advancedRecords = allocateTable<uint8_t>(pool, uint64_t(l.advanced) * QE_RN_ADVANCED_EMITTER_RECORD_BYTES, &ok);
    pack.curveRecords = allocateTable<uint8_t>(pool, uint64_t(l.curves) * QE_RN_PARTICLE_CURVE_RECORD_BYTES, &ok);
    pack.effects = allocateTable<QeRnParticleEffectEntry>(pool, l.effects, &ok);
    pack.indexWords = allocateTable<uint32_t>(pool, l.indexWords, &ok);
    pack.names = allocateTable<char>(pool, l.nameBytes, &ok);
    pack.nameMap = ok ? qeNewFromPool<NameMap>(&pool, pool) : nullptr;
    return ok && pack.nameMap != nullptr;
}

// The zero tests matter because an empty table is a null pointer, which memcpy must not be given
// even for zero bytes.
void copyTables(QeRnParticleResourcePack& pack, const QeRnAssetBytes& b, const PackLayout& l)
{
    pack.simpleCount = l.simple;
    pack.advancedCount = l.advanced;
    pack.curveCount = l.curves;
    pack.nameBytes = l.nameBytes;
    if (l.simple != 0)
        memcpy(pack.simpleRecords, b.base + l.simpleAt, size_t(l.simple) * QE_RN_SIMPLE_EMITTER_RECORD_BYTES);
    if (l.advanced != 0)
        memcpy(pack.advancedRecords, b.base + l.advancedAt, size_t(l.advanced) * QE_RN_ADVANCED_EMITTER_RECORD_BYTES);
    if (l.curves != 0)
        memcpy(pack.curveRecords, b.base + l.curvesAt, size_t(l.curves) * QE_RN_PARTICLE_CURVE_RECORD_BYTES);
    if (l.nameBytes != 0)
        memcpy(pack.names, b.base + l.namesAt, l.nameBytes);
}

// Takes one reference per table slot, so a material listed twice is counted twice.
// releaseGpuObjects gives back one per slot to match.
void resolveMaterials(QeRnParticleResourcePack& pack, const QeRnAssetBytes& b, const PackLayout& l,
                      QeRnResourceLookup& lookup)
{
    for (uint32_t m = 0; m < l.materials; ++m) {
        pack.materials[m] = static_cast<QeRnMaterialResource*>(lookup.findResource(b.dword(l.materialsAt + 8u * m)));
        pack.materials[m]->addRef();
    }
    pack.materialCount = l.materials;
}

// Record indices of all entries first, then all their order words.
void copyEntries(QeRnParticleResourcePack& pack, const QeRnAssetBytes& b, const PackLayout& l)
{
    uint64_t at = l.effectsAt;
    uint32_t* indices = pack.indexWords;
    // The array is split in half. For two effects with 3 and 2 emitters it has 10 words: indices
    // fill 0 to 2 and 3 to 4, orders fill 5 to 7 and 8 to 9.
    uint32_t* orders = pack.indexWords + l.indexWords / 2;
    for (uint32_t e = 0; e < l.effects; ++e) {
        QeRnParticleEffectEntry& entry = pack.effects[e];
        entry.id = b.word(at);
        // Name offsets stay valid because the name block was copied whole; copyTables must have
        // run before the names are read.
        entry.name = pack.names + b.word(at + 4);
        entry.simpleCount = b.word(at + 8);
        entry.advancedCount = b.word(at + 12);
        entry.curveCount = b.word(at + 16);
        entry.loopWord = b.word(at + 20);
        const uint32_t emitters = entry.simpleCount + entry.advancedCount;
        const uint64_t words = at + 4u * QE_RN_PK_ENTRY_WORDS;
        for (uint32_t i = 0; i < emitters; ++i) {
            indices[i] = b.word(words + 4u * i);
            orders[i] = b.word(words + 4u * (emitters + i));
        }
        entry.simpleIndices = indices;
        // Simple and advanced indices of an effect are adjacent, so the advanced ones start right
        // after simpleCount words.
        entry.advancedIndices = indices + entry.simpleCount;
        entry.order = orders;
        indices += emitters;
        orders += emitters;
        // Must step exactly as checkEntries does, two 4-byte words per emitter, or the following
        // entries would be read from unchecked places.
        at = words + 8u * emitters;
    }
    pack.effectCount = l.effects;
}

// Needs the entries and names in place. A duplicate name refuses the whole pack, as a lookup could
// reach only one of the two effects; other insert errors are passed on.
QEerrno fillNameMap(QeRnParticleResourcePack& pack, uint64_t id)
{
    for (uint32_t e = 0; e < pack.effectCount; ++e) {
        const QEerrno err = pack.nameMap->insert(pack.effects[e].name, e);
        if (err == QE_EEXIST)
            return refuse(id, "two effects share a name");
        if (err != QE_OK)
            return qeSetErrno(err);
    }
    return QE_OK;
}

} // namespace

// Frees memory only and gives back no material reference; that is the work of releaseGpuObjects.
// Tables may be null here, from a zero count or a failed allocation. The map goes before the names
// its keys point to.
QeRnParticleResourcePack::~QeRnParticleResourcePack()
{
    qeDeleteFromPoolAndNull(pool, nameMap);
    pool->deallocate(materials);
    pool->deallocate(simpleRecords);
    pool->deallocate(advancedRecords);
    pool->deallocate(curveRecords);
    pool->deallocate(effects);
    pool->deallocate(indexWords);
    pool->deallocate(names);
}

// Afterwards lookups by name find nothing, while the effect entries themselves stay until
// destruction. Clearing the slots and the count keeps a second call from releasing a material
// twice.
void QeRnParticleResourcePack::releaseGpuObjects(QeGfxDX11&)
{
    if (nameMap != nullptr)
        nameMap->clear();
    for (uint32_t m = 0; m < materialCount; ++m) {
        if (materials[m] != nullptr && materials[m]->refCount > 0)
            materials[m]->release();
        materials[m] = nullptr;
    }
    materialCount = 0;
}

// Gives null for a null name, an unknown name or a pack whose map was cleared. The entry belongs
// to the pack and must not outlive it.
const QeRnParticleEffectEntry* QeRnParticleResourcePack::findEffectByName(const char* name)
{
    const uint32_t* index = nameMap != nullptr && name != nullptr ? nameMap->findValue(name) : nullptr;
    return index != nullptr ? &effects[*index] : nullptr;
}

// Linear scan; loading does not compare ids, so with a repeated id the first entry wins.
const QeRnParticleEffectEntry* QeRnParticleResourcePack::findEffectById(uint32_t id) const
{
    for (uint32_t e = 0; e < effectCount; ++e)
        if (effects[e].id == id)
            return &effects[e];
    return nullptr;
}

// On failure out stays null and the error code is returned.
QEerrno qeRnLoadParticlePack(QeIAllocPool& pool, const QeRnCreationContext& context, QeRnParticleResourcePack** out)
{
    *out = nullptr;
    const uint64_t id = context.assetId();
    const QeRnAssetBytes b{context.header.address, context.header.size};
    PackLayout layout{}; // whole before the reader fills it: a refused pack leaves no field unset
    QEerrno err = readHeader(b, id, &layout);
    if (err == QE_OK)
        err = checkEntries(b, id, &layout);
    if (err == QE_OK)
        err = checkCurveRecords(b, id, layout);
    if (err == QE_OK)
        err = checkMaterials(b, id, layout, *context.manager);
    if (err != QE_OK)
        return err;

    // All checks come before the first allocation, so a refused layout needs no clean-up.
    QeRnParticleResourcePack* pack = qeNewFromPool<QeRnParticleResourcePack>(&pool, &pool);
    if (pack == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (!allocateTables(*pack, pool, layout)) {
        qeRnDiscardResource(pack, *context.device);
        return qeSetErrno(QE_ENOMEM);
    }
    copyTables(*pack, b, layout);
    resolveMaterials(*pack, b, layout, *context.manager);
    copyEntries(*pack, b, layout);
    err = fillNameMap(*pack, id);
    // Registration comes last, so that only a completely filled pack is entered under the asset
    // id.
    if (err == QE_OK)
        err = context.manager->registerResource(id, pack);
    if (err != QE_OK) {
        qeRnDiscardResource(pack, *context.device);
        return qeSetErrno(err);
    }
    *out = pack;
    return QE_OK;
}

// The factory interface has no error result: null means failure, and the code is left in errno by
// the loader.
QeRnResource* QeRnParticlePackFactory::create(const QeRnCreationContext& context)
{
    QeRnParticleResourcePack* pack = nullptr;
    return qeRnLoadParticlePack(pool, context, &pack) == QE_OK ? pack : nullptr;
}

} // namespace qevo
