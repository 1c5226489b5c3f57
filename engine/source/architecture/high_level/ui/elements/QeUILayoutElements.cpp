// The walks and bounds of the layout kinds: the mask clips its subtree, the scaler stretches its
// scalee, the stacker keeps its children packed, the scroller eases its content by one row.
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/elements/QeUICamera.h"
#include "architecture/high_level/ui/elements/QeUIElementKinds.h"
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"
#include "architecture/high_level/ui/elements/QeUIWalk.h"

#include <cmath>
#include <cstring>

namespace qevo {

// Places and measures container elements. A walk forms the element's world matrix and updates its
// children beneath it, handing scale, shift or clipping down to them; the scroller instead moves
// its own transform and leaves the rest to the base class. The bounds pass merges an element's
// box, in its parent's space, into the caller's box, and a forced pass can also record the natural
// size. The two meet in kept state: a walk that finds a new scale or packed size stores it and
// marks the element for measuring, and getExtents corrects the measured box by that stored value.
static constexpr float kThinnestScaledAxis = 0.001f;
// Compared with a plain length, unlike kEaseArrivedSquared, which is compared with a squared one
// and so means a distance of 0.01.
static constexpr float kContentSizeTolerance = 5e-05f;
// Share of the old position kept at each walk, so the speed of the easing follows the number of
// walks and not the time passed.
static constexpr float kEaseKeep = 0.8f;
static constexpr float kEaseArrivedSquared = 0.0001f;

// One reversed axis is enough to make a box empty. A flat box, min equal to max, is not empty: the
// scroller's box has no depth and still counts.
static bool isEmpty(const QeUIBox& box)
{
    return box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z;
}

// max - min per axis, 0 for an empty box.
static QeVector4 boxSize(const QeUIBox& box)
{
    if (isEmpty(box))
        return QeVector4{0, 0, 0, 0};
    return QeVector4{box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z, 0.0f};
}

// The element's box in the space m leads to. An empty box is handed back as it is, since its
// reversed corners bound nothing that could be transformed.
static QeUIBox extentsThrough(const QeUIElementBase& element, const QeMatrix4& m)
{
    QeUIBox box;
    element.getExtents(&box);
    return isEmpty(box) ? box : qeUIBoxTransform(box, m);
}

// preTransform acts first, in the element's own space, then the element's transform, then the
// parent's world. A scale passed as preTransform therefore stretches about the element's own
// origin and does not stretch its translation.
static QeMatrix4 worldOf(const QeMatrix4& preTransform, const QeMatrix4& transform, const QeMatrix4& parentWorld)
{
    QeMatrix4 local;
    qeMatrixMultiply(&local, preTransform, transform);
    QeMatrix4 world;
    qeMatrixMultiply(&world, local, parentWorld);
    return world;
}

// --- mask -------------------------------------------------------------------------------------

// Pushes the mask's box as the viewport camera sees it; false when nothing was pushed.
static bool pushProjectedBox(const QeUIMaskElement& mask, const QeMatrix4& world, QeUIWalkContext& walk)
{
    // Without a system or a camera for the viewport target there is nothing to project with, and
    // the subtree is walked without a clip of this mask.
    const QeUICamera* camera = walk.system != nullptr ? walk.system->findCamera(mask.viewportTarget) : nullptr;
    if (camera == nullptr)
        return false;
    // The boxes of the mask's geometries define the window; the mask's own extents stand in only
    // when it has no geometry at all.
    QeUIBox box = qeUIEmptyBox();
    for (uint32_t i = 0; i < mask.getGeometryCount(); ++i)
        qeUIBoxMerge(box, mask.getGeometry(i)->box);
    if (mask.getGeometryCount() == 0)
        mask.getExtents(&box);
    if (isEmpty(box))
        return false;
    // Only the two opposite corners are projected, and both must succeed.
    QeVector4 a, b;
    if (!camera->project(qeMatrixTransformPoint(world, box.min.toPoint()), &a) ||
        !camera->project(qeMatrixTransformPoint(world, box.max.toPoint()), &b))
        return false;
    // Maps the projected range of -1 to 1 onto 0 to 1: an x of -0.5 becomes 0.25.
    const float u0 = (a.x + 1.0f) * 0.5f, v0 = (a.y + 1.0f) * 0.5f;
    const float u1 = (b.x + 1.0f) * 0.5f, v1 = (b.y + 1.0f) * 0.5f;
    // The projection may swap the corners, so low and high are sorted out again on each axis.
    const float loU = qeMinFloat(u0, u1), hiU = qeMaxFloat(u0, u1);
    const float loV = qeMinFloat(v0, v1), hiV = qeMaxFloat(v0, v1);
    // Gives up on a rectangle wholly off the screen. Written as a negated conjunction so that a
    // NaN bound, which fails its comparison, ends here too.
    if (!(loU < 1.0f && loV < 1.0f && hiU > 0.0f && hiV > 0.0f))
        return false;
    // Screen rectangles run from the top; v grows upward.
    const float top = qeMaxFloat(0.0f, 1.0f - hiV), bottom = qeMinFloat(1.0f, 1.0f - loV);
    // Clamped to the screen: u from -0.2 to 0.6 gives left 0 and right 0.6, while v from 0.25 to
    // 0.5 has given top 0.5 and bottom 0.75.
    const float left = qeMaxFloat(0.0f, loU), right = qeMinFloat(1.0f, hiU);
    return walk.plugin->pushClipRect(top, bottom, left, right);
}

void QeUIMaskElement::update(const QeMatrix4& parentWorld, const QeMatrix4& preTransform, uint32_t depth,
                             uint32_t context, QeUIWalkContext& walk)
{
    if (skipsWalk())
        return;
    QeMatrix4 world;
    // An explicitly set off-screen pass starts a space of its own, so the parent's world is left
    // out of the matrix. The pass counts only when the element set it itself.
    if ((explicitSettings & explicitPass) != 0 && (getPass() == passOffScreen2d || getPass() == passOffScreen3d))
        qeMatrixMultiply(&world, preTransform, transform);
    else
        world = worldOf(preTransform, transform, parentWorld);
    // Remembers whether this mask's push succeeded. Popping without a push would take away the
    // rectangle of an enclosing mask.
    bool pushed = false;
    if (walk.plugin != nullptr) {
        if (useCustomClipMask) {
            // clip holds left, top, right, bottom as fractions of the screen, while pushClipRect
            // takes top, bottom, left, right. Neither camera nor geometry is consulted on this
            // path.
            const float left = qeMaxFloat(0.0f, clip[0]), top = qeMaxFloat(0.0f, clip[1]);
            const float right = qeMinFloat(1.0f, clip[2]), bottom = qeMinFloat(1.0f, clip[3]);
            pushed = walk.plugin->pushClipRect(top, bottom, left, right);
        } else {
            pushed = pushProjectedBox(*this, world, walk);
        }
    }
    // The children are walked whether or not a rectangle was pushed, and between push and pop, so
    // the clip covers just this subtree.
    walkChildren(world, depth, context, walk);
    if (pushed)
        walk.plugin->popClipRect();
}

// --- scaler -----------------------------------------------------------------------------------

static bool isScalee(const QeUIElementBase& element)
{
    return (element.getFlags() & QeUIElementBase::scalee) != 0;
}

// Settles which child is stretched. A child already marked wins; otherwise the second child is
// marked, and a scaler with fewer than two children is left without a scalee. The choice is made
// even when the base class reports an error, which is passed on unchanged.
QEerrno QeUIScalerElement::initialise()
{
    const QEerrno err = QeUIElementBase::initialise();
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        if (isScalee(*getChild(i)))
            return err;
    }
    if (getChildCount() >= 2)
        getChild(1)->markScalee();
    return err;
}

