// Writing an animation into 4x4 matrix properties of the object ("HierModel.<channel name>", which
// the hierarchical model publishes). Values naming the same channel share one matrix (one slot of
// the row's channel map): each apply reads the slot's matrix, lets the rotation, translation and
// scale values of non-zero weight change it, and writes it back. Properties that do not exist are
// neither read nor written. Binding and releasing run on the update thread, apply in the jobs.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "base/core/values/QePropertyRegistry.h"
#include "engine/systems/animation/playback/QeAnimPlayer.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeKeyframeTargetList;
struct QeAnimMap;

class QeAnimPropertyTarget final : public QeAnimTarget {
public:
    explicit QeAnimPropertyTarget(QeIAllocPool& pool);
    ~QeAnimPropertyTarget() override { release(); }

    void setup(const QeKeyframeTargetList* list, QePropertyRegistry* registry);
    // Releases what it held, then for every row takes the channel map and builds the property
    // map, acquiring the owner's properties as the writer. 12 when out of memory.
    QEerrno bind(const char* owner);
    void release();
    void apply(const QeKeyframeOutputBlock& output, uint32_t row) override;
    bool isBound() const { return !channelMaps.isEmpty(); }

    struct Entry {
        int32_t semantic;         // channel name, holding one table reference
        QePropertyHandle handle;  // invalid when the property does not exist
    };
    const QeArray<Entry>& getProperties() const { return properties; }

private:
    QeAnimMap* buildPropertyMapLocked(uint32_t row, const QeAnimMap& channels, const char* owner);

    const QeKeyframeTargetList* targets = nullptr;
    QeArray<QeAnimMap*> channelMaps;  // one per row
    QeArray<uint8_t> written;         // per slot: a rotation was written this apply
    QeArray<QeMatrix4> matrices;      // per slot
    QeArray<Entry> properties;
    QeArray<QeAnimMap*> propertyMaps; // one per row: slot -> properties entry
    QePropertyRegistry* registry = nullptr;
};

} // namespace qevo
