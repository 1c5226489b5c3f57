// Writing an animation into the animated camera's properties of the object ("AnimCamera.*"):
// translation values become the position, rotation values the rotation turned -90 degrees about
// x (the clip's camera looks down its own axis), and the three scalar kinds the field of view and
// the clip distances. The five properties are held as the writer while bound. Binding and
// releasing run on the update thread, apply in the jobs.
#pragma once
#include "base/core/values/QePropertyRegistry.h"
#include "engine/systems/animation/playback/QeAnimPlayer.h"
#include "engine/systems/world/components/QeAnimCameraProperties.h"

#include <cstdint>

namespace qevo {

class QeKeyframeTargetList;

class QeAnimCameraTarget final : public QeAnimTarget {
public:
    QeAnimCameraTarget();
    ~QeAnimCameraTarget() override { release(); }

    void setup(const QeKeyframeTargetList* list, QePropertyRegistry* registry);
    // Releases the handles it holds, then acquires the owner's five properties as the writer; a
    // property that cannot be had stays unbound (its reads and writes then fail in the registry).
    void bind(const char* owner);
    void release();
    void apply(const QeKeyframeOutputBlock& output, uint32_t row) override;
    const QePropertyHandle& handle(uint32_t i) const { return handles[i]; }

private:
    const QeKeyframeTargetList* targets = nullptr;
    QePropertyRegistry* registry = nullptr;
    QePropertyHandle handles[QE_ANIM_CAMERA_PROPERTY_COUNT]; // position, rotation, fov, near, far
};

} // namespace qevo