void QeUIScalerElement::getExtents(QeUIBox* out) const
{
    // An empty box stays empty (carried through the scale it would turn into NaNs).
    if (isEmpty(QeUIBox{extentsMin, extentsMax})) {
        out->min = extentsMin;
        out->max = extentsMax;
        return;
    }
    // The diagonal of the natural box is carried through lastScale while the min corner stays put.
    // With min.x 0, max.x 4 and an x scale of 2.5 the result runs from 0 to 10.
    const QeVector4 d{extentsMax.x - extentsMin.x, extentsMax.y - extentsMin.y, extentsMax.z - extentsMin.z, 0.0f};
    out->min = extentsMin;
    const QeVector4* r = lastScale.row;
    out->max = QeVector4{extentsMin.x + d.x * r[0].x + d.y * r[1].x + d.z * r[2].x,
                         extentsMin.y + d.x * r[0].y + d.y * r[1].y + d.z * r[2].y,
                         extentsMin.z + d.x * r[0].z + d.y * r[1].z + d.z * r[2].z, 1.0f};
}

// Only a forced pass rewrites the natural extents and size. An unforced one still visits the
// children, for their own bounds and for hasContent, but its boxes are dropped; the scaler's
// reported box then changes only through lastScale in getExtents.
bool QeUIScalerElement::computeHierarchyBounds(const QeMatrix4& parentMatrix, QeUIBox& box, bool force)
{
    if ((flags & boundsDirty) != 0 || force) {
        QeMatrix4 world;
        qeMatrixMultiply(&world, transform, parentMatrix);
        QeUIBox natural = qeUIEmptyBox();
        QeUIBox scratch = qeUIEmptyBox();
        for (uint32_t i = 0; i < getChildCount(); ++i) {
            QeUIElementBase* child = getChild(i);
            // A forced pass measures the scalee's own box; later passes measure the others.
            QeUIBox& into = (isScalee(*child) == force) ? natural : scratch;
            if (child->computeHierarchyBounds(world, into, force))
                flags |= hasContent;
        }
        if (force) {
            extentsMin = natural.min;
            extentsMax = natural.max;
            size = boxSize(natural);
        }
        flags &= ~boundsDirty;
    }
    // Runs for a clean element as well: the kept extents are merged again, because the caller's
    // box starts anew on each pass.
    if ((flags & hasContent) != 0) {
        QeUIBox extents;
        getExtents(&extents);
        if (!isEmpty(extents))
            qeUIBoxMerge(box, qeUIBoxTransform(extents, transform));
    }
    return (flags & hasContent) != 0;
}

