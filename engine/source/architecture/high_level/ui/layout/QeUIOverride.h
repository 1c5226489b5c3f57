// Named draw overrides of elements (tint, transform, texture, colour shift, sampler, fade) in one
// table for the UI system's lifetime. Layouts define them by name; a later definition of a name
// replaces the whole record in place, so a record found earlier stays valid. Callers may change
// the record they find (a texture object or a fade, with their bits). Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeUIBlockPool;
struct QeUIDocDict;
struct QeUIDocList;
struct QeValuePackage;
template <class K, class V, class Traits>
class QeHashMap;
template <class K>
struct QeHashKeyTraits;

struct QeUIOverride {
    enum SetBit : uint32_t {
        tintSet = 1u << 0,
        transformSet = 1u << 1,
        textureSet = 1u << 2,
        renderTargetSet = 1u << 3,
        textureObjectSet = 1u << 4,
        hsvSet = 1u << 5,
        samplerSet = 1u << 6,
        fadeSet = 1u << 7,
    };
    enum Filter : int32_t {
        minMagMipPoint = 1, minMagPointMipLinear, minPointMagLinearMipPoint, minPointMagMipLinear,
        minLinearMagPointMipLinear, minMagLinearMipPoint, minMagMipLinear, anisotropic,
    };
    enum AddressMode : int32_t { wrap = 1, mirror = 2, clamp = 3 };
    static constexpr uint32_t kOpaqueBlack = 0xFF000000u; // red in the lowest byte
    static constexpr uint32_t kMaxRenderTarget = 63;

    QeUIOverride();
    void assign(const QeUIOverride& other) { *this = other; }
    void setRenderTargetInput(const char* name, uint32_t length);
    void setHsv(float h, float s, float v);

    uint32_t key;
    uint32_t setBits;
    uint32_t tint;
    QeMatrix4 transform;
    uint64_t texture;
    char renderTarget[kMaxRenderTarget + 1];
    uint64_t textureObject; // a renderer texture object's handle (bit 4), looked up where it draws
    float hue, saturation, value;
    int32_t filter;
    int32_t addressMode;
    int32_t anisotropy;
    float fade;
};

class QeUIOverrideTable {
public:
    static constexpr uint32_t kPoolSize = 700;

    explicit QeUIOverrideTable(QeIAllocPool& allocator);
    ~QeUIOverrideTable();
    QeUIOverrideTable(const QeUIOverrideTable&) = delete;
    QeUIOverrideTable& operator=(const QeUIOverrideTable&) = delete;

    // Stores a copy under djb2(name): over the record of that key, or in a new one (dropped
    // without error when the pool or table is full). The key.
    uint32_t set(const char* name, const QeUIOverride& record);
    QeUIOverride* find(uint32_t key) const;
    uint32_t size() const;

private:
    typedef QeHashMap<uint32_t, QeUIOverride*, QeHashKeyTraits<uint32_t>> Map;
    // Keys found lately, one a slot: records stay where they are and keep their key for the
    // table's lifetime, so a remembered record is always the map's answer. The walk asks for
    // the same few dozen keys every frame.
    struct Recent {
        uint32_t key;
        QeUIOverride* record;
    };
    static constexpr uint32_t kRecentBits = 6;
    static constexpr uint32_t kRecentSlots = 1u << kRecentBits;
    QeIAllocPool* allocator;
    QeUIBlockPool* pool;
    Map* map;
    mutable Recent recent[kRecentSlots] = {};
};

// Reads every override dictionary of `list` (and their "children") into the table; an item that
// is not a dictionary ends the list with 5. A dictionary without "name" is skipped with its
// children; single overrides report nothing.
QEerrno qeUIReadOverrideList(QeUIOverrideTable& table, const QeValuePackage& package, const QeUIDocList& list);
// One override and its children; 5 when its children nest too deep or refer back to it.
QEerrno qeUIReadOverride(QeUIOverrideTable& table, const QeValuePackage& package, const QeUIDocDict& dict);

} // namespace qevo
