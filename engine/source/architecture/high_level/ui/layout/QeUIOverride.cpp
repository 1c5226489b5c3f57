// Override records, their table and their reader.
#include "architecture/high_level/ui/layout/QeUIOverride.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBlockPool.h"
#include "architecture/high_level/ui/layout/QeUIDocument.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QePoolNew.h"

#include <cstring>

namespace qevo {

// Reads override records from a document and keeps them in a table keyed by the hash of their
// name. Each dictionary becomes one record, whose setBits tell which groups of values were really
// stored, and its children follow as records of their own in the same flat table. The records live
// in a pool, the map holds pointers to them, and a small cache in front of the map answers
// repeated lookups. A later record with a known name is assigned over the first in place, so
// pointers already handed out see the new values.
QeUIOverride::QeUIOverride()
    : key(0), setBits(0), tint(kOpaqueBlack), transform{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
      texture(0), renderTarget{}, textureObject(0), hue(0.0f), saturation(0.0f), value(0.0f),
      filter(minMagMipLinear), addressMode(clamp), anisotropy(1), fade(1.0f)
{
}

void QeUIOverride::setRenderTargetInput(const char* name, uint32_t length)
{
    // Longer names are cut. The terminator can land at index kMaxRenderTarget, so the buffer needs
    // one character more than that.
    const uint32_t kept = length < kMaxRenderTarget ? length : kMaxRenderTarget;
    memcpy(renderTarget, name, kept);
    renderTarget[kept] = '\0';
}

void QeUIOverride::setHsv(float h, float s, float v)
{
    hue = h;
    saturation = s;
    value = v;
}

QeUIOverrideTable::QeUIOverrideTable(QeIAllocPool& pool_) : allocator(&pool_)
{
    // Either allocation may fail; set then stores nothing and find returns null.
    pool = qeNewFromPool<QeUIBlockPool>(&pool_, pool_, uint32_t(sizeof(QeUIOverride)), kPoolSize, QeAllocDesc("UI overrides"));
    map = qeNewFromPool<Map>(&pool_, pool_, 8u, kPoolSize, 4.0f, false);
}

QeUIOverrideTable::~QeUIOverrideTable()
{
    // The map holds only pointers, so the records are returned while both still exist, and the
    // pool is deleted last.
    if (map != nullptr && pool != nullptr) {
        for (auto* node = map->first(); node != map->end(); node = map->next(node))
            pool->deallocate(node->value.value);
    }
    qeDeleteFromPoolAndNull(allocator, map);
    qeDeleteFromPoolAndNull(allocator, pool);
}

uint32_t QeUIOverrideTable::size() const
{
    return map != nullptr ? map->size() : 0;
}

// Fibonacci hashing: the top bits of the product mix every bit of the djb2 key.
static uint32_t recentSlot(uint32_t key, uint32_t bits)
{
    // The bits argument must lie between 1 and 32, since a shift by 32 is undefined. With 4 bits,
    // key 1 gives 2654435769 >> 28 = 9.
    return uint32_t(key * 2654435769u) >> (32 - bits);
}

QeUIOverride* QeUIOverrideTable::find(uint32_t key) const
{
    // A lookup may write this slot although the method is const, so two threads must not search
    // one table at the same time.
    Recent& slot = recent[recentSlot(key, kRecentBits)];
    if (slot.record != nullptr && slot.key == key)
        return slot.record;
    if (map == nullptr)
        return nullptr;
    QeUIOverride* const* found = map->findValue(key);
    // Misses are not cached, so a key added later is found on its next lookup.
    if (found == nullptr)
        return nullptr;
    slot = Recent{key, *found};
    return *found;
}

// The key is returned whether or not the record was stored: a full table or a failed allocation
// drops it without a code, and only find can tell.
uint32_t QeUIOverrideTable::set(const char* name, const QeUIOverride& record)
{
    const uint32_t key = qeUIHashName(name);
    if (QeUIOverride* existing = find(key)) {
        existing->assign(record);
        existing->key = key;
        return key;
    }
    // Only new names need room; a full table still updates the names it has.
    if (map == nullptr || pool == nullptr || map->size() >= kPoolSize)
        return key;
    void* place = pool->allocate(sizeof(QeUIOverride), alignof(QeUIOverride));
    if (place == nullptr)
        return key;
    QeUIOverride* stored = new (place) QeUIOverride(record);
    // Records read from a document carry key 0, so the table fills in the hash itself.
    stored->key = key;
    // Without a map entry nothing could reach the record again, so its block goes straight back.
    if (map->insert(key, stored) != QE_OK)
        pool->deallocate(stored);
    return key;
}

static bool filterCode(const char* text, uint32_t length, int32_t* code)
{
    static const char* const kNames[] = {"MIN_MAG_MIP_POINT", "MIN_MAG_POINT_MIP_LINEAR", "MIN_POINT_MAG_LINEAR_MIP_POINT",
                                         "MIN_POINT_MAG_MIP_LINEAR", "MIN_LINEAR_MAG_POINT_MIP_LINEAR",
                                         "MIN_MAG_LINEAR_MIP_POINT", "MIN_MAG_MIP_LINEAR", "ANISOTROPIC"};
    // The code is the position plus one: MIN_MAG_MIP_POINT gives 1 and ANISOTROPIC gives 8. Case
    // matters, and the length is compared first because the text may lack a terminator.
    for (int32_t i = 0; i < 8; ++i) {
        if (strlen(kNames[i]) == length && memcmp(kNames[i], text, length) == 0) {
            *code = i + 1;
            return true;
        }
    }
    return false;
}

static bool addressCode(const char* text, uint32_t length, int32_t* code)
{
    static const char* const kNames[] = {"WRAP", "MIRROR", "CLAMP"};
    // WRAP, MIRROR and CLAMP give 1, 2 and 3. An unknown name leaves the code untouched, so the
    // record keeps its default.
    for (int32_t i = 0; i < 3; ++i) {
        if (strlen(kNames[i]) == length && memcmp(kNames[i], text, length) == 0) {
            *code = i + 1;
            return true;
        }
    }
    return false;
}

static void readTint(const QeUIDocDict& dict, QeUIOverride& record)
{
    static const char* const kKeys[] = {"tintred", "tintgreen", "tintblue", "tintalpha"};
    int32_t channel[4];
    for (uint32_t i = 0; i < 4; ++i) {
        // All four channels or none: one missing channel leaves the default tint and its bit
        // unset.
        if (qeUIDictGetInt(dict, kKeys[i], &channel[i]) != QE_OK)
            return;
    }
    // Scales 0 to 255 down to 0 to 1, so 51 becomes 0.2. Values outside that range are not clamped
    // here.
    record.tint = qePackColourRGBA(float(channel[0]) / 255.0f, float(channel[1]) / 255.0f, float(channel[2]) / 255.0f,
                                   float(channel[3]) / 255.0f);
    record.setBits |= QeUIOverride::tintSet;
}

static void readSampler(const QeUIDocDict& dict, QeUIOverride& record)
{
    const char* text = nullptr;
    uint32_t length = 0;
    // The three sampler settings share one bit. A record that stores only anisotropic therefore
    // also brings the default filter and address mode with it.
    if (qeUIDictGetText(dict, "filter", &text, &length) == QE_OK && filterCode(text, length, &record.filter))
        record.setBits |= QeUIOverride::samplerSet;
    if (qeUIDictGetText(dict, "addressMode", &text, &length) == QE_OK && addressCode(text, length, &record.addressMode))
        record.setBits |= QeUIOverride::samplerSet;
    if (qeUIDictGetInt(dict, "anisotropic", &record.anisotropy) == QE_OK)
        record.setBits |= QeUIOverride::samplerSet;
}

// Every dictionary read costs one of `budget`, which starts at what the package could hold: a list
// that names a dictionary twice, or one of its holders, cannot make the read grow beyond it.
static QEerrno readOverrideAt(QeUIOverrideTable& table, const QeValuePackage& package, const QeUIDocDict& dict,
                              uint32_t depth, uint32_t* budget)
{
    if (*budget == 0)
        return qeSetErrno(QE_EIO);
    --*budget;
    char name[256];
    // A dictionary without a name is passed over together with its children. That is no error, but
    // it has already cost one of the budget.
    if (qeUIDictCopyText(dict, "name", name, sizeof(name)) != QE_OK)
        return QE_OK;
    QeUIOverride record;
    readTint(dict, record);
    if (qeUIDictGetAssetId(dict, "textureGuid", &record.texture) == QE_OK)
        record.setBits |= QeUIOverride::textureSet;
    const char* text = nullptr;
    uint32_t length = 0;
    if (qeUIDictGetText(dict, "rtTexInput", &text, &length) == QE_OK && length != 0 && text[0] != '\0') {
        record.setRenderTargetInput(text, length);
        record.setBits |= QeUIOverride::renderTargetSet;
    }
    if (qeUIDictGetMatrix(dict, "transform", &record.transform) == QE_OK)
        record.setBits |= QeUIOverride::transformSet;
    // Read into a local first, so a record with a hue but no value keeps all three defaults.
    float hsv[3];
    if (qeUIDictGetFloat(dict, "hue", &hsv[0]) == QE_OK && qeUIDictGetFloat(dict, "saturation", &hsv[1]) == QE_OK &&
        qeUIDictGetFloat(dict, "value", &hsv[2]) == QE_OK) {
        record.setHsv(hsv[0], hsv[1], hsv[2]);
        record.setBits |= QeUIOverride::hsvSet;
    }
    readSampler(dict, record);
    // Stored before the children are read, so a malformed child does not undo its parent.
    table.set(name, record);
    uint32_t childrenWord = 0;
    QeUIDocList children;
    if (qeUIDictFind(dict, "children", &childrenWord) != QE_OK || !qeUIIsList(package, childrenWord))
        return QE_OK;
    // Nested overrides are checked against the same depth as element trees, so a list that
    // refers back to one of its holders cannot recurse without end.
    if (depth + 1 >= QE_UI_MAX_DOCUMENT_DEPTH || qeUIBindList(package, childrenWord, &children) != QE_OK)
        return qeSetErrno(QE_EIO);
    for (uint32_t i = 0; i < children.size(); ++i) {
        QeUIDocDict child;
        if (qeUIBindDict(package, children.item(i), &child) != QE_OK)
            return qeSetErrno(QE_EIO);
        const QEerrno err = readOverrideAt(table, package, child, depth + 1, budget);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

static uint32_t dictionaryBudget(const QeValuePackage& package)
{
    // Counts eight bytes a dictionary: a package of 800 bytes allows 101 reads. The extra one
    // keeps the budget above zero for a tiny package.
    return package.size / 8 + 1;
}

QEerrno qeUIReadOverride(QeUIOverrideTable& table, const QeValuePackage& package, const QeUIDocDict& dict)
{
    uint32_t budget = dictionaryBudget(package);
    return readOverrideAt(table, package, dict, 0, &budget);
}

QEerrno qeUIReadOverrideList(QeUIOverrideTable& table, const QeValuePackage& package, const QeUIDocList& list)
{
    // One budget serves the whole list, so many items naming the same large subtree cannot each
    // spend a full one.
    uint32_t budget = dictionaryBudget(package);
    for (uint32_t i = 0; i < list.size(); ++i) {
        QeUIDocDict dict;
        if (qeUIBindDict(package, list.item(i), &dict) != QE_OK)
            return qeSetErrno(QE_EIO);
        // A malformed item does not stop the list while budget remains, and the items after it are
        // still read. Only a failure with the budget used up ends it.
        if (readOverrideAt(table, package, dict, 0, &budget) != QE_OK && budget == 0)
            return QE_EIO;
    }
    return QE_OK;
}

} // namespace qevo