// Works in two rounds. The first gathers the visible children other than scalees, whose joint size
// plus margins is the room to fill; the second walks the children in list order and stretches each
// visible scalee to that room.
void QeUIScalerElement::update(const QeMatrix4& parentWorld, const QeMatrix4& preTransform, uint32_t depth,
                               uint32_t context, QeUIWalkContext& walk)
{
    if (skipsWalk())
        return;
    const QeMatrix4 world = worldOf(preTransform, transform, parentWorld);
    QeUIBox others = qeUIEmptyBox();
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        const QeUIElementBase* child = getChild(i);
        if (!isScalee(*child) && child->isVisible()) {
            const QeUIBox childBox = extentsThrough(*child, child->getTransform());
            if (!isEmpty(childBox))
                qeUIBoxMerge(others, childBox);
        }
    }
    const QeVector4 content = boxSize(others);
    // margins come in pairs, two for each axis. Content 80 wide with margins of 5 and 5 asks for
    // 90, and a scalee naturally 30 wide is then scaled by 3.
    const float total[3] = {content.x + margins[0] + margins[1], content.y + margins[2] + margins[3],
                            content.z + margins[4] + margins[5]};
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        QeUIElementBase* child = getChild(i);
        if (!isScalee(*child)) {
            child->update(world, kQeUIIdentity, depth + 1, context, walk);
            continue;
        }
        if (!child->isVisible())
            continue;
        const QeVector4 natural = boxSize(extentsThrough(*child, child->getTransform()));
        const float extent[3] = {natural.x, natural.y, natural.z};
        // Starts from identity at each walk and is passed as preTransform rather than written into
        // the child's transform, so scales do not multiply up from frame to frame.
        QeMatrix4 scale = kQeUIIdentity;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            // An axis thinner than the threshold (or empty) is left unscaled rather than divided by.
            if (scaleAxis[axis] && std::fabs(extent[axis]) >= kThinnestScaledAxis)
                (&scale.row[axis].x)[axis] = total[axis] / extent[axis];
        }
        child->update(world, scale, depth + 1, context, walk);
        // The scaler's extents follow the scale: a new one is measured again.
        if (std::memcmp(&lastScale, &scale, sizeof(scale)) != 0) {
            // Stored before the new measuring is asked for, because getExtents reads lastScale to
            // report the stretched box.
            lastScale = scale;
            remeasure();
        }
    }
}

