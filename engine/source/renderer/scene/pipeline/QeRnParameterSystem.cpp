// The parameter system: registration tables, the build's layout and the writes through ranges.
#include "renderer/scene/pipeline/QeRnParameterSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/interfaces/QeRenderParameterScope.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/materials/QeRnMaterialType.h"
#include "renderer/scene/pipeline/QeRnParameterScope.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/pipeline/QeRnTargetTextureResource.h"
#include "renderer/scene/resources/QeRnResource.h"

#include <cstdio>
#include <cstring>

namespace qevo {

namespace {

// Collects scopes, shader symbols, named vectors and textures, and constant blocks in tables, then
// lays them out in build(). The layout holds one row of values and texture slots per scope list,
// and maps each name in a scope to a range of records that point at its copies in those rows.
// Writers look up a range index with findParameter() and a setter writes through the records;
// emitConstantBlocks() and the row getters read one list's row back. The tables outlive a build,
// while the layout is thrown away and remade by the next one. Only named parameters can join an
// existing layout.
typedef QeHashMap<const char*, void*> NameMap;
typedef QeHashMap<const char*, uint32_t> RangeMap;

enum NamedKind : uint32_t { NAMED_VECTOR = 0, NAMED_TEXTURE = 1 };

struct Symbol {
    uint32_t index;
    QeGfxSamplerState* sampler; // none until a sampler is set
    const char* name;
};

// Vectors and textures are numbered separately, so index is the column within a row of its own
// kind and not the position in namedOrder.
struct Named {
    uint32_t index; // among the vectors or among the textures
    uint32_t kind;
    float value[4];
    QeGfxSamplerState* sampler;
    const char* name;
};

struct Block {
    QeGfxConstantBlock* block;
    uint32_t bytes;
};

struct Pending {
    char* name; // from the system's pool
    QeRnScopeCallback callback;
    void* context;
    QeRenderParameterScope* scope;
    void* object;      // the render-side scope object
    const void* proxy; // its interface's proxy
};

// One block holding the record and its name behind it.
template <class R>
R* makeNamed(QeIAllocPool& pool, const char* name)
{
    // Record and name share one allocation, so a single deallocate frees both, and the name must
    // not be used after that. The maps are keyed with this name, which is why an entry leaves its
    // map before its record is freed. Names over 65535 characters give null.
    const size_t length = strlen(name);
    if (length > 0xFFFFu)
        return nullptr;
    void* memory = pool.allocate(static_cast<uint32_t>(sizeof(R) + length + 1), alignof(R) < 8 ? 8 : alignof(R));
    if (memory == nullptr)
        return nullptr;
    // The parentheses zero the plain records, so a new Symbol or Named has no sampler and index 0
    // until its maker fills it in.
    R* record = new (memory) R();
    char* copy = reinterpret_cast<char*>(record + 1);
    memcpy(copy, name, length + 1);
    record->name = copy;
    return record;
}

// Zeroed, 16-byte aligned; null for a size past 32 bits or no memory.
void* allocateZeroed(QeIAllocPool& pool, uint64_t bytes)
{
    if (bytes == 0 || bytes > 0xFFFFFFF0u)
        return nullptr;
    void* memory = pool.allocate(static_cast<uint32_t>(bytes), 16);
    if (memory != nullptr)
        memset(memory, 0, static_cast<size_t>(bytes));
    return memory;
}

} // namespace

// Each map finds a record by name and the array beside it keeps the order of registration. For
// scopes and symbols the array position equals the stored index, which holds only if both
// containers grow together; the add methods therefore undo the array step when the map step fails.
struct QeRnParameterSystem::Tables {
    explicit Tables(QeIAllocPool& pool)
        : scopes(pool, 8u, 0xFFFFu, 4.0f, false), symbols(pool, 8u, 0xFFFFu, 4.0f, false),
          named(pool, 8u, 0xFFFFu, 4.0f, false), scopeOrder(pool), symbolOrder(pool), namedOrder(pool), lists(pool),
          blocks(pool), pending(pool)
    {
    }
    NameMap scopes;  // name -> QeRnScopeEntry
    NameMap symbols; // name -> Symbol
    NameMap named;   // name -> Named
    QeArray<QeRnScopeEntry*> scopeOrder;
    QeArray<Symbol*> symbolOrder;
    QeArray<Named*> namedOrder;
    QeArray<QeRnScopeList*> lists;
    QeArray<Block> blocks;
    QeArray<Pending> pending;
    uint32_t namedVectors = 0;
    uint32_t namedTextures = 0;
};

// What a build made besides the flat arrays: one name -> range map per scope, and where each
// block starts in a list's row.
struct QeRnParameterSystem::Layout {
    RangeMap** scopeMaps = nullptr; // builtScopes of them
    uint32_t* blockOffsets = nullptr;
    uint32_t blockCount = 0;
};

QeRnParameterSystem::QeRnParameterSystem(QeIAllocPool& allocatorIn)
    : QeRnPlugin(&allocatorIn), pool(allocatorIn), tables(qeNewFromPool<Tables>(&allocatorIn, allocatorIn))
{
    // The default scope has to be the first one added: it gets index 0, and the code below passes
    // 0 to findParameter() to mean it.
    addScope(DEFAULT_SCOPE);
    defaultScope = tables != nullptr && tables->scopeOrder.size() != 0 ? tables->scopeOrder[0] : nullptr;
    scopeFactory = qeNewFromPool<QeRnParameterScopeFactory>(&pool, *this, pool);
    if (qeRnGetPluginHost() != nullptr)
        registerWithHost(&QeRenderParameterScope::typeInfo, scopeFactory);
}

QeRnParameterSystem::~QeRnParameterSystem()
{
    // The factory is taken off the host before it is deleted, so the host cannot ask a dead
    // factory for objects.
    unregisterFromHost();
    qeDeleteFromPool(&pool, scopeFactory);
    // The layout goes before the tables, because its range maps are keyed with the names stored
    // inside the records freed below.
    releaseLayout();
    if (tables == nullptr)
        return;
    for (uint32_t i = 0; i < tables->pending.size(); ++i)
        pool.deallocate(tables->pending[i].name);
    for (uint32_t i = 0; i < tables->lists.size(); ++i) {
        // The entries array is a real object and is deleted with its destructor; the list around
        // it came as raw memory from getScopeList() and is only deallocated.
        qeDeleteFromPool(&pool, tables->lists[i]->entries);
        pool.deallocate(tables->lists[i]);
    }
    for (uint32_t i = 0; i < tables->scopeOrder.size(); ++i)
        pool.deallocate(tables->scopeOrder[i]);
    for (uint32_t i = 0; i < tables->symbolOrder.size(); ++i)
        pool.deallocate(tables->symbolOrder[i]);
    for (uint32_t i = 0; i < tables->namedOrder.size(); ++i)
        pool.deallocate(tables->namedOrder[i]);
    qeDeleteFromPool(&pool, tables);
}

QEerrno QeRnParameterSystem::addConstantBlock(QeGfxConstantBlock* block)
{
    if (tables == nullptr || block == nullptr)
        return qeSetErrno(tables == nullptr ? QE_ENOMEM : QE_EINVAL);
    // A register is 16 bytes, so a block of 10 registers takes 160 bytes in each list's row. The
    // block stays the caller's. One added after a build has no storage until the next build.
    return tables->blocks.pushBack(Block{block, block->getRegisterCount() * 16u});
}

QeRnScopeEntry* QeRnParameterSystem::makeEntry(const char* name, uint32_t index)
{
    QeRnScopeEntry* entry = makeNamed<QeRnScopeEntry>(pool, name);
    if (entry != nullptr) {
        entry->allocator = &pool;
        entry->scopeIndex = index;
        entry->system = this;
    }
    return entry;
}

QEerrno QeRnParameterSystem::addScope(const char* name)
{
    if (tables == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (tables->scopes.findValue(name) != nullptr)
        return qeSetErrno(QE_EEXIST);
    if (tables->scopes.size() >= tables->scopes.getMaxElements())
        return qeSetErrno(QE_ENOSPC);
    // The map's size before the insertion is the index of the new scope and also its place in
    // scopeOrder.
    QeRnScopeEntry* entry = makeEntry(name, tables->scopes.size());
    if (entry == nullptr || tables->scopeOrder.pushBack(entry) != QE_OK) {
        pool.deallocate(entry);
        return qeSetErrno(QE_ENOMEM);
    }
    const QEerrno err = tables->scopes.insert(entry->name, entry);
    if (err != QE_OK) {
        // Takes back the pushBack above, so array positions and scope indices stay equal after a
        // failure.
        tables->scopeOrder.eraseAt(tables->scopeOrder.size() - 1);
        pool.deallocate(entry);
    }
    return err;
}

const QeRnScopeEntry* QeRnParameterSystem::findScope(const char* name) const
{
    void** found = tables != nullptr && name != nullptr ? tables->scopes.findValue(name) : nullptr;
    return found != nullptr ? static_cast<const QeRnScopeEntry*>(*found) : nullptr;
}

uint32_t QeRnParameterSystem::getScopeCount() const { return tables != nullptr ? tables->scopes.size() : 0; }

const QeRnScopeEntry* QeRnParameterSystem::getScopeAt(uint32_t index) const { return tables->scopeOrder[index]; }

QEerrno QeRnParameterSystem::registerShaderSymbol(const char* name)
{
    if (tables == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Registering a known symbol again succeeds and changes nothing, where addScope() reports a
    // repeated name as an error.
    if (tables->symbols.findValue(name) != nullptr)
        return QE_OK;
    Symbol* symbol = makeNamed<Symbol>(pool, name);
    if (symbol == nullptr || tables->symbolOrder.pushBack(symbol) != QE_OK) {
        pool.deallocate(symbol);
        return qeSetErrno(QE_ENOMEM);
    }
    // Set before the insertion, while the map's size still equals the symbol's place in
    // symbolOrder. The same number is the symbol's column in a list's row.
    symbol->index = tables->symbols.size();
    const QEerrno err = tables->symbols.insert(symbol->name, symbol);
    if (err != QE_OK) {
        tables->symbolOrder.eraseAt(tables->symbolOrder.size() - 1);
        pool.deallocate(symbol);
    }
    return err;
}

bool QeRnParameterSystem::hasSymbol(const char* name) const
{
    return tables != nullptr && tables->symbols.findValue(name) != nullptr;
}

uint32_t QeRnParameterSystem::getSymbolCount() const { return tables != nullptr ? tables->symbols.size() : 0; }

// Finds the symbols that a shader samples. A symbol counts only if the shader has a sampler slot
// under its name and a texture slot under that name with "Tex" added: "shadow" needs the sampler
// "shadow" and the texture "shadowTex". Both passes must apply the same test, since the second
// fills exactly the number of entries the first one counted. The entries come from the given pool
// and belong to the caller.
template <class Shader>
static QEerrno bindStage(const Shader* shader, const QeArray<Symbol*>& symbols,
                         QeIAllocPool& lists, QeRnGlobalTextureList* out)
{
    *out = QeRnGlobalTextureList();
    if (shader == nullptr)
        return QE_OK;
    // Counted first so the list is allocated with exactly its size.
    for (uint32_t pass = 0; pass < 2; ++pass) {
        uint32_t count = 0;
        for (uint32_t s = 0; s < symbols.size(); ++s) {
            // Holds a symbol name of up to 36 characters together with "Tex" and the terminator.
            char texture[40];
            snprintf(texture, sizeof(texture), "%sTex", symbols[s]->name);
            const int32_t samplerSlot = shader->getSamplerSlot(symbols[s]->name);
            const int32_t textureSlot = shader->getTextureSlot(texture);
            if (samplerSlot < 0 || textureSlot < 0)
                continue;
            if (pass == 1)
                out->entries[count] = {uint16_t(symbols[s]->index), uint8_t(textureSlot), int8_t(samplerSlot)};
            ++count;
        }
        // With no match the list stays empty with null entries, and nothing is allocated.
        if (pass == 1 || count == 0)
            break;
        out->entries = static_cast<QeRnGlobalTextureBinding*>(
            lists.allocate(count * uint32_t(sizeof(QeRnGlobalTextureBinding)), alignof(QeRnGlobalTextureBinding)));
        if (out->entries == nullptr)
            return qeSetErrno(QE_ENOMEM);
        out->count = count;
    }
    return QE_OK;
}

QEerrno QeRnParameterSystem::bindGlobalTextures(const QeGfxVertexShader* vertex, const QeGfxPixelShader* pixel,
                                                QeIAllocPool& lists, QeRnGlobalTextureList* vertexList,
                                                QeRnGlobalTextureList* pixelList) const
{
    *vertexList = QeRnGlobalTextureList();
    *pixelList = QeRnGlobalTextureList();
    if (tables == nullptr)
        return QE_OK;
    QEerrno err = bindStage(vertex, tables->symbolOrder, lists, vertexList);
    if (err == QE_OK)
        err = bindStage(pixel, tables->symbolOrder, lists, pixelList);
    // The vertex list may already be allocated when the pixel stage fails. It is freed and emptied
    // here, so after an error the caller has nothing to release.
    if (err != QE_OK && vertexList->entries != nullptr) {
        lists.deallocate(vertexList->entries);
        *vertexList = QeRnGlobalTextureList();
    }
    return err;
}

// Returns the column among the vectors or among the textures, which is the place in getVectorRow()
// or getNamedTextureRow(). It is not a range index: the setters need the one from findParameter().
// The initial argument depends on the kind: it points to four floats for a vector, but is the
// sampler pointer itself for a texture.
uint32_t QeRnParameterSystem::addNamed(const char* name, uint32_t kind, const void* initial)
{
    if (tables == nullptr)
        return NO_PARAMETER;
    // A known name of the same kind returns its existing column and the new initial value is
    // ignored. The same name with the other kind is refused.
    if (void** found = tables->named.findValue(name)) {
        const Named* known = static_cast<const Named*>(*found);
        return known->kind == kind ? known->index : NO_PARAMETER;
    }
    Named* named = makeNamed<Named>(pool, name);
    if (named == nullptr || tables->namedOrder.pushBack(named) != QE_OK) {
        pool.deallocate(named);
        return NO_PARAMETER;
    }
    named->kind = kind;
    // Each kind counts on its own: adding a vector, a texture and another vector gives columns 0,
    // 0 and 1.
    named->index = kind == NAMED_VECTOR ? tables->namedVectors : tables->namedTextures;
    if (kind == NAMED_VECTOR)
        memcpy(named->value, initial, sizeof(named->value));
    else
        named->sampler = static_cast<QeGfxSamplerState*>(const_cast<void*>(initial));
    if (tables->named.insert(named->name, named) != QE_OK) {
        tables->namedOrder.eraseAt(tables->namedOrder.size() - 1);
        pool.deallocate(named);
        return NO_PARAMETER;
    }
    // Counted only once the name is in the map, so a failed insertion leaves no gap in the
    // columns.
    ++(kind == NAMED_VECTOR ? tables->namedVectors : tables->namedTextures);
    if (built && !addLateNamedStorage(named->name, kind, named->index)) {
        // Entered without storage, its writes would be lost while reported done.
        tables->named.remove(named->name);
        tables->namedOrder.eraseAt(tables->namedOrder.size() - 1);
        --(kind == NAMED_VECTOR ? tables->namedVectors : tables->namedTextures);
        pool.deallocate(named);
        qeSetErrno(QE_ENOMEM);
        return NO_PARAMETER;
    }
    // New storage is zeroed, so the starting vector has to be written now. Scope 0 is in every
    // list, so its range reaches the copy in each list's row.
    if (built && kind == NAMED_VECTOR)
        setGroupVector(findParameter(0, named->name), named->value);
    else if (built && named->sampler != nullptr)
        setSampler(findParameter(0, named->name), named->sampler);
    return named->index;
}

// Everything is allocated before anything changes, so a failure leaves the built layout as it was.
bool QeRnParameterSystem::addLateNamedStorage(const char* name, uint32_t kind, uint32_t column)
{
    // Widens each row of one kind by a single column and adds the records for it. Existing range
    // indices keep their meaning, since new ranges are numbered after the old ones, but pointers
    // to the old rows, records and ranges are dead once this succeeds.
    Tables& t = *tables;
    const bool vector = kind == NAMED_VECTOR;
    const uint32_t columns = vector ? builtVectors : builtTextures;
    const uint32_t stride = vector ? 16u : uint32_t(sizeof(void*));
    // Only the column right after the last built one can be added; any other would leave a hole or
    // overlap a used one.
    if (column != columns)
        return false;
    const uint64_t oldRow = uint64_t(columns) * stride;
    const uint64_t newRow = oldRow + stride;
    uint8_t* oldStorage = vector ? reinterpret_cast<uint8_t*>(vectorStorage) : reinterpret_cast<uint8_t*>(textureSlots);

    // One record per (built list, scope of the list); a scope that does not know the name yet gets
    // one new range, numbered after every old one.
    uint64_t lateCount = 0;
    // Counts run over builtLists and not over the lists in the tables, because a list made since
    // the build has no row to widen.
    for (uint32_t j = 0; j < builtLists; ++j)
        lateCount += t.lists[j]->entries->size();
    uint32_t* scopeRange = builtScopes != 0
                               ? static_cast<uint32_t*>(allocateZeroed(pool, uint64_t(builtScopes) * sizeof(uint32_t)))
                               : nullptr;
    if (builtScopes != 0 && scopeRange == nullptr)
        return false;
    uint32_t newRanges = 0;
    // A block entry or a symbol may already have opened a range under this name in the scope. The
    // late records then join that range, so one write reaches both destinations.
    for (uint32_t s = 0; s < builtScopes; ++s) {
        const uint32_t* found = layout->scopeMaps[s]->findValue(name);
        scopeRange[s] = found != nullptr ? *found : NO_PARAMETER;
    }
    // Ranges are numbered in the order in which scopes are first met. With 10 old ranges the first
    // scope without one gets 10 and the next gets 11; a scope that is in no built list gets none.
    for (uint32_t j = 0; j < builtLists; ++j)
        for (const QeRnScopeEntry* entry : *t.lists[j]->entries)
            if (scopeRange[entry->scopeIndex] == NO_PARAMETER)
                scopeRange[entry->scopeIndex] = rangeCount + newRanges++;

    const uint64_t mergedRecordCount = recordCount + lateCount;
    const uint64_t mergedRangeCount = uint64_t(rangeCount) + newRanges;
    uint8_t* newStorage = builtLists != 0 ? static_cast<uint8_t*>(allocateZeroed(pool, builtLists * newRow)) : nullptr;
    auto* late = lateCount != 0 ? static_cast<QeRnParameterBinding*>(
                                      allocateZeroed(pool, lateCount * sizeof(QeRnParameterBinding)))
                                : nullptr;
    // A total above the limit leaves the pointer null, and the check below treats that like a
    // failed allocation.
    auto* mergedRecords = mergedRecordCount != 0 && mergedRecordCount <= 0x0FFFFFFFu
                              ? static_cast<QeRnParameterBinding*>(
                                    allocateZeroed(pool, mergedRecordCount * sizeof(QeRnParameterBinding)))
                              : nullptr;
    auto* mergedRanges = mergedRangeCount != 0 && mergedRangeCount <= 0x0FFFFFFFu
                             ? static_cast<QeRnParameterRange*>(
                                   allocateZeroed(pool, mergedRangeCount * sizeof(QeRnParameterRange)))
                             : nullptr;
    bool ok = (builtLists == 0 || newStorage != nullptr) && (lateCount == 0 || late != nullptr) &&
              (mergedRecordCount == 0 || mergedRecords != nullptr) && (mergedRangeCount == 0 || mergedRanges != nullptr);
    // Tells a range opened by this call from one that was there before. The undo path needs it as
    // well, or it would remove names that the layout already had.
    auto opensRange = [&](uint32_t s) { return scopeRange[s] != NO_PARAMETER && scopeRange[s] >= rangeCount; };
    uint32_t inserted = 0;
    // The counter stops at the scope whose insertion failed, so the undo loop takes back just the
    // insertions that succeeded.
    while (ok && inserted < builtScopes) {
        if (opensRange(inserted))
            ok = layout->scopeMaps[inserted]->insert(name, scopeRange[inserted]) == QE_OK;
        inserted += ok ? 1u : 0u;
    }
    if (!ok) {
        for (uint32_t s = 0; s < inserted; ++s)
            if (opensRange(s))
                layout->scopeMaps[s]->remove(name);
        pool.deallocate(scopeRange);
        pool.deallocate(newStorage);
        pool.deallocate(late);
        pool.deallocate(mergedRecords);
        pool.deallocate(mergedRanges);
        return false;
    }

    // The rows move to the wider storage with their values (slots keep their bindings); the old
    // records follow them.
    for (uint32_t j = 0; j < builtLists && columns != 0; ++j)
        memcpy(newStorage + j * newRow, oldStorage + j * oldRow, static_cast<size_t>(oldRow));
    // Only records pointing into the array being widened are moved; those for blocks, symbols and
    // the other kind keep their destination. They are changed in place, before joinLateRecords()
    // copies them.
    for (uint32_t i = 0; i < recordCount && columns != 0; ++i) {
        uint8_t* at = static_cast<uint8_t*>(records[i].destination);
        if (at < oldStorage || at >= oldStorage + builtLists * oldRow)
            continue;
        const uint64_t offset = uint64_t(at - oldStorage);
        // Row and place within the row are split and joined again with the new width. Going from 3
        // vectors to 4, rows grow from 48 to 64 bytes: offset 112 is row 2, byte 16, and becomes 2
        // x 64 + 16 = 144.
        records[i].destination = newStorage + (offset / oldRow) * newRow + offset % oldRow;
    }
    // Lists are walked in index order, so the late records come out sorted by list, as the merge
    // requires. The scopes of one list all point at the same new copy in its last column.
    uint32_t n = 0;
    for (uint32_t j = 0; j < builtLists; ++j)
        for (const QeRnScopeEntry* entry : *t.lists[j]->entries)
            late[n++] = QeRnParameterBinding{scopeRange[entry->scopeIndex], j, newStorage + j * newRow + oldRow,
                                             vector ? 16u : SLOT_SIZE};
    joinLateRecords(mergedRecords, mergedRanges, static_cast<uint32_t>(mergedRangeCount), late, n);

    pool.deallocate(scopeRange);
    pool.deallocate(late);
    // Only the slot array is freed. The bindings its pointers refer to live on through the copied
    // rows.
    pool.deallocate(oldStorage);
    pool.deallocate(records);
    pool.deallocate(ranges);
    if (vector) {
        vectorStorage = reinterpret_cast<float*>(newStorage);
        builtVectors = columns + 1;
    } else {
        textureSlots = reinterpret_cast<QeRnTextureBinding**>(newStorage);
        builtTextures = columns + 1;
    }
    records = mergedRecords;
    ranges = mergedRanges;
    recordCount = static_cast<uint32_t>(mergedRecordCount);
    rangeCount = static_cast<uint32_t>(mergedRangeCount);
    // Rows, records and ranges have moved, so pointers taken from the getters before this no
    // longer hold.
    ++layoutSerial;
    return true;
}

// Each range keeps its records sorted by list: an old range takes the name's late records among
// its own, a new range holds late records only.
void QeRnParameterSystem::joinLateRecords(QeRnParameterBinding* mergedRecords, QeRnParameterRange* mergedRanges,
                                          uint32_t mergedRangeCount, const QeRnParameterBinding* late,
                                          uint32_t lateCount) const
{
    // Runs on across all ranges, so the merged ranges lie back to back without gaps.
    uint32_t at = 0;
    for (uint32_t q = 0; q < mergedRangeCount; ++q) {
        mergedRanges[q].first = at;
        const QeRnParameterBinding* own = q < rangeCount ? records + ranges[q].first : nullptr;
        const uint32_t ownCount = q < rangeCount ? ranges[q].count : 0;
        uint32_t o = 0;
        for (uint32_t l = 0; l < lateCount; ++l) {
            if (late[l].range != q)
                continue;
            // Own records of the same list go before the late one. Own lists 0, 0, 1 with late
            // lists 0, 1 give own 0, own 0, late 0, own 1, late 1. writeListCopies() depends on
            // this, as it takes a list's records to be one unbroken run.
            while (o < ownCount && own[o].list <= late[l].list)
                mergedRecords[at++] = own[o++];
            mergedRecords[at++] = late[l];
        }
        while (o < ownCount)
            mergedRecords[at++] = own[o++];
        mergedRanges[q].count = at - mergedRanges[q].first;
    }
}

uint32_t QeRnParameterSystem::addNamedVector(const char* name, const float value[4])
{
    return addNamed(name, NAMED_VECTOR, value);
}

uint32_t QeRnParameterSystem::addNamedTexture(const char* name, QeGfxSamplerState* sampler)
{
    return addNamed(name, NAMED_TEXTURE, sampler);
}

QeRnScopeList* QeRnParameterSystem::getScopeList(const char* const* names, uint32_t count)
{
    if (tables == nullptr)
        return nullptr;
    // Any list that holds all known names is reused, even if it holds more: asking for A alone may
    // return a list of the default scope, A and B. Names that are no scope are passed over, so a
    // request with only such names returns the first list there is.
    for (uint32_t l = 0; l < tables->lists.size(); ++l) {
        QeRnScopeList* list = tables->lists[l];
        bool holdsAll = true;
        for (uint32_t n = 0; n < count && holdsAll; ++n) {
            const QeRnScopeEntry* entry = findScope(names[n]);
            holdsAll = entry == nullptr || list->entries->find(const_cast<QeRnScopeEntry*>(entry)) >= 0;
        }
        if (holdsAll)
            return list;
    }
    QeRnScopeList* list = static_cast<QeRnScopeList*>(pool.allocate(sizeof(QeRnScopeList), 8));
    QeArray<QeRnScopeEntry*>* entries = qeNewFromPool<QeArray<QeRnScopeEntry*>>(&pool, pool);
    // The default scope opens each list. That is what lets a write through scope 0 reach all rows.
    bool made = list != nullptr && entries != nullptr && entries->pushBack(defaultScope) == QE_OK;
    for (uint32_t n = 0; n < count && made; ++n) {
        QeRnScopeEntry* entry = const_cast<QeRnScopeEntry*>(findScope(names[n]));
        // Unknown and repeated names are left out; a scope entered twice would give its ranges two
        // records for the same copy.
        if (entry != nullptr && entries->find(entry) < 0)
            made = entries->pushBack(entry) == QE_OK;
    }
    if (made) {
        *list = QeRnScopeList{&pool, tables->lists.size(), entries};
        // The index stored in the list is its place in this array and later its row number. A list
        // made after a build has no row until the next one.
        made = tables->lists.pushBack(list) == QE_OK;
    }
    if (!made) {
        qeDeleteFromPool(&pool, entries);
        pool.deallocate(list);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return list;
}

uint32_t QeRnParameterSystem::getScopeListCount() const { return tables != nullptr ? tables->lists.size() : 0; }
QeRnScopeList* QeRnParameterSystem::getScopeListAt(uint32_t index) const { return tables->lists[index]; }

void QeRnParameterSystem::releaseLayout()
{
    // Bindings made on first need live in the slots.
    QeRnTextureBinding** slotArrays[2] = {symbolSlots, textureSlots};
    // Taken before the built counts are cleared below. After a build that stopped halfway the
    // counts may be set while an array is still null, hence the null test in the loop.
    const uint64_t slotCounts[2] = {symbolSlotCount, uint64_t(builtLists) * builtTextures};
    for (uint32_t a = 0; a < 2; ++a)
        for (uint64_t i = 0; slotArrays[a] != nullptr && i < slotCounts[a]; ++i)
            pool.deallocate(slotArrays[a][i]);
    if (layout != nullptr) {
        // The number of maps is builtScopes and not the current number of scopes, since scopes may
        // have been added after the build.
        for (uint32_t s = 0; layout->scopeMaps != nullptr && s < builtScopes; ++s)
            qeDeleteFromPool(&pool, layout->scopeMaps[s]);
        pool.deallocate(layout->scopeMaps);
        pool.deallocate(layout->blockOffsets);
        qeDeleteFromPool(&pool, layout);
    }
    pool.deallocate(records);
    pool.deallocate(ranges);
    pool.deallocate(blockStorage);
    pool.deallocate(symbolSlots);
    pool.deallocate(vectorStorage);
    pool.deallocate(textureSlots);
    // Pointers and counts are reset so that a second call finds nothing to free: build() calls
    // this at its start and again when it fails, and the destructor calls it too.
    layout = nullptr;
    records = nullptr;
    ranges = nullptr;
    blockStorage = nullptr;
    symbolSlots = nullptr;
    vectorStorage = nullptr;
    textureSlots = nullptr;
    recordCount = rangeCount = blockBytes = symbolSlotCount = 0;
    builtSymbols = builtVectors = builtTextures = builtLists = builtScopes = 0;
    built = false;
}

// Remakes the layout from the tables. Range indices, row pointers, bindings and values written
// since the last build are lost; only what the tables hold is applied again. On failure no layout
// is left, so lookups find nothing and writes do nothing.
QEerrno QeRnParameterSystem::build(QeRnSceneManager* sceneManager)
{
    releaseLayout();
    if (tables == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (!allocateLayout() || !nameRanges()) {
        releaseLayout();
        return qeSetErrno(QE_ENOMEM);
    }
    placeRecords();
    // Set before the two steps below, because findParameter() and getRange() return nothing while
    // it is false.
    built = true;
    ++layoutSerial;
    // Targets come before the initial values: publishing a target makes the bindings in its slots,
    // and setSampler() writes only to slots that already have one.
    publishTargets(sceneManager);
    applyInitialValues();
    return QE_OK;
}

bool QeRnParameterSystem::allocateLayout()
{
    Tables& t = *tables;
    const uint32_t L = t.lists.size();
    const uint32_t S = t.symbols.size();
    const uint32_t N = t.scopes.size();
    const uint32_t V = t.namedVectors;
    const uint32_t T = t.namedTextures;
    // These sum the constant block entries, the bytes of all blocks in one row, and the (list,
    // scope) pairs.
    uint64_t P = 0, B = 0, E = 0;
    for (uint32_t k = 0; k < t.blocks.size(); ++k) {
        P += t.blocks[k].block->getEntryCount();
        B += t.blocks[k].bytes;
    }
    for (uint32_t j = 0; j < L; ++j)
        E += t.lists[j]->entries->size();
    // Each source has one record per (list, scope) pair, and at most one range per scope. With 20
    // sources, 3 scopes and two lists of 1 and 3 scopes, that is 20 x 4 = 80 records and at most
    // 60 ranges; names shared between sources lower the number of ranges.
    const uint64_t sources = P + S + t.namedOrder.size();
    const uint64_t maxRecords = sources * E;
    const uint64_t maxRanges = sources * N;

    layout = qeNewFromPool<Layout>(&pool);
    // The counts are fixed before the first allocation, because releaseLayout() needs them if a
    // later step fails. The walks use them too, so scopes, lists and symbols registered afterwards
    // do not disturb the layout.
    builtScopes = N;
    builtLists = L;
    builtSymbols = S;
    builtVectors = V;
    builtTextures = T;
    blockBytes = static_cast<uint32_t>(B);
    // Checked on the 64-bit sums, before any of them is used as a 32-bit count or size.
    bool ok = layout != nullptr && B <= 0xFFFFFFF0u && maxRecords <= 0x0FFFFFFFu && maxRanges <= 0x0FFFFFFFu;
    if (ok && L != 0 && B != 0)
        ok = (blockStorage = static_cast<uint8_t*>(allocateZeroed(pool, uint64_t(L) * B))) != nullptr;
    if (ok && maxRecords != 0)
        ok = (records = static_cast<QeRnParameterBinding*>(
                  allocateZeroed(pool, maxRecords * sizeof(QeRnParameterBinding)))) != nullptr;
    if (ok && maxRanges != 0)
        ok = (ranges = static_cast<QeRnParameterRange*>(allocateZeroed(pool, maxRanges * sizeof(QeRnParameterRange)))) !=
             nullptr;
    if (ok && L != 0 && S != 0)
        ok = (symbolSlots = static_cast<QeRnTextureBinding**>(allocateZeroed(pool, uint64_t(L) * S * sizeof(void*)))) !=
             nullptr;
    symbolSlotCount = symbolSlots != nullptr ? L * S : 0;
    if (ok && L != 0 && V != 0)
        ok = (vectorStorage = static_cast<float*>(allocateZeroed(pool, uint64_t(L) * V * 16))) != nullptr;
    if (ok && L != 0 && T != 0)
        ok = (textureSlots = static_cast<QeRnTextureBinding**>(allocateZeroed(pool, uint64_t(L) * T * sizeof(void*)))) !=
             nullptr;
    if (ok && t.blocks.size() != 0) {
        layout->blockOffsets = static_cast<uint32_t*>(allocateZeroed(pool, uint64_t(t.blocks.size()) * 4));
        ok = layout->blockOffsets != nullptr;
        layout->blockCount = ok ? t.blocks.size() : 0;
        // Running sum of the sizes: blocks of 64, 160 and 32 bytes start at 0, 64 and 224 in each
        // row.
        for (uint32_t k = 1; ok && k < t.blocks.size(); ++k)
            layout->blockOffsets[k] = layout->blockOffsets[k - 1] + t.blocks[k - 1].bytes;
    }
    if (ok && N != 0) {
        layout->scopeMaps = static_cast<RangeMap**>(allocateZeroed(pool, uint64_t(N) * sizeof(RangeMap*)));
        ok = layout->scopeMaps != nullptr;
        for (uint32_t s = 0; ok && s < N; ++s)
            ok = (layout->scopeMaps[s] = qeNewFromPool<RangeMap>(&pool, pool, 8u, 0xFFFFu, 4.0f, false)) != nullptr;
    }
    return ok;
}

// Two walks over every (list, scope of the list, source): the first names the ranges and counts
// their records, the second places each record at its range's next place. Lists are walked in
// index order, so every range comes out sorted by list without a sort.
template <class Visit>
bool QeRnParameterSystem::walkDestinations(Visit&& visit)
{
    // Each destination is visited once for each scope in the list, so a write through one scope is
    // seen by the list's other scopes. Both walks must see the same sequence, so the visitor must
    // not change the tables.
    Tables& t = *tables;
    for (uint32_t j = 0; j < builtLists; ++j) {
        const QeArray<QeRnScopeEntry*>& scopes = *t.lists[j]->entries;
        for (uint32_t m = 0; m < scopes.size(); ++m) {
            const uint32_t scope = scopes[m]->scopeIndex;
            for (uint32_t k = 0; k < t.blocks.size(); ++k) {
                QeGfxConstantBlock* block = t.blocks[k].block;
                // Start of this block in row j. Entries lie one after another in block order, each
                // taking its register count times 16 bytes.
                uint8_t* row = blockStorage + uint64_t(j) * blockBytes + layout->blockOffsets[k];
                for (uint32_t i = 0; i < block->getEntryCount(); ++i) {
                    const QeGfxConstantBlockEntry* entry = block->getEntry(i);
                    if (!visit(j, scope, entry->name, row, entry->registerCount * 16u))
                        return false;
                    row += entry->registerCount * 16u;
                }
            }
            for (uint32_t s = 0; s < builtSymbols; ++s) {
                const Symbol* symbol = t.symbolOrder[s];
                QeRnTextureBinding** slot = &symbolSlots[uint64_t(j) * builtSymbols + symbol->index];
                if (!visit(j, scope, symbol->name, slot, SLOT_SIZE))
                    return false;
            }
            for (uint32_t c = 0; c < t.namedOrder.size(); ++c) {
                const Named* named = t.namedOrder[c];
                // Columns come from the index of the record's own kind. The vector storage is
                // counted in floats, so its column is multiplied by 4.
                const bool ok =
                    named->kind == NAMED_TEXTURE
                        ? visit(j, scope, named->name, &textureSlots[uint64_t(j) * builtTextures + named->index], SLOT_SIZE)
                        : visit(j, scope, named->name, vectorStorage + (uint64_t(j) * builtVectors + named->index) * 4, 16u);
                if (!ok)
                    return false;
            }
        }
    }
    return true;
}

bool QeRnParameterSystem::nameRanges()
{
    uint32_t r = 0;
    const bool ok = walkDestinations([&](uint32_t, uint32_t scope, const char* name, void*, uint32_t) {
        RangeMap& map = *layout->scopeMaps[scope];
        // A name met again in the same scope joins the open range. If a vertex and a pixel block
        // both have an entry "tint", one write reaches both, in each list that holds the scope.
        if (uint32_t* found = map.findValue(name)) {
            ++ranges[*found].count;
            return true;
        }
        if (map.insert(name, r) != QE_OK)
            return false;
        ranges[r++].count = 1;
        return true;
    });
    if (!ok)
        return false;
    rangeCount = r;
    // Turns the counts into starting places: counts of 2, 3 and 1 give 0, 2 and 5, with 6 records
    // in all. The counts go back to 0 because placeRecords() uses them as its write position.
    uint32_t first = 0;
    for (uint32_t q = 0; q < rangeCount; ++q) {
        ranges[q].first = first;
        first += ranges[q].count;
        ranges[q].count = 0;
    }
    recordCount = first;
    return true;
}

void QeRnParameterSystem::placeRecords()
{
    walkDestinations([&](uint32_t list, uint32_t scope, const char* name, void* destination, uint32_t size) {
        // The lookup cannot miss, since nameRanges() entered the same names on an identical walk.
        // Each range's count climbs back to its former value, so the range fills up exactly and
        // never runs into the next one.
        const uint32_t q = *layout->scopeMaps[scope]->findValue(name);
        records[ranges[q].first + ranges[q].count++] = QeRnParameterBinding{q, list, destination, size};
        return true;
    });
}

// Writes the values kept in the tables into the zeroed storage. Going through scope 0 is enough,
// as that scope is in each list and covers all sources.
void QeRnParameterSystem::applyInitialValues()
{
    Tables& t = *tables;
    for (uint32_t s = 0; s < builtSymbols; ++s)
        setSampler(findParameter(0, t.symbolOrder[s]->name), t.symbolOrder[s]->sampler);
    for (uint32_t c = 0; c < t.namedOrder.size(); ++c) {
        const Named* named = t.namedOrder[c];
        const uint32_t index = findParameter(0, named->name);
        if (named->kind == NAMED_VECTOR)
            setGroupVector(index, named->value);
        else if (named->sampler != nullptr)
            setSampler(index, named->sampler);
    }
}

void QeRnParameterSystem::publishTargets(QeRnSceneManager* sceneManager)
{
    if (sceneManager == nullptr)
        return;
    const uint32_t targetCount = sceneManager->namedCount(QeRnSceneManager::RENDER_TARGETS);
    for (uint32_t scope = 0; scope < builtScopes; ++scope)
        for (uint32_t i = 0; i < targetCount; ++i) {
            QeRnRenderTarget* target =
                static_cast<QeRnRenderTarget*>(sceneManager->namedAt(QeRnSceneManager::RENDER_TARGETS, i));
            // A target is published only in the scope it names, and only with a shader symbol. One
            // whose scope index matches no built scope is passed over.
            if (target->scopeIndex != static_cast<int32_t>(scope) || target->shaderSymbol.c_str()[0] == '\0')
                continue;
            const uint32_t index = findParameter(scope, target->shaderSymbol.c_str());
            if (index == NO_PARAMETER)
                continue;
            QeRnTargetTextureResource* resource = qeRnPublishRenderTarget(pool, *target);
            if (resource != nullptr)
                setTextureResource(index, resource);
        }
}

// The index returned holds until the next build, which numbers the ranges anew; parameters added
// late do not change it. The same name has a different index in each scope.
uint32_t QeRnParameterSystem::findParameter(uint32_t scopeIndex, const char* name) const
{
    if (!built || layout == nullptr || scopeIndex >= builtScopes || name == nullptr)
        return NO_PARAMETER;
    const uint32_t* found = layout->scopeMaps[scopeIndex]->findValue(name);
    return found != nullptr ? *found : NO_PARAMETER;
}

const QeRnParameterRange* QeRnParameterSystem::getRange(uint32_t index) const
{
    return built && index < rangeCount ? &ranges[index] : nullptr;
}

void QeRnParameterSystem::setSymbolSampler(const char* name, QeGfxSamplerState* sampler)
{
    void** found = tables != nullptr ? tables->symbols.findValue(name) : nullptr;
    if (found == nullptr)
        return;
    // Kept in the symbol as well, so a later build binds it again.
    static_cast<Symbol*>(*found)->sampler = sampler;
    if (built)
        setSampler(findParameter(0, name), sampler);
}

void QeRnParameterSystem::setGroupVector(uint32_t index, const float value[4])
{
    if (const QeRnParameterRange* range = getRange(index))
        copyVectors(range->first, range->first + range->count, value, 1);
}

// The arguments first and end are positions in the record array, not range indices; callers take
// them from a range. Each record gets the source from its beginning, so this repeats one value
// over many copies.
void QeRnParameterSystem::copyVectors(uint32_t first, uint32_t end, const float* source, uint32_t count)
{
    // Keeps the byte count below 2^32.
    count &= 0x0FFFFFFFu;
    if (!built || count == 0)
        return;
    end = end < recordCount ? end : recordCount;
    const uint64_t bytes = uint64_t(count) * 16;
    for (uint32_t i = first; i < end; ++i) {
        const QeRnParameterBinding& record = records[i];
        // Slots hold pointers, not values; a value never spills past its own copy.
        if (record.size == SLOT_SIZE)
            continue;
        // The smaller size decides. Four vectors sent to a 16-byte copy write only the first, and
        // one vector sent to a 64-byte copy leaves its other 48 bytes as they were.
        memcpy(record.destination, source, static_cast<size_t>(bytes < record.size ? bytes : record.size));
    }
}

// Makes the slot's binding on the first texture write, with kind 0 and no object. The binding
// belongs to the layout and is freed by releaseLayout(). When memory runs out this returns null
// and the callers skip the slot.
QeRnTextureBinding* QeRnParameterSystem::slotBinding(void* destination)
{
    QeRnTextureBinding*& slot = *static_cast<QeRnTextureBinding**>(destination);
    if (slot == nullptr) {
        void* memory = pool.allocate(sizeof(QeRnTextureBinding), 16);
        if (memory != nullptr)
            slot = new (memory) QeRnTextureBinding{0, nullptr};
    }
    return slot;
}

void QeRnParameterSystem::setTextureBinding(uint32_t index, const QeRnTextureBinding* binding)
{
    const QeRnParameterRange* range = getRange(index);
    for (uint32_t i = 0; range != nullptr && i < range->count; ++i) {
        const QeRnParameterBinding& record = records[range->first + i];
        QeRnTextureBinding* slot = record.size == SLOT_SIZE ? slotBinding(record.destination) : nullptr;
        if (slot == nullptr)
            continue;
        // A null binding sets only the kind to 0 and leaves the object pointer. The sampler is not
        // taken over in either case, since it is set separately.
        slot->kind = binding != nullptr ? binding->kind : 0;
        if (binding != nullptr)
            slot->object = binding->object;
    }
}

// Has to run before the object dies, because the slots keep plain pointers to it. The binding and
// its sampler stay, ready for the next texture.
void QeRnParameterSystem::releaseBindingsOf(const QeGfxObject* object)
{
    if (object == nullptr)
        return;
    QeRnTextureBinding* const* slotArrays[2] = {symbolSlots, textureSlots};
    const uint64_t slotCounts[2] = {symbolSlotCount, uint64_t(builtLists) * builtTextures};
    for (uint32_t a = 0; a < 2; ++a) {
        for (uint64_t i = 0; slotArrays[a] != nullptr && i < slotCounts[a]; ++i) {
            QeRnTextureBinding* slot = slotArrays[a][i];
            // The kind is not looked at, so a pointer left behind by a null setTextureBinding() is
            // cleared too.
            if (slot != nullptr && slot->object == object) {
                slot->kind = 0;
                slot->object = nullptr;
            }
        }
    }
}

void QeRnParameterSystem::setTextureResource(uint32_t index, const QeRnTextureResource* resource)
{
    const QeRnParameterRange* range = getRange(index);
    if (resource == nullptr)
        return;
    // The binding is read once and copied into the slots. If the resource later gets another
    // texture, it has to be set again for the slots to follow.
    const QeRnTextureBinding filled = resource->getBinding();
    for (uint32_t i = 0; range != nullptr && i < range->count; ++i) {
        const QeRnParameterBinding& record = records[range->first + i];
        QeRnTextureBinding* slot = record.size == SLOT_SIZE ? slotBinding(record.destination) : nullptr;
        if (slot != nullptr) {
            slot->kind = filled.kind;
            slot->object = filled.object;
        }
    }
}

void QeRnParameterSystem::setSampler(uint32_t index, QeGfxSamplerState* sampler)
{
    const QeRnParameterRange* range = getRange(index);
    for (uint32_t i = 0; range != nullptr && i < range->count; ++i) {
        const QeRnParameterBinding& record = records[range->first + i];
        if (record.size != SLOT_SIZE)
            continue;
        QeRnTextureBinding* slot = *static_cast<QeRnTextureBinding**>(record.destination);
        if (slot != nullptr)
            slot->sampler = sampler;
    }
}

void QeRnParameterSystem::writeListCopies(uint32_t index, const void* value, uint32_t bytes, uint32_t list)
{
    const QeRnParameterRange* range = getRange(index);
    if (range == nullptr || builtLists == 0)
        return;
    // The range is sorted by list; the list's records follow each other.
    const uint32_t end = range->first + range->count;
    uint32_t i = range->first;
    // Stops at the list's first record. For a list without records it reaches the end, and the
    // loop below does nothing.
    while (i < end && records[i].list != list)
        ++i;
    // For a scope held by all lists, such as the default one, this is the number of copies per
    // list: 6 records over 3 lists make 2.
    const uint32_t n = range->count / builtLists;
    for (uint32_t k = 0; k < n && i + k < end && records[i + k].list == list; ++k) {
        const QeRnParameterBinding& record = records[i + k];
        if (record.size != SLOT_SIZE)
            memcpy(record.destination, value, bytes < record.size ? bytes : record.size);
    }
}

void QeRnParameterSystem::setListMatrix(uint32_t index, const float value[16], uint32_t list)
{
    // 64 bytes are four registers. An entry declared with three takes the first 48 bytes and the
    // last four floats are dropped.
    writeListCopies(index, value, 64, list);
}

void QeRnParameterSystem::setListVector(uint32_t index, const float value[4], uint32_t list)
{
    writeListCopies(index, value, 16, list);
}

QEerrno QeRnParameterSystem::emitConstantBlocks(QeFrameBuffer& writer, uint32_t list) const
{
    if (!built || list >= builtLists || tables == nullptr)
        return QE_OK;
    // Goes by the block count of the build, because blocks added since have no place in the row.
    for (uint32_t k = 0; k < layout->blockCount; ++k) {
        QeGfxConstantBlock* block = tables->blocks[k].block;
        const QeObjectTypeInfo* type = block->getTypeInfo();
        const uint16_t code = type->isA(&QeGfxVSConstantBlock::typeInfo)   ? QE_RN_CMD_VS_BLOCK_DATA
                              : type->isA(&QeGfxPSConstantBlock::typeInfo) ? QE_RN_CMD_PS_BLOCK_DATA
                                                                           : 0;
        // Only vertex and pixel shader blocks have a command here; any other type is passed over.
        // An error further down ends the loop, and blocks written before it stay in the frame
        // buffer.
        if (code == 0)
            continue;
        const QEerrno err = qeRnWriteConstantBlock(writer, code, block,
                                                   blockStorage + uint64_t(list) * blockBytes + layout->blockOffsets[k],
                                                   tables->blocks[k].bytes);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

QeRnTextureBinding* const* QeRnParameterSystem::getSymbolRow(uint32_t list) const
{
    // The row is indexed by symbol index, and an element is null until a texture is set there. A
    // list newer than the build gives null, and a rebuild ends the life of the returned pointer.
    return symbolSlots != nullptr && list < builtLists ? symbolSlots + uint64_t(list) * builtSymbols : nullptr;
}

const float* QeRnParameterSystem::getVectorRow(uint32_t list) const
{
    return vectorStorage != nullptr && list < builtLists ? vectorStorage + uint64_t(list) * builtVectors * 4 : nullptr;
}

QeRnTextureBinding* const* QeRnParameterSystem::getNamedTextureRow(uint32_t list) const
{
    return textureSlots != nullptr && list < builtLists ? textureSlots + uint64_t(list) * builtTextures : nullptr;
}

QEerrno QeRnParameterSystem::queueScopeRegistration(const char* name, QeRnScopeCallback callback, void* context,
                                                    QeRenderParameterScope* scope, void* object, const void* proxy)
{
    if (tables == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const size_t length = strlen(name);
    char* copy = static_cast<char*>(pool.allocate(static_cast<uint32_t>(length + 1), 1));
    if (copy == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The queue owns this copy of the name, which is freed on withdrawal, on completion or by the
    // destructor. The object, context and scope are only referenced.
    memcpy(copy, name, length + 1);
    const QEerrno err = tables->pending.pushBack(Pending{copy, callback, context, scope, object, proxy});
    if (err != QE_OK)
        pool.deallocate(copy);
    return err;
}

void QeRnParameterSystem::withdrawScopeRegistration(const void* object)
{
    // Runs backwards because erasing moves the later elements down; going forwards would skip the
    // one after each erased entry.
    for (uint32_t i = tables != nullptr ? tables->pending.size() : 0; i-- > 0;)
        if (tables->pending[i].object == object) {
            pool.deallocate(tables->pending[i].name);
            tables->pending.eraseAt(i);
        }
}

uint32_t QeRnParameterSystem::getPendingRegistrationCount() const
{
    return tables != nullptr ? tables->pending.size() : 0;
}

void QeRnParameterSystem::completeScopeRegistrations(const QeRnDisplayList* pendingRecords)
{
    // Before the first build the registrations simply stay queued, since no range could be looked
    // up yet.
    if (!built || tables == nullptr || tables->pending.size() == 0)
        return;
    // Callbacks may open further scopes; those queue behind and wait for the next swap.
    const uint32_t count = tables->pending.size();
    for (uint32_t i = 0; i < count; ++i) {
        // Copied out, because a callback may queue another registration and the growing array may
        // then move its elements.
        const Pending p = tables->pending[i];
        bool destroyed = false;
        // Looks for a destroy command that is waiting in the list for the same interface. If there
        // is one, neither complete() nor the callback runs, as both would reach an interface that
        // is already being given up.
        for (const QeRnCommandRecord* r = pendingRecords != nullptr ? pendingRecords->peekRecord(nullptr) : nullptr;
             r != nullptr && !destroyed; r = pendingRecords->peekRecord(r))
            destroyed = r->command == QE_RN_COMMAND_DESTROY && r->proxy == p.proxy;
        if (!destroyed) {
            const QeRnScopeEntry* entry = findScope(p.name);
            // Runs before the callback, so the callback finds the scope already registered. The
            // entry is null when the name is no scope, and the callback is still called.
            static_cast<QeRnParameterScopeObject*>(p.object)->complete(entry);
            if (p.callback != nullptr)
                p.callback(p.context, p.name, p.scope);
        }
        pool.deallocate(p.name);
    }
    // Removes just the entries handled above. Those queued by callbacks lie behind them and move
    // to the front for the next call.
    for (uint32_t i = count; i-- > 0;)
        tables->pending.eraseAt(i);
}

} // namespace qevo
