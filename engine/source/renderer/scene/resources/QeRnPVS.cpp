/*
 * Loads sets of named bit ranges and grid cells with bit fields from asset bytes, and answers
 * lookups by name, by cell key and by position. Loading takes two passes: the first walks the
 * block, checks offsets and sizes and totals them in a PvsLayout; the second allocates tables of
 * those sizes and copies without checking again. Names end up sorted by text and cells by key,
 * which the binary searches depend on. A registered set is linked into its factory's list and its
 * id becomes the factory's current one; the destructors of set and factory undo those ties in
 * whichever order they run.
 */
#include "renderer/scene/resources/QeRnPVS.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QeFixedBlockPool.h"
#include "renderer/scene/resources/QeRnAssetBytes.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <new>

namespace qevo {

const QeObjectTypeInfo QeRnPVSResource::typeInfo("RnPVSRes", "QeRnPVSResource", &QeRnResource::typeInfo);

namespace {

// The names start after a 16-byte header, of which this loader reads just the name count at byte
// 12.
const uint32_t kNamesAt = 16;
// Key at 0, three centre floats at 4, data length at 16 and stride at 20; the cell's bits follow.
const uint32_t kCellHeader = 24;
// Four groups of three 4-byte values and one count: 4 x 12 + 4 = 52.
const uint32_t kGridBytes = 52; // max, min, counts, extent, cell count

QEerrno refuse(uint64_t id, const char* why)
{
    qeTrace("PVS 0x%016" PRIx64 " refused: %s\n", id, why);
    return qeSetErrno(QE_EFTYPE);
}

} // namespace

QeRnPVSResource::~QeRnPVSResource()
{
    // A set that failed to load was never linked, and one whose factory has gone has a null owner;
    // both skip the unlinking.
    if (owner != nullptr && current) {
        uint64_t expected = id;
        // Clears the current id only if it still names this set, so destroying an older set does
        // not disturb a newer one. The id goes to 0, not back to a set loaded earlier.
        owner->currentId.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
        (previous != nullptr ? previous->next : owner->loaded) = next;
        if (next != nullptr)
            next->previous = previous;
    }
    // Some blocks are null when the set had no such data or an allocation failed partway.
    void* blocks[4] = {names, cells, bitBlock, nameBlock};
    for (void* block : blocks)
        if (block != nullptr)
            pool->deallocate(block);
}

// Binary search in the strcmp order that copyNames leaves. The outputs are written only when the
// name is found.
bool QeRnPVSResource::findName(const char* name, uint32_t* bitCount, uint32_t* firstBit) const
{
    if (name == nullptr)
        return false;
    const QeRnPVSName* begin = names;
    const QeRnPVSName* end = names + nameCount;
    const QeRnPVSName* at =
        std::lower_bound(begin, end, name, [](const QeRnPVSName& n, const char* key) { return strcmp(n.name, key) < 0; });
    if (at == end || strcmp(at->name, name) != 0)
        return false;
    *bitCount = at->bitCount;
    *firstBit = at->firstBit;
    return true;
}

const QeRnPVSCell* QeRnPVSResource::findCell(uint32_t key) const
{
    const QeRnPVSCell* begin = cells;
    const QeRnPVSCell* end = cells + cellCount;
    const QeRnPVSCell* at =
        std::lower_bound(begin, end, key, [](const QeRnPVSCell& c, uint32_t k) { return c.key < k; });
    return at != end && at->key == key ? at : nullptr;
}

// Finds the cell index on each axis, then the key, in which x runs fastest, then z, then y. With
// counts of 4, 3 and 2 for x, y and z, the indices 2, 1 and 1 give 2 + 4 x (1 + 2 x 1) = 14.
const QeRnPVSCell* QeRnPVSResource::findCellAt(const float p[3]) const
{
    uint64_t index[3];
    for (uint32_t a = 0; a < 3; ++a) {
        if (counts[a] == 0)
            return nullptr;
        // A box that is flat on this axis is accepted by the loader and gives a size of 0. The
        // division then yields NaN or an infinity, and the test below turns both away.
        const float size = (boxMax[a] - boxMin[a]) / float(counts[a]);
        const float f = floorf((p[a] - boxMin[a]) / size);
        // NaN and positions outside the box have no cell; the maximum face is the last cell.
        if (!(f >= 0.0f) || f > float(counts[a]))
            return nullptr;
        // With a box from 0 to 40 and four cells, 25 gives index 2, while 40 gives 4 and is
        // brought back to 3.
        index[a] = uint64_t(f) == counts[a] ? counts[a] - 1 : uint64_t(f);
    }
    const uint64_t key = index[0] + uint64_t(counts[0]) * (index[2] + uint64_t(counts[2]) * index[1]);
    if (key >= uint64_t(counts[0]) * counts[1] * counts[2] || key > 0xFFFFFFFFu)
        return nullptr;
    // A position inside the grid can still return null, since the asset need not store a record
    // for each key.
    return findCell(uint32_t(key));
}

namespace {

// Where the parts of a set lie in its asset bytes, found and checked before anything is made.
struct PvsLayout {
    uint32_t nameCount;
    uint64_t nameBytes; // the names' texts with their terminators
    // Offset just past the last name entry; the grid has no fixed place because names vary in
    // length.
    uint64_t grid;
    uint32_t cellCount;
    uint64_t cellsAt;
    uint64_t bitBytes; // every cell's stride rounded up to 16, summed
};

// 20 becomes 32, while 0 and 16 stay as they are.
uint64_t roundTo16(uint64_t bytes) { return (bytes + 15u) & ~uint64_t(15); }

// An entry is a block length, a used length, the text block and two more words, so it takes 16
// bytes plus the block length. A first entry with a block of 8 ends at 16 + 24 = 40, where the
// next one starts.
QEerrno readNames(const QeRnAssetBytes& b, uint64_t id, PvsLayout* layout)
{
    const uint32_t nameCount = b.word(12);
    // Every named entry takes at least 16 bytes: checked before anything is reserved for them.
    if (uint64_t(nameCount) * 16 > b.size)
        return refuse(id, "more names than bytes");
    uint64_t at = kNamesAt;
    uint64_t nameBytes = 0;
    for (uint32_t i = 0; i < nameCount; ++i) {
        if (!b.has(at, 8))
            return refuse(id, "names past the end");
        const uint32_t length = b.word(at), used = b.word(at + 4);
        // The used length must fit in the block because copyNames copies that many bytes. The sum
        // is done in 64 bits so that a length near the 32-bit limit cannot wrap.
        if (used > length || !b.has(at + 8, uint64_t(length) + 8))
            return refuse(id, "a name past its block or the end");
        // The extra byte is for the terminator that copyNames adds; the text in the asset is not
        // required to have one.
        nameBytes += uint64_t(used) + 1;
        at += 8 + uint64_t(length) + 8;
    }
    layout->nameCount = nameCount;
    layout->nameBytes = nameBytes;
    layout->grid = at;
    return QE_OK;
}

// The box must be a real box and the grid's keys must fit in 32 bits.
QEerrno readGrid(const QeRnAssetBytes& b, uint64_t id, PvsLayout* layout)
{
    const uint64_t grid = layout->grid;
    if (!b.has(grid, kGridBytes))
        return refuse(id, "no grid after the names");
    uint64_t keys = 1;
    for (uint32_t a = 0; a < 3; ++a) {
        const float high = b.real(grid + 4 * a), low = b.real(grid + 12 + 4 * a);
        if (!std::isfinite(high) || !std::isfinite(low) || !(low <= high))
            return refuse(id, "a box that is not finite or has its minimum above its maximum");
        // The running product is at most 32 bits wide before each step, so multiplying by another
        // 32-bit count cannot overflow 64 bits. A count of zero passes here, and findCellAt then
        // finds no cell.
        keys *= b.word(grid + 24 + 4 * a);
        if (keys > 0xFFFFFFFFu)
            return refuse(id, "more grid cells than 32-bit keys");
    }
    layout->cellCount = b.word(grid + 48);
    layout->cellsAt = grid + kGridBytes;
    return QE_OK;
}

// Each cell gives its own data length and stride; the length must fit in the stride and the
// stride in the asset.
QEerrno readCells(const QeRnAssetBytes& b, uint64_t id, PvsLayout* layout)
{
    // Each cell takes at least its 24-byte header, so this bounds the count before the walk and
    // before a table is sized by it.
    if (uint64_t(layout->cellCount) * kCellHeader > b.size)
        return refuse(id, "more cells than bytes");
    uint64_t at = layout->cellsAt;
    uint64_t bitBytes = 0;
    for (uint32_t c = 0; c < layout->cellCount; ++c) {
        if (!b.has(at, kCellHeader))
            return refuse(id, "cells past the end");
        const uint32_t dataBytes = b.word(at + 16), stride = b.word(at + 20);
        if (dataBytes > stride || !b.has(at + kCellHeader, stride))
            return refuse(id, "a cell past the end or its data longer than its stride");
        // Rounded strides are summed, not raw ones, because copyGridAndCells advances its output
        // by the rounded size for each cell.
        bitBytes += roundTo16(stride);
        at += kCellHeader + uint64_t(stride);
    }
    if (bitBytes > 0x7FFFFFFFu || layout->nameBytes > 0x7FFFFFFFu)
        return refuse(id, "bit fields too large");
    layout->bitBytes = bitBytes;
    return QE_OK;
}

// The order is fixed: readGrid starts at the offset readNames found, and readCells needs the count
// and offset from readGrid. The first refusal ends the walk.
QEerrno readLayout(const QeRnAssetBytes& b, uint64_t id, PvsLayout* layout)
{
    if (b.base == nullptr || !b.has(0, kNamesAt))
        return refuse(id, "shorter than its header");
    QEerrno err = readNames(b, id, layout);
    if (err == QE_OK)
        err = readGrid(b, id, layout);
    if (err == QE_OK)
        err = readCells(b, id, layout);
    return err;
}

// False when a table could not be allocated; the set then holds what was.
bool allocateTables(QeRnPVSResource& pvs, QeIAllocPool& pool, const PvsLayout& layout)
{
    pvs.names = qeRnAllocateTable<QeRnPVSName>(pool, layout.nameCount);
    pvs.nameBlock = static_cast<char*>(qeRnAllocateZeroed(pool, layout.nameBytes, 1, 1));
    pvs.cells = qeRnAllocateTable<QeRnPVSCell>(pool, layout.cellCount, 16);
    // An aligned start together with strides rounded to 16 puts each cell's bits on a 16-byte
    // boundary.
    pvs.bitBlock = static_cast<uint8_t*>(qeRnAllocateZeroed(pool, layout.bitBytes, 1, 16));
    // A null table counts as a failure only where the layout asked for something, so a set without
    // names or cells still loads.
    return !((layout.nameCount != 0 && (pvs.names == nullptr || pvs.nameBlock == nullptr)) ||
             (layout.cellCount != 0 && pvs.cells == nullptr) || (layout.bitBytes != 0 && pvs.bitBlock == nullptr));
}

bool byName(const QeRnPVSName& x, const QeRnPVSName& y) { return strcmp(x.name, y.name) < 0; }
// Texts are copied in file order, so their addresses give the order the names came in.
bool byArrival(const QeRnPVSName& x, const QeRnPVSName& y) { return x.name < y.name; }

// Names: copied, sorted. Of a name given twice the first entry stays (17 recorded); once the
// map holds `maxNames`, later names are refused (28 recorded).
void copyNames(QeRnPVSResource& pvs, const QeRnAssetBytes& b, const PvsLayout& layout, uint32_t maxNames, uint64_t id)
{
    // Walks the same offsets as readNames, which has already checked them against the asset's
    // size.
    uint64_t at = kNamesAt;
    char* text = pvs.nameBlock;
    for (uint32_t i = 0; i < layout.nameCount; ++i) {
        const uint32_t length = b.word(at), used = b.word(at + 4);
        memcpy(text, b.base + at + 8, used);
        text[used] = '\0';
        const uint64_t values = at + 8 + length;
        pvs.names[i] = QeRnPVSName{text, b.word(values + 4), b.word(values)};
        text += used + 1;
        at = values + 8;
    }
    // The sort must be stable: entries with equal names stay in file order, so the loop below
    // keeps the one that came first.
    std::stable_sort(pvs.names, pvs.names + layout.nameCount, byName);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < layout.nameCount; ++i) {
        if (kept != 0 && strcmp(pvs.names[kept - 1].name, pvs.names[i].name) == 0) {
            qeTrace("PVS 0x%016" PRIx64 ": name \"%s\" given twice, the first entry stays\n", id, pvs.names[i].name);
            qeSetErrno(QE_EEXIST);
            continue;
        }
        // Compacts in place; `kept` never passes `i`, so no entry is overwritten before it is
        // read.
        pvs.names[kept++] = pvs.names[i];
    }
    // Duplicates are already gone and do not count against the limit.
    if (kept > maxNames) {
        qeTrace("PVS 0x%016" PRIx64 ": %u names, the map holds %u; the later ones are left out\n", id, kept, maxNames);
        qeSetErrno(QE_ENOSPC);
        // The cut has to follow file order, not the alphabet. For names arriving as c, a, b with
        // room for two, this sort restores c, a, b, the cut drops b, and the second sort leaves a,
        // c for findName.
        std::sort(pvs.names, pvs.names + kept, byArrival);
        kept = maxNames;
        std::sort(pvs.names, pvs.names + kept, byName);
    }
    pvs.nameCount = kept;
}

// The grid's box and counts, then the cells, sorted by key; of a key given twice the first stays.
void copyGridAndCells(QeRnPVSResource& pvs, const QeRnAssetBytes& b, const PvsLayout& layout)
{
    const uint64_t grid = layout.grid;
    for (uint32_t a = 0; a < 3; ++a) {
        pvs.boxMax[a] = b.real(grid + 4 * a);
        pvs.boxMin[a] = b.real(grid + 12 + 4 * a);
        pvs.counts[a] = b.word(grid + 24 + 4 * a);
    }
    // The asset holds one extent for the whole grid; it is repeated in each cell's record.
    float extent[3];
    for (uint32_t a = 0; a < 3; ++a)
        extent[a] = b.real(grid + 36 + 4 * a);
    uint64_t cell = layout.cellsAt;
    uint8_t* bits = pvs.bitBlock;
    for (uint32_t c = 0; c < layout.cellCount; ++c) {
        const uint32_t dataBytes = b.word(cell + 16), stride = b.word(cell + 20);
        // For 18 data bytes in a stride of 20, the cell gets 32 bytes and a bit count of 256. The
        // 14 bytes after the data stay zero from the allocation, while the read position moves on
        // by 24 + 20 = 44.
        const uint64_t rounded = roundTo16(stride);
        QeRnPVSCell& record = pvs.cells[c];
        record.key = b.word(cell);
        for (uint32_t a = 0; a < 3; ++a) {
            record.centre[a] = b.real(cell + 4 + 4 * a);
            record.extent[a] = extent[a];
        }
        // With nothing to copy the bit block may be null, and memcpy must not be given a null
        // pointer even for zero bytes.
        if (dataBytes != 0)
            memcpy(bits, b.base + cell + kCellHeader, dataBytes);
        record.bits = bits;
        record.byteCount = uint32_t(rounded);
        record.bitCount = uint32_t(rounded * 8);
        bits += rounded;
        cell += kCellHeader + uint64_t(stride);
    }
    // Only the records move; their `bits` pointers stay valid because the bit block is not
    // reordered. The bits of a dropped duplicate remain in the block, unreferenced.
    std::stable_sort(pvs.cells, pvs.cells + layout.cellCount,
                     [](const QeRnPVSCell& x, const QeRnPVSCell& y) { return x.key < y.key; });
    uint32_t kept = 0;
    for (uint32_t c = 0; c < layout.cellCount; ++c)
        if (kept == 0 || pvs.cells[kept - 1].key != pvs.cells[c].key)
            pvs.cells[kept++] = pvs.cells[c];
    pvs.cellCount = kept;
}

} // namespace