// --- stacker ----------------------------------------------------------------------------------

static QeVector4 onAxis(uint8_t axis, float value)
{
    // The index runs on from x through the vector's components, so axis must be 0, 1 or 2; a 3
    // would land in w.
    QeVector4 v{0, 0, 0, 0};
    (&v.x)[axis] = value;
    return v;
}

// translate(t) x m: the translation applied in m's own space.
static QeMatrix4 translatedBefore(const QeVector4& t, const QeMatrix4& m)
{
    QeMatrix4 out = m;
    // With w 0 the vector is only turned and scaled by m; m's own translation is added once, in
    // the next step.
    const QeVector4 along = qeMatrixTransformVector(m, QeVector4{t.x, t.y, t.z, 0.0f});
    out.row[3] = QeVector4{m.row[3].x + along.x, m.row[3].y + along.y, m.row[3].z + along.z, m.row[3].w};
    return out;
}

static QeVector4 multiply(const QeVector4& a, const QeVector4& b)
{
    return QeVector4{a.x * b.x, a.y * b.y, a.z * b.z, 0.0f};
}

// The packed size of the visible children (as animated) with `gap` between them.
static QeVector4 packedSize(const QeUIElementBase& stacker, const QeVector4& gap)
{
    // Sizes add up on all three axes, though the gap lies on one. Callers rely on this: the walk
    // multiplies by direction and thereby drops the axes that do not stack.
    QeVector4 packed{0, 0, 0, 0};
    bool anyVisible = false;
    for (uint32_t i = 0; i < stacker.getChildCount(); ++i) {
        const QeUIElementBase* child = stacker.getChild(i);
        if (!child->isVisible())
            continue;
        QeMatrix4 animated;
        child->getAnimatedTransform(&animated);
        packed = qeVec4Add(packed, qeVec4Add(boxSize(extentsThrough(*child, animated)), gap));
        anyVisible = true;
    }
    // Each child brought a gap along, so the last one is taken off: sizes 10 and 20 with a gap of
    // 2 give 12 + 22 - 2 = 32. With no visible child there is no gap to remove, and the size must
    // stay 0 rather than turn negative.
    if (anyVisible)
        packed = qeVec4Subtract(packed, gap);
    packed.w = 0.0f;
    return packed;
}

void QeUIStackerElement::measureContent()
{
    contentSize = packedSize(*this, onAxis(axis, gap));
}

// The extents and size keep their first measured values, and the growth since then moves one edge
// only: max normally, min when reversed. A size.x of 100 with a contentSize.x of 130 pushes that
// edge out by 30.
void QeUIStackerElement::getExtents(QeUIBox* out) const
{
    const QeVector4 delta{contentSize.x - size.x, contentSize.y - size.y, contentSize.z - size.z, 0.0f};
    if (reversed) {
        out->min = QeVector4{extentsMin.x - delta.x, extentsMin.y - delta.y, extentsMin.z - delta.z, 1.0f};
        out->max = QeVector4{extentsMax.x, extentsMax.y, extentsMax.z, 1.0f};
    } else {
        out->min = QeVector4{extentsMin.x, extentsMin.y, extentsMin.z, 1.0f};
        out->max = QeVector4{extentsMax.x + delta.x, extentsMax.y + delta.y, extentsMax.z + delta.z, 1.0f};
    }
}

// Measured once, the stacker measures its children unforced from then on: the next forced pass
// must reach it again.
void QeUIStackerElement::onMeasured()
{
    // Without this guard each measuring would ask for another one.
    if (measured)
        return;
    measured = true;
    remeasure();
}

