// Keyframe channel groups and event-track sets read from untrusted animation packets, then bound
// and evaluated the way the animation component does, then rebuilt through the editor. Input: one byte choosing the group kind
// (5: an event-track set), a 32-bit little-endian package size, the package, then the key data.
#include "QeFuzzHeap.h"
#include "base/core/values/QeValuePackage.h"
#include "engine/systems/animation/keyframes/QeKeyframeBinding.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelSet.h"
#include "engine/systems/animation/keyframes/QeKeyframeEventTrackSet.h"
#include "engine/systems/animation/keyframes/QeKeyframeGroupEditor.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

// Splits the input into a package and its key data, loads the package and reads its root as an
// event-track set or a channel group. A group is evaluated, passed through its editor and
// evaluated again if the rebuild succeeds. Both buffers are static and 16-byte aligned, so the
// package starts on an aligned address although it sits at offset 5 in the input.
alignas(16) static uint8_t g_package[1u << 20];
alignas(16) static uint8_t g_data[1u << 20];

static void evaluateGroup(QeKeyframeChannelGroup& group)
{
    QeKeyframeChannelSet set;
    if (set.setGroupCount(1) != QE_OK)
        return;
    // The set is only a wrapper for this call: the caller goes on using the group and destroys it
    // itself.
    set.setGroup(0, &group);
    {
        QeKeyframeTargetList targets;
        QeKeyframeBindingSet bindings;
        QeKeyframeOutputBlock out;
        // Each step needs the one before: names fill the targets, binding uses them, and the
        // output is sized from their slot count.
        if (qeFillNameTable(targets, 0, set) >= 0 && bindings.bind(set, targets) == QE_OK &&
            out.init(targets.slotCount(0)) == QE_OK) {
            float lo, hi;
            set.getTimeRange(&lo, &hi);
            // Both ends and the middle of the range (0 to 2 gives 1), then times likely outside it
            // and values that are not finite.
            const float times[] = {lo, hi, 0.5f * (lo + hi), -1.0f, 1e30f, NAN, INFINITY};
            for (float t : times)
                set.evaluate(bindings, 0, t, out);
        }
    }
    set.clear();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5 || size > sizeof(g_package))
        return 0;
    uint32_t packageSize;
    memcpy(&packageSize, data + 1, 4);
    // The size check above guarantees at least 5 bytes, so this subtraction cannot wrap.
    if (packageSize > size - 5)
        return 0;
    // What remains is key data: 20 input bytes with a package of 10 leave 5, starting at offset
    // 15.
    uint32_t dataSize = uint32_t(size - 5 - packageSize);
    memcpy(g_package, data + 5, packageSize);
    memcpy(g_data, data + 5 + packageSize, dataSize);

    qefuzz::FuzzHeap<(8u << 20)> heap;
    qeKeyframeSetPool(&heap);
    QeValuePackage package;
    if (qeLoadPackage(g_package, packageSize, &package) == QE_OK && package.rootOffset != 0) {
        // Kinds 0 to 4 are channel groups, so a first byte of 7 gives group kind 1 and 11 gives
        // event tracks.
        uint32_t kind = data[0] % 6;
        if (kind == 5) {
            QeKeyframeEventTrackSet tracks;
            tracks.read(package, package.rootOffset, g_data, dataSize);
            for (uint32_t i = 0; i < tracks.trackCount(); ++i) {
                const QeKeyframeEventTrack* track = tracks.track(i);
                for (uint32_t k = 0; k < track->keyCount; ++k)
                    (void)strlen(track->texts[k]);
            }
        } else if (QeKeyframeChannelGroup* group = QeKeyframeChannelGroup::create(kind)) {
            group->read(package, package.rootOffset, g_data, dataSize);
            evaluateGroup(*group);
            QeKeyframeGroupEditor* editor = nullptr; // round trip through the editor
            if (group->createEditor(&editor) == QE_OK) {
                if (group->loadEditor(*editor) == QE_OK && group->rebuildFromEditor(*editor) == QE_OK)
                    evaluateGroup(*group);
                group->destroyEditor(editor);
            }
            qeKeyframeChannelGroupDestroy(group);
        }
    }
    // The pool is a local object, so the shared pointer to it is cleared before it goes out of
    // scope.
    qeKeyframeSetPool(nullptr);
    return 0;
}
