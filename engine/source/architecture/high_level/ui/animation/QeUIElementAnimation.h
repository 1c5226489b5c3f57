// What an element does with its animation slots: binding them to their channel sets once its
// layout is loaded, the transform its players give it, what the update walk takes from them each
// frame, and giving the slots back at release. The XAnim player operations of the element
// (setAnimationTime ... getAnimationLength) are defined beside these. Update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeUIElementBase;
class QeUIXAnimPlayerList;
struct QeMatrix4;
struct QeUIXAnimPlayer;

class QeUIElementAnimation {
public:
    // Binds every slot of every element of the tree that is not bound yet and enters its player
    // in the playing array; a slot whose asset is missing stays unbound (never sampled). Sets the
    // element's animated-transform bit when a bound slot has no named tracks. The last failing
    // code (0 when every slot bound).
    static QEerrno bindTree(QeUIElementBase& root);
    static QEerrno bind(QeUIElementBase& element);

    // The walk's animation step for one element, once per frame, after its world transform
    // `world` = pre-transform x local x `parentWorld` is made: each bound slot without named
    // tracks replaces it by (its player's matrix x parentWorld), a later slot replacing an earlier
    // one; while such a player still plays, the parent's transform is invalidated and the
    // element's bounds marked dirty so the bounds follow. Slots with named tracks write them into
    // `colourRecord` (the walk's colour record; may be null). Unbound slots are skipped. True
    // when a player replaced the transform.
    static bool update(QeUIElementBase& element, const QeMatrix4& parentWorld, QeMatrix4* world, void* colourRecord);

    // The element's UI system's player list; null when the element's owner has no system.
    static QeUIXAnimPlayerList* players(const QeUIElementBase& element);
};

// The identity carried through each bound transform-driving slot's matrix in array order (each
// applied before the product so far).
void qeUIElementAnimatedTransform(const QeUIElementBase& element, QeMatrix4* out);
// Takes every slot's player off its array, frees what binding allocated and the slot array.
// `allocator` is the one the slots came from (the element owner's).
void qeUIReleaseAnimationSlots(const QeUIElementBase& element, QeIAllocPool& allocator, QeUIXAnimPlayer* slots,
                               uint32_t count);

} // namespace qevo
