/*
 * Turns evaluated clip values into writes to the animated camera's properties. setup() supplies
 * the target list and the registry, bind() acquires the handles, and apply() reads the current
 * properties, overlays the values that carry weight and writes the result back. A property the
 * clip does not drive therefore keeps its current value.
 */
#include "engine/systems/animation/targets/QeAnimCameraTarget.h"

#include "base/core/maths/QeTransform.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"
#include "engine/systems/animation/targets/QeAnimChannelMap.h"

#include <cmath>

namespace qevo {

QeAnimCameraTarget::QeAnimCameraTarget()
{
    // The handles need a defined state from the start, because release() tests each one and is
    // also called by bind() and the destructor.
    for (QePropertyHandle& h : handles)
        h = QePropertyHandle{0, QE_PROPERTY_WRITER, -1};
}

void QeAnimCameraTarget::setup(const QeKeyframeTargetList* list, QePropertyRegistry* propertyRegistry)
{
    targets = list;
    registry = propertyRegistry;
}

void QeAnimCameraTarget::bind(const char* owner)
{
    release();
    if (registry == nullptr)
        return;
    for (uint32_t i = 0; i < QE_ANIM_CAMERA_PROPERTY_COUNT; ++i)
        registry->acquire(&handles[i], owner != nullptr ? owner : "", QE_ANIM_CAMERA_PROPERTIES[i], QE_PROPERTY_WRITER);
}

void QeAnimCameraTarget::release()
{
    for (QePropertyHandle& h : handles) {
        // A handle is valid only after bind() found a registry. It must go back to that same
        // registry, so change the registry through setup() only while unbound.
        if (h.isValid())
            registry->release(&h);
        h.recordIndex = -1;
    }
}

void QeAnimCameraTarget::apply(const QeKeyframeOutputBlock& output, uint32_t row)
{
    if (targets == nullptr || registry == nullptr)
        return;
    // These defaults stand in for properties whose handle is not valid.
    QeVector4 position{};
    QeQuaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
    float scalars[3] = {}; // field of view, near clip, far clip
    void* fields[QE_ANIM_CAMERA_PROPERTY_COUNT] = {&position, &rotation, &scalars[0], &scalars[1], &scalars[2]};
    const uint32_t sizes[QE_ANIM_CAMERA_PROPERTY_COUNT] = {16, 16, 4, 4, 4};
    for (uint32_t i = 0; i < QE_ANIM_CAMERA_PROPERTY_COUNT; ++i) {
        if (handles[i].isValid())
            registry->getRaw(handles[i], fields[i], sizes[i]);
    }

    static const float kHalfTurn = -0.78539816f; // half of the -90 degrees about x
    // A quaternion holds the sine and cosine of half the angle: -45 degrees gives about (-0.707,
    // 0, 0, 0.707).
    const QeQuaternion turn{std::sin(kHalfTurn), 0.0f, 0.0f, std::cos(kHalfTurn)};
    QeAnimRowCursor cursor(targets->row(row));
    uint32_t kind = 0;
    int32_t semantic = -1;
    while (cursor.next(&kind, &semantic)) {
        const uint32_t v = cursor.value();
        // A value without weight leaves the property as it was read.
        if (v >= output.slotCount || output.weights[v] == 0.0f)
            continue;
        // Each value takes four floats, so value 2 starts at float 8. Channel names are not
        // compared here: if two values of one kind carry weight, the later one wins.
        const float* value = output.values + v * 4;
        switch (kind) {
        case 3:
            position = QeVector4{value[0], value[1], value[2], value[3]};
            break;
        case 1:
            rotation = qeQuaternionMultiply(QeQuaternion{value[0], value[1], value[2], value[3]}, turn);
            break;
        case 6:
            scalars[0] = value[0];
            break;
        case 8:
            scalars[1] = value[0];
            break;
        case 9:
            scalars[2] = value[0];
            break;
        default:
            break;
        }
    }
    for (uint32_t i = 0; i < QE_ANIM_CAMERA_PROPERTY_COUNT; ++i) {
        if (handles[i].isValid())
            registry->setRaw(handles[i], fields[i], sizes[i]);
    }
}

} // namespace qevo