bool QeUIStackerElement::computeHierarchyBounds(const QeMatrix4& parentMatrix, QeUIBox& box, bool force)
{
    // True only for a forced pass before the first measuring is over. It decides whether the
    // natural size is recorded and whether the children are forced.
    const bool measuring = force && !measured;
    QeUIBox content = qeUIEmptyBox();
    // The kept extents serve when nothing is dirty and no one forces, and also for a hidden
    // stacker that already had content, whose children are then not visited.
    if (((flags & boundsDirty) == 0 && !force) || (isHidden() && (flags & hasContent) != 0)) {
        getExtents(&content);
    } else {
        QeMatrix4 world;
        qeMatrixMultiply(&world, transform, parentMatrix);
        for (uint32_t i = 0; i < getGeometryCount(); ++i) {
            qeUIBoxMerge(content, geometries[i]->box);
            flags |= hasContent;
        }
        for (uint32_t i = 0; i < getChildCount(); ++i) {
            if (getChild(i)->computeHierarchyBounds(world, content, measuring))
                flags |= hasContent;
        }
        flags &= ~boundsDirty;
        if (measuring) {
            extentsMin = content.min;
            extentsMax = content.max;
            size = boxSize(content);
        }
    }
    if ((flags & hasContent) != 0 && !isEmpty(content))
        qeUIBoxMerge(box, qeUIBoxTransform(content, transform));
    // At the first measuring the content is by definition the natural size, so getExtents adds no
    // growth; afterwards the children are packed anew.
    if (measuring)
        contentSize = size;
    else
        measureContent();
    return (flags & hasContent) != 0;
}

// Children keep their authored places, and each is shifted by the difference between the space
// really taken and the space authored up to it. A hidden child counts as authored but takes
// nothing: with sizes of 10, a gap of 2 and the second child hidden, the sums are 12 and 24, so
// the third moves by -12 times direction.
void QeUIStackerElement::update(const QeMatrix4& parentWorld, const QeMatrix4& preTransform, uint32_t depth,
                                uint32_t context, QeUIWalkContext& walk)
{
    if (skipsWalk())
        return;
    const QeMatrix4 world = worldOf(preTransform, transform, parentWorld);
    if (!walk.lightEditorOn && depth < QeUIWalkContext::kOutlineDepth)
        drawDebugBox(world, walk);
    const QeVector4 gapStep = onAxis(axis, gap);
    QeVector4 authored{0, 0, 0, 0};
    QeVector4 current{0, 0, 0, 0};
    QeVector4 previousShift{0, 0, 0, 0};
    bool anyVisible = false;
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        QeUIElementBase* child = getChild(i);
        QeVector4 childSize;
        child->getSize(&childSize);
        authored = qeVec4Add(authored, qeVec4Add(childSize, gapStep));
        if (child->isVisible()) {
            QeMatrix4 animated;
            child->getAnimatedTransform(&animated);
            current = qeVec4Add(current, qeVec4Add(boxSize(extentsThrough(*child, animated)), gapStep));
            anyVisible = true;
        }
        QeVector4 base{0, 0, 0, 0};
        // A reversed stacker also takes the child's own min corner into account; base is
        // subtracted below, which adds that corner to the shift.
        if (reversed) {
            QeUIBox own;
            child->getExtents(&own);
            if (!isEmpty(own))
                base = QeVector4{-own.min.x, -own.min.y, -own.min.z, 0.0f};
        }
        const QeVector4 shift = multiply(qeVec4Subtract(qeVec4Subtract(current, authored), base), direction);
        // Forward, a child moves by what happened before it, hence the shift of its predecessor;
        // reversed, its own change of size counts too.
        const QeVector4 moved = reversed ? shift : previousShift;
        child->update(translatedBefore(moved, world), kQeUIIdentity, depth + 1, context, walk);
        previousShift = shift;
    }
    // Same removal of the trailing gap as in packedSize, so that the two results can be compared.
    if (anyVisible)
        current = qeVec4Subtract(current, gapStep);
    const QeVector4 change = qeVec4Subtract(current, contentSize);
    // The tolerance keeps rounding noise from dirtying the bounds at each walk. Past it, the
    // parent is told as well, since its box encloses this one.
    if (qeVec3Length(change) > kContentSizeTolerance) {
        contentSize = QeVector4{current.x, current.y, current.z, 0.0f};
        if (parent != nullptr)
            parent->invalidateTransform();
        flags |= boundsDirty;
    }
}

