// The parameter system: every shader parameter no material owns (the scene constant blocks, the
// textures render targets publish under shader symbols, the post-process named constants), one
// copy per scope list. Scope 0 is the default scope "IxoDefaultGlobal"; the pipeline script
// declares the others (1, 2, ... in declaration order) and the shader symbols; every scene asks
// for the scope list holding the scopes it names, the default scope first. A write through scope
// S reaches every list holding S; a write through the default scope reaches all of them.
//
// Registrations come first; build then fixes the counts and lays out, per list j, a row of
// constant-block bytes, symbol slots, named vectors and named-texture slots. A parameter index
// is a range: one scope's records of one name, sorted by list, each record the address of one
// copy. Building again (after a new pipeline load) lays everything out anew. Names are the
// system's own copies (block entries: the block's names, which outlive the build), compared
// exactly. Render thread only, but completeScopeRegistrations, which runs in the display-list
// swap while the update thread is idle.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/scene/plugins/QeRnPlugin.h"

#include <cstdint>

namespace qevo {

class QeFrameBuffer;
class QeGfxConstantBlock;
class QeGfxObject;
class QeGfxPixelShader;
class QeGfxVertexShader;
class QeGfxSamplerState;
class QeIAllocPool;
class QeRenderParameterScope;
class QeRnDisplayList;
class QeRnParameterSystem;
class QeRnSceneManager;
class QeRnTextureResource;
struct QeRnGlobalTextureList;
struct QeRnTextureBinding;
template <class T>
class QeArray;

// What a scope name resolves to.
struct QeRnScopeEntry {
    QeIAllocPool* allocator;
    uint32_t scopeIndex;
    QeRnParameterSystem* system;
    const char* name; // the system's copy
};

struct QeRnScopeList {
    QeIAllocPool* allocator;
    uint32_t listIndex; // position in the system's scope lists
    QeArray<QeRnScopeEntry*>* entries; // the default scope's entry first
};

// One copy of one parameter in one list, reached through one scope.
struct QeRnParameterBinding {
    uint32_t range;
    uint32_t list;
    void* destination;
    uint32_t size; // bytes: register count x 16, 16 for a named vector, 4 for a texture slot
};

struct QeRnParameterRange {
    uint32_t first; // record index
    uint32_t count;
};

// Called once the registration of a scope interface completes (in the swap).
typedef void (*QeRnScopeCallback)(void* context, const char* name, QeRenderParameterScope* scope);

class QeRnParameterSystem : public QeRnPlugin {
public:
    static constexpr const char* DEFAULT_SCOPE = "IxoDefaultGlobal";
    static constexpr uint32_t NO_PARAMETER = 0xFFFF; // what the game tests indices against
    static constexpr uint32_t SLOT_SIZE = 4;         // record size of a texture slot

    // Every copy, table and storage block comes from `allocator`. Registers itself and the
    // scope factory (for QeRenderParameterScope) with the published plugin host, when there is one.
    explicit QeRnParameterSystem(QeIAllocPool& allocator);
    ~QeRnParameterSystem() override;
    QeRnParameterSystem(const QeRnParameterSystem&) = delete;
    QeRnParameterSystem& operator=(const QeRnParameterSystem&) = delete;

    // Registration, before the build.
    // The block stays the caller's and must outlive the system; 12 when the list cannot grow.
    QEerrno addConstantBlock(QeGfxConstantBlock* block);
    // 0; 17 when the name is already a scope (it keeps its index); 28 when the map is full; 12.
    QEerrno addScope(const char* name);
    const QeRnScopeEntry* findScope(const char* name) const; // null when no scope has the name
    uint32_t getScopeCount() const;
    const QeRnScopeEntry* getScopeAt(uint32_t index) const; // in scope-index order
    const QeRnScopeEntry* getDefaultScope() const { return defaultScope; }
    // Enters the name with the next symbol index unless it is a symbol already; 12 when it cannot.
    QEerrno registerShaderSymbol(const char* name);
    bool hasSymbol(const char* name) const;
    uint32_t getSymbolCount() const;
    // Every symbol whose sampler (its name) and texture (its name followed by "Tex") a stage's
    // shader both bind becomes {symbol index, texture slot, sampler slot} in that stage's list,
    // allocated from `lists` with exactly its size (none: empty). 12 when memory runs out (both
    // lists empty). `pixel` may be null.
    QEerrno bindGlobalTextures(const QeGfxVertexShader* vertex, const QeGfxPixelShader* pixel, QeIAllocPool& lists,
                               QeRnGlobalTextureList* vertexList, QeRnGlobalTextureList* pixelList) const;
    // The name's index among the named vectors (textures); a known name keeps its index, kind
    // and initial value. NO_PARAMETER when it cannot be entered, or is known as the other kind.
    // After the build a new name gets its storage at once: every built list's row grows by it,
    // the values the rows hold stay, and every parameter index handed out keeps its meaning (the
    // name's new ranges follow the old). When that storage cannot be had, the name is not
    // entered: NO_PARAMETER and 12.
    uint32_t addNamedVector(const char* name, const float value[4]);
    uint32_t addNamedTexture(const char* name, QeGfxSamplerState* sampler);
    // The first list holding every named scope (no names: the first list), else a new list
    // [default, the named scopes in order]. A name that is no scope is left out. Null when a new
    // list cannot be made (12).
    QeRnScopeList* getScopeList(const char* const* names, uint32_t count);
    uint32_t getScopeListCount() const;
    QeRnScopeList* getScopeListAt(uint32_t index) const;