// Nothing is allocated until the layout has been accepted. On failure `*out` stays null and the
// factory's list and current id are unchanged, because the set is linked only after registration
// succeeds.
QEerrno qeRnLoadPVS(QeRnPVSFactory& factory, const QeRnCreationContext& context, QeRnPVSResource** out)
{
    *out = nullptr;
    const uint64_t id = context.assetId();
    const QeRnAssetBytes b{context.header.address, context.header.size};
    PvsLayout layout{}; // whole before the reader fills it: a refused block leaves no field unset
    const QEerrno layoutErr = readLayout(b, id, &layout);
    if (layoutErr != QE_OK)
        return layoutErr;

    QeIAllocPool& pool = factory.getPool();
    void* memory = pool.allocate(sizeof(QeRnPVSResource), alignof(QeRnPVSResource));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Built before its tables, so that a partly filled set can be discarded as a whole when an
    // allocation fails.
    QeRnPVSResource* pvs = new (memory) QeRnPVSResource(&pool, &factory, id);
    if (!allocateTables(*pvs, pool, layout)) {
        qeRnDiscardResource(pvs, *context.device);
        return qeSetErrno(QE_ENOMEM);
    }
    copyNames(*pvs, b, layout, factory.getMaxNames(), id);
    copyGridAndCells(*pvs, b, layout);

    const QEerrno err = context.manager->registerResource(id, pvs);
    if (err != QE_OK) {
        qeRnDiscardResource(pvs, *context.device);
        return qeSetErrno(err);
    }
    // Only a set that loaded becomes the current one.
    pvs->current = true;
    // New sets go to the front of the list. The links are plain pointers and only the current id
    // is atomic, so loading and destroying sets of one factory must not overlap.
    pvs->next = factory.loaded;
    if (factory.loaded != nullptr)
        factory.loaded->previous = pvs;
    factory.loaded = pvs;
    factory.currentId.store(id, std::memory_order_release);
    *out = pvs;
    return QE_OK;
}