// --- scroller ---------------------------------------------------------------------------------

static void setTranslation(QeMatrix4& m, const QeVector4& t)
{
    m.row[3] = QeVector4{t.x, t.y, t.z, m.row[3].w};
}

// The box comes from width and length alone, centred on the origin and flat in z; children are not
// measured. It is merged on a clean pass too, because easing moves the transform while the extents
// stay.
bool QeUIScrollerElement::computeHierarchyBounds(const QeMatrix4&, QeUIBox& box, bool force)
{
    if ((flags & boundsDirty) != 0 || force) {
        extentsMin = QeVector4{-width * 0.5f, -length * 0.5f, 0.0f, 1.0f};
        extentsMax = QeVector4{width * 0.5f, length * 0.5f, 0.0f, 1.0f};
        if (force)
            size = QeVector4{width, length, 0.0f, 0.0f};
        flags &= ~boundsDirty;
        flags |= hasContent;
    }
    qeUIBoxMerge(box, qeUIBoxTransform(QeUIBox{extentsMin, extentsMax}, transform));
    return true;
}

void QeUIScrollerElement::update(const QeMatrix4& parentWorld, const QeMatrix4& preTransform, uint32_t depth,
                                 uint32_t context, QeUIWalkContext& walk)
{
    if (skipsWalk())
        return;
    // At most one net step is queued: advance the easing, draw, then start any pending jump.
    if (pendingSteps > -2 && pendingSteps < 2) {
        if (easing) {
            const QeVector4 at = transform.row[3];
            // Covers a fifth of the remaining way: from 0 towards -10 it goes to -2, then -3.6.
            // This alone would never quite arrive, so a remainder under 0.01 snaps to the target.
            QeVector4 next{kEaseKeep * at.x + (1.0f - kEaseKeep) * target.x,
                           kEaseKeep * at.y + (1.0f - kEaseKeep) * target.y,
                           kEaseKeep * at.z + (1.0f - kEaseKeep) * target.z, 0.0f};
            const QeVector4 left = qeVec4Subtract(next, target);
            if (qeVec3Dot(left, left) < kEaseArrivedSquared) {
                next = target;
                easing = false;
            }
            setTranslation(transform, next);
        }
        QeUIElementBase::update(parentWorld, preTransform, depth, context, walk);
        // Applied after the drawing, so this walk still shows the old position and the next one
        // eases on from start.
        if (jumpPending) {
            setTranslation(transform, start);
            easing = true;
            jumpPending = false;
            pendingSteps = 0;
        }
        return;
    }
    // Several steps queued in one direction: no restart this walk, the next one restarts.
    QeUIElementBase::update(parentWorld, preTransform, depth, context, walk);
    // jumpPending stays set, so the next walk takes the branch above and restarts there. The
    // easing has not advanced in this walk.
    pendingSteps = 0;
}

// Eases from the rest position to one step before it: with rest.y 0 and step.y 40 the content goes
// from 0 to -40. While an easing is running, the start of that one is kept.
void QeUIScrollerElement::scrollDown()
{
    target = QeVector4{restPosition.x - step.x, restPosition.y - step.y, restPosition.z - step.z, 0.0f};
    if (!easing)
        start = restPosition;
    ++pendingSteps;
    lastDirection = 1;
    jumpPending = true;
}

// The mirror of scrollDown: starts one step off and ends at rest, from -40 to 0 in the same
// example. pendingSteps counts the other way, so one step up and one down cancel in the count.
void QeUIScrollerElement::scrollUp()
{
    target = restPosition;
    if (!easing)
        start = QeVector4{restPosition.x - step.x, restPosition.y - step.y, restPosition.z - step.z, 0.0f};
    --pendingSteps;
    lastDirection = 0;
    jumpPending = true;
}

} // namespace qevo