    // Lays out the storage for what is registered now and publishes the render targets of
    // `sceneManager` (may be null). A repeated build lays everything out again. 12 when memory
    // runs out: the system is then unbuilt and every write does nothing.
    QEerrno build(QeRnSceneManager* sceneManager);
    bool isBuilt() const { return built; }
    // Changes with every build and every name laid out after one: whoever keeps indices found by
    // name looks again when it changes (a late name is found only from then on).
    uint32_t getLayoutSerial() const { return layoutSerial; }

    // Writes, after the build; an index out of range does nothing.
    // The range of `name` in scope `scopeIndex`; NO_PARAMETER when absent or unbuilt.
    uint32_t findParameter(uint32_t scopeIndex, const char* name) const;
    void setSymbolSampler(const char* name, QeGfxSamplerState* sampler);
    void setGroupVector(uint32_t index, const float value[4]);
    // Copies `count` (top four bits cleared) vectors into every value copy of [first, end),
    // each cut to the copy's size.
    void copyVectors(uint32_t first, uint32_t end, const float* source, uint32_t count);
    // binding null: the slots' binding kind becomes 0; their samplers stay.
    void setTextureBinding(uint32_t index, const QeRnTextureBinding* binding);
    void setTextureResource(uint32_t index, const QeRnTextureResource* resource);
    void setSampler(uint32_t index, QeGfxSamplerState* sampler); // slots without a binding are skipped
    // A texture on its way out: every slot still binding `object` is emptied (kind 0, no object;
    // its sampler stays), as a slot keeps its own copy of what was bound and would otherwise
    // hand the freed texture to the next draw. Render thread, before the release.
    void releaseBindingsOf(const QeGfxObject* object);
    // One list's copies of a default-scope parameter (every source of the name in that list).
    void setListMatrix(uint32_t index, const float value[16], uint32_t list);
    void setListVector(uint32_t index, const float value[4], uint32_t list);
    // Appends one constant-block command per registered vertex or pixel block with list
    // `list`'s bytes; 12 when the buffer is full (the commands written so far stay).
    QEerrno emitConstantBlocks(QeFrameBuffer& writer, uint32_t list) const;

    // Storage rows, for drawing: list j's symbol slots (the resource table of its scenes),
    // named vectors and named-texture slots; null when unbuilt or empty.
    QeRnTextureBinding* const* getSymbolRow(uint32_t list) const;
    const float* getVectorRow(uint32_t list) const;
    uint32_t getBuiltVectorCount() const { return builtVectors; }   // vectors a row holds
    uint32_t getBuiltTextureCount() const { return builtTextures; } // named-texture slots a row holds
    QeRnTextureBinding* const* getNamedTextureRow(uint32_t list) const;
    const QeRnParameterRange* getRange(uint32_t index) const; // null out of range
    const QeRnParameterBinding* getRecords() const { return records; }
    uint32_t getRangeCount() const { return rangeCount; }
    uint32_t getRecordCount() const { return recordCount; }

    // Scope interfaces. A render-side scope object queues its registration; `proxy` is its
    // interface's proxy. 12 when the queue cannot grow.
    QEerrno queueScopeRegistration(const char* name, QeRnScopeCallback callback, void* context,
                                   QeRenderParameterScope* scope, void* object, const void* proxy);
    // Drops the queued registrations of that render-side object.
    void withdrawScopeRegistration(const void* object);
    uint32_t getPendingRegistrationCount() const;
    // In the swap, once built: each queued scope gets its entry and its callback, in order. A
    // registration whose interface's destroy record waits in `pending` (the half about to be
    // executed; may be null) is dropped: that interface is gone. A name that is no scope
    // completes with no entry.
    void completeScopeRegistrations(const QeRnDisplayList* pending);

private:
    struct Tables;
    struct Layout;
    QeRnScopeEntry* makeEntry(const char* name, uint32_t index);
    uint32_t addNamed(const char* name, uint32_t kind, const void* initial);
    void releaseLayout();
    // Build steps: the layout's storage and per-scope maps, the ranges with their record counts,
    // the records, then the samplers and vectors given at registration. False: out of memory.
    bool allocateLayout();
    template <class Visit>
    bool walkDestinations(Visit&& visit);
    bool nameRanges();
    void placeRecords();
    void applyInitialValues();
    bool addLateNamedStorage(const char* name, uint32_t kind, uint32_t column);
    void joinLateRecords(QeRnParameterBinding* mergedRecords, QeRnParameterRange* mergedRanges, uint32_t mergedRangeCount,
                         const QeRnParameterBinding* late, uint32_t lateCount) const;
    void publishTargets(QeRnSceneManager* sceneManager);
    QeRnTextureBinding* slotBinding(void* destination);
    void writeListCopies(uint32_t index, const void* value, uint32_t bytes, uint32_t list);

    QeIAllocPool& pool;
    Tables* tables; // from pool
    QeRnScopeEntry* defaultScope = nullptr;
    QeRnObjectFactory* scopeFactory = nullptr; // from pool
    bool built = false;

    // The layout of the last build, all from pool.
    QeRnParameterBinding* records = nullptr;
    uint32_t recordCount = 0;
    QeRnParameterRange* ranges = nullptr;
    uint32_t rangeCount = 0;
    uint8_t* blockStorage = nullptr;          // lists x block bytes
    uint32_t blockBytes = 0;                  // one list's row
    QeRnTextureBinding** symbolSlots = nullptr; // lists x symbols
    uint32_t symbolSlotCount = 0;
    uint32_t builtSymbols = 0;
    float* vectorStorage = nullptr;           // lists x named vectors x 4
    QeRnTextureBinding** textureSlots = nullptr; // lists x named textures
    uint32_t builtVectors = 0, builtTextures = 0, builtLists = 0, builtScopes = 0;
    uint32_t layoutSerial = 0;
    Layout* layout = nullptr;                 // per-scope maps, block rows
};

} // namespace qevo
