/*
 * Animates matrix properties named after the clip's channels. bind() acquires a channel map for
 * each target row, which leads from value to slot, and builds a property map, which leads from
 * slot to an entry in the property list. apply() follows both: it reads each slot's matrix from
 * the registry, merges the weighted values into it and writes it back once. Rows share the
 * property list, so a channel found in several rows uses one handle. release() gives up maps,
 * handles and name references together.
 */
#include "engine/systems/animation/targets/QeAnimPropertyTarget.h"

#include "base/core/maths/QeTransform.h"
#include "base/core/threads/QeCriticalSection.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"
#include "engine/systems/animation/targets/QeAnimChannelMap.h"
#include "engine/systems/animation/targets/QeAnimSkeletonTarget.h"

#include <cmath>
#include <cstdio>

namespace qevo {

QeAnimPropertyTarget::QeAnimPropertyTarget(QeIAllocPool& pool)
    : channelMaps(pool), written(pool), matrices(pool), properties(pool), propertyMaps(pool)
{
}

void QeAnimPropertyTarget::setup(const QeKeyframeTargetList* list, QePropertyRegistry* propertyRegistry)
{
    targets = list;
    registry = propertyRegistry;
}

// The caller holds the binding lock, as the interning at the end requires. Example: with four
// properties listed and channel A at index 3, a row naming A, B, A has slots 0, 1, 0; B is
// appended at index 4 and the map becomes 3, 4.
QeAnimMap* QeAnimPropertyTarget::buildPropertyMapLocked(uint32_t row, const QeAnimMap& channels, const char* owner)
{
    QeArray<int32_t> map(*qeKeyframePool());
    if (map.resize(qeAnimMapSlotCount(&channels), 0) != QE_OK) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QeAnimRowCursor cursor(targets->row(row));
    uint32_t kind = 0;
    int32_t semantic = -1;
    while (cursor.next(&kind, &semantic)) {
        int32_t index = -1;
        for (uint32_t i = 0; i < properties.size() && index < 0; ++i) {
            if (properties[i].semantic == semantic)
                index = int32_t(i);
        }
        if (index < 0) {
            char name[64];
            // The prefix takes 10 of the 63 usable characters; snprintf cuts off a channel name
            // longer than the remaining 53.
            snprintf(name, sizeof(name), "HierModel.%s", qeKeyframeSemanticName(semantic));
            Entry entry{semantic, {}};
            registry->acquire(&entry.handle, owner, name, QE_PROPERTY_WRITER);
            // The entry is kept even when its handle is not valid; slotHandle() then yields null
            // and the slot is skipped in reads and writes.
            if (properties.pushBack(entry) == QE_OK) {
                // Taken only for an entry that was stored, because release() drops one reference
                // for each entry in the list.
                qeKeyframeSemanticAddRef(semantic);
            } else if (entry.handle.isValid()) {
                registry->release(&entry.handle);
            }
            index = int32_t(properties.size()) - 1; // a full list maps to its last entry
        }
        const uint32_t v = cursor.value();
        if (v < channels.count)
            map[uint32_t(channels.values[v])] = index;
    }
    return qeAnimMapInternLocked(map.begin(), map.size());
}

QEerrno QeAnimPropertyTarget::bind(const char* owner)
{
    // Drops an earlier binding first, so bind() may be called again for another owner.
    release();
    if (targets == nullptr || registry == nullptr)
        return QE_OK;
    QEerrno err = qeAnimAcquireChannelMaps(channelMaps, *targets);
    uint32_t slots = 0;
    // Held across the whole loop because buildPropertyMapLocked() interns under it; the loop has
    // no early return that would skip the unlock.
    qeKeyframeBindingLock().lock();
    for (uint32_t r = 0; err == QE_OK && r < channelMaps.size(); ++r) {
        QeAnimMap* map = buildPropertyMapLocked(r, *channelMaps[r], owner != nullptr ? owner : "");
        if (map == nullptr || propertyMaps.pushBack(map) != QE_OK) {
            // A map that could not be stored is unknown to release(), so its reference is dropped
            // here; null is ignored.
            qeAnimMapRelease(map); // the binding lock may be taken again by its holder
            err = QE_ENOMEM;
        }
        const uint32_t n = qeAnimMapSlotCount(channelMaps[r]);
        // The largest slot count of the rows sizes the work arrays, so apply() can serve every row
        // without allocating.
        slots = n > slots ? n : slots;
    }
    qeKeyframeBindingLock().unlock();
    if (err == QE_OK && (written.resize(slots, 0) != QE_OK || matrices.resize(slots, QeMatrix4{}) != QE_OK))
        err = QE_ENOMEM;
    if (err != QE_OK) {
        release();
        return qeSetErrno(err);
    }
    return QE_OK;
}

void QeAnimPropertyTarget::release()
{
    written.clear();
    matrices.clear();
    qeAnimReleaseMaps(channelMaps);
    qeAnimReleaseMaps(propertyMaps);
    for (Entry& entry : properties) {
        // Entries come only from bind() with a registry set, so a valid handle implies one.
        // setup() must not switch registries while entries exist.
        if (entry.handle.isValid())
            registry->release(&entry.handle);
        qeKeyframeSemanticRelease(entry.semantic);
    }
    properties.clear();
}

// The entry of a slot whose property exists; null otherwise.
static QePropertyHandle* slotHandle(QeArray<QeAnimPropertyTarget::Entry>& properties, const QeAnimMap& map, uint32_t slot)
{
    if (slot >= map.count)
        return nullptr;
    // An index outside the list gives no entry and is treated like a missing property.
    QeAnimPropertyTarget::Entry* entry = properties.at(uint32_t(map.values[slot]));
    return entry != nullptr && entry->handle.isValid() ? &entry->handle : nullptr;
}

void QeAnimPropertyTarget::apply(const QeKeyframeOutputBlock& output, uint32_t row)
{
    QeAnimMap* const* channelsAt = channelMaps.at(row);
    QeAnimMap* const* propertiesAt = propertyMaps.at(row);
    // Without maps for the row there is nothing bound. Past this test the target list is set,
    // because bind() builds maps only when it has one.
    if (channelsAt == nullptr || propertiesAt == nullptr)
        return;
    const QeAnimMap& channels = **channelsAt;
    const QeAnimMap& map = **propertiesAt;
    const uint32_t slots = qeAnimMapSlotCount(&channels);
    // Marks the slots that receive a rotation during this call; the scale case depends on it.
    for (uint32_t s = 0; s < written.size(); ++s)
        written[s] = 0;
    // Starting from the current matrices keeps the parts the clip does not drive, such as the
    // rotation when only a translation is animated.
    for (uint32_t s = 0; s < slots && s < matrices.size(); ++s) {
        if (const QePropertyHandle* handle = slotHandle(properties, map, s))
            registry->getRaw(*handle, &matrices[s], sizeof(QeMatrix4));
    }
    QeAnimRowCursor cursor(targets->row(row));
    uint32_t kind = 0;
    int32_t semantic = -1;
    while (cursor.next(&kind, &semantic)) {
        const uint32_t v = cursor.value();
        // A value without weight must not overwrite what was read.
        if (v >= output.slotCount || v >= channels.count || output.weights[v] == 0.0f)
            continue;
        const uint32_t slot = uint32_t(channels.values[v]);
        if (slot >= matrices.size())
            continue;
        const float* value = output.values + v * 4;
        QeMatrix4& m = matrices[slot];
        switch (kind) {
        case 1: {
            QeMatrix4 r;
            QeTransform{QeVector4{}, QeQuaternion{value[0], value[1], value[2], value[3]}, QeVector4{1, 1, 1, 0}}.toMatrix(&r);
            // Replaces the three axis rows, including any scale they held, and leaves the
            // translation in row 3 alone.
            m.row[0] = r.row[0];
            m.row[1] = r.row[1];
            m.row[2] = r.row[2];
            m.row[3].w = 1.0f;
            written[slot] = 1;
            break;
        }
        case 3:
            m.row[3].x = value[0];
            m.row[3].y = value[1];
            m.row[3].z = value[2];
            break;
        // Three angles in radians, combined as rx * rz * ry. With translation in row 3, vectors
        // are rows, so the turn about x applies first, then z, then y. Angles of 0, 0 and half pi
        // give axis rows of about (0, 1, 0), (-1, 0, 0) and (0, 0, 1).
        case 0: {
            const float sx = std::sin(value[0]), cx = std::cos(value[0]);
            const float sy = std::sin(value[1]), cy = std::cos(value[1]);
            const float sz = std::sin(value[2]), cz = std::cos(value[2]);
            const float rx[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
            const float ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
            const float rz[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
            float zy[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    zy[i][j] = rz[i][0] * ry[0][j] + rz[i][1] * ry[1][j] + rz[i][2] * ry[2][j];
            for (int i = 0; i < 3; ++i) {
                m.row[i].x = rx[i][0] * zy[0][0] + rx[i][1] * zy[1][0] + rx[i][2] * zy[2][0];
                m.row[i].y = rx[i][0] * zy[0][1] + rx[i][1] * zy[1][1] + rx[i][2] * zy[2][1];
                m.row[i].z = rx[i][0] * zy[0][2] + rx[i][1] * zy[1][2] + rx[i][2] * zy[2][2];
            }
            written[slot] = 1;
            break;
        }
        case 2:
            for (int i = 0; i < 3; ++i) {
                const float scale = value[i];
                // After a rotation in this call the rows are fresh and can be multiplied.
                // Otherwise they hold the matrix as read, possibly with the last frame's scale,
                // and multiplying would compound: a constant 2 would give 2, 4, 8. So the rows are
                // set to a plain diagonal instead. A rotation later in the row replaces them
                // again, so scale has to follow rotation to count.
                if (written[slot] != 0) {
                    m.row[i].x *= scale;
                    m.row[i].y *= scale;
                    m.row[i].z *= scale;
                } else {
                    m.row[i].x = i == 0 ? scale : 0.0f;
                    m.row[i].y = i == 1 ? scale : 0.0f;
                    m.row[i].z = i == 2 ? scale : 0.0f;
                }
            }
            break;
        default:
            break;
        }
    }
    // Written only after all values are merged, since several values may share a slot. Bound slots
    // that received no value get back what was read.
    for (uint32_t s = 0; s < slots && s < matrices.size(); ++s) {
        if (const QePropertyHandle* handle = slotHandle(properties, map, s))
            registry->setRaw(*handle, &matrices[s], sizeof(QeMatrix4));
    }
}

} // namespace qevo