// Given an object pool, it replaces `pool` altogether: the set and its tables are both requested
// from it, since qeRnLoadPVS uses a single pool for everything.
QeRnPVSFactory::QeRnPVSFactory(QeIAllocPool& pool, uint32_t maxNames, QeFixedBlockPool* objectPool)
    : pool(objectPool != nullptr ? static_cast<QeIAllocPool*>(objectPool) : &pool), objectPool(objectPool),
      maxNames(maxNames)
{
}

uint32_t QeRnPVSFactory::getObjectPools(const QeFixedBlockPool** out, uint32_t room) const
{
    if (objectPool == nullptr || room == 0)
        return 0;
    out[0] = objectPool;
    return 1;
}

// Sets may outlive the factory. Clearing their owner keeps their destructors from touching its
// list and id, but they still free into the pool, which must therefore last longer than they do.
QeRnPVSFactory::~QeRnPVSFactory()
{
    for (QeRnPVSResource* pvs = loaded; pvs != nullptr; pvs = pvs->next)
        pvs->owner = nullptr;
}

// The error code is not returned; the caller gets null for any failure.
QeRnResource* QeRnPVSFactory::create(const QeRnCreationContext& context)
{
    QeRnPVSResource* pvs = nullptr;
    return qeRnLoadPVS(*this, context, &pvs) == QE_OK ? pvs : nullptr;
}

} // namespace qevo
