// Element tree operations shared by every kind: attaching, initialising, settings inheritance,
// visibility and hidden branches, transforms, bounds and picking, and the base property reader.
#include "architecture/high_level/ui/elements/QeUIElement.h"

#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/animation/QeUIElementAnimation.h"
#include "architecture/high_level/ui/animation/QeUIXAnimPlayer.h"
#include "architecture/high_level/ui/elements/QeUICamera.h"
#include "architecture/high_level/ui/elements/QeUIElementFactory.h"
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"
#include "architecture/high_level/ui/elements/QeUIElementParams.h"
#include "architecture/high_level/ui/elements/QeUILayoutElementReader.h"
#include "architecture/high_level/ui/elements/QeUIParamMap.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"

#include <atomic>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace qevo {

// Implements the element tree that the UI kinds build on, from reading a layout record to
// measuring, picking and teardown. readProperties fills an element, attachChild links it,
// initialise resolves it children first, and inheritSettings pushes settings from parent to child.
// Changes climb instead: invalidateTransform and remeasure mark the chain up to the root, and
// setHidden adjusts the parent's count of hidden children. Several small values share the bits of
// flags, drawSettings, playerContext and targetSlots, so a write has to mask out its own field and
// keep the rest.
const QeObjectTypeInfo QeUIElementBase::typeInfo("UIElementBase", "QeUIElementBase");

static const QeMatrix4 kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

QeUIBox qeUIEmptyBox()
{
    // The corners are inverted, so the first merged point replaces both of them, and min above max
    // tells callers that nothing has been merged yet.
    return QeUIBox{{FLT_MAX, FLT_MAX, FLT_MAX, 1.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 1.0f}};
}

void qeUIBoxMerge(QeUIBox& box, const QeUIBox& other)
{
    box.min = QeVector4{qeMinFloat(box.min.x, other.min.x), qeMinFloat(box.min.y, other.min.y),
                        qeMinFloat(box.min.z, other.min.z), 1.0f};
    box.max = QeVector4{qeMaxFloat(box.max.x, other.max.x), qeMaxFloat(box.max.y, other.max.y),
                        qeMaxFloat(box.max.z, other.max.z), 1.0f};
}

QeUIBox qeUIBoxTransform(const QeUIBox& box, const QeMatrix4& m)
{
    QeUIBox out = qeUIEmptyBox();
    for (uint32_t corner = 0; corner < 8; ++corner) {
        // The low three bits of corner choose max or min for each axis, so corner 5 (binary 101)
        // is max x, min y, max z. All eight are needed because a rotation can turn any of them
        // into the new extreme.
        const QeVector4 p{(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                          (corner & 4) ? box.max.z : box.min.z, 1.0f};
        const QeVector4 q = qeMatrixTransformPoint(m, p);
        qeUIBoxMerge(out, QeUIBox{q, q});
    }
    return out;
}

// Relaxed: the count only tells one thread's walks whether its own trees moved.
static std::atomic<uint32_t> layoutGeneration{1};

uint32_t qeUILayoutGeneration()
{
    return layoutGeneration.load(std::memory_order_relaxed);
}

void qeUINoteLayoutMoved()
{
    layoutGeneration.fetch_add(1, std::memory_order_relaxed);
}

QeUIElementBase::QeUIElementBase(QeUIOwner* uiOwner)
    : transform(kIdentity), extentsMin{FLT_MAX, FLT_MAX, FLT_MAX, 1.0f}, extentsMax{-FLT_MAX, -FLT_MAX, -FLT_MAX, 1.0f},
      size{0, 0, 0, 0}, owner(uiOwner)
{
    qeUINoteLayoutMoved();
}

QeUIElementBase::~QeUIElementBase() {}

const QeObjectTypeInfo* QeUIElementBase::getTypeInfo() const
{
    return &typeInfo;
}

static QeUIEventDispatcher* bindings()
{
    return qeUIContext().dispatcher;
}

void QeUIElementBase::destroy()
{
    qeUINoteLayoutMoved();
    unbindElementId();
}

void QeUIElementBase::unbindElementId()
{
    if (binding == nullptr)
        return;
    // The binding's pointer is cleared first, so a binding that stays around after this does not
    // lead back to the element.
    binding->element = nullptr;
    if (QeUIEventDispatcher* map = bindings())
        map->unbindElement(binding->elementId);
    binding = nullptr;
}

QEerrno QeUIElementBase::bindId(uint32_t elementId)
{
    QeUIEventDispatcher* map = bindings();
    if (map == nullptr)
        return QE_OK;
    QeUIElementBinding* existing = map->findBinding(elementId);
    if (existing != nullptr && existing->element != nullptr)
        return QE_OK; // another element holds the id: this one stays unbound
    // An existing binding that has no element is passed along here, so the map can work with it
    // instead of starting from nothing.
    QeUIElementBinding* bound = map->bindElement(elementId, nullptr, existing);
    if (bound == nullptr)
        return QE_OK;
    bound->element = this;
    binding = bound;
    return QE_OK;
}

uint32_t QeUIElementBase::getElementId() const
{
    return binding != nullptr ? binding->elementId : 0;
}

uint32_t QeUIElementBase::getChildCount() const
{
    return children != nullptr ? children->size() : 0;
}

QeUIElementBase* QeUIElementBase::getChild(uint32_t index) const
{
    return index < getChildCount() ? (*children)[index] : nullptr;
}

QEerrno QeUIElementBase::reserveChildren(uint32_t count)
{
    if (count == 0)
        return QE_OK;
    if (children == nullptr) {
        children = qeNewFromPool<QeArray<QeUIElementBase*>>(&owner->getAllocator(), owner->getAllocator());
        if (children == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    // Clamped because attachChild refuses children beyond this limit, so further slots could not
    // be filled.
    const uint32_t countable = count < kMaxHiddenChildren ? count : kMaxHiddenChildren;
    return children->reserve(countable) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno QeUIElementBase::attachChild(QeUIElementBase* child)
{
    // The hidden-children count is eight bits: a child it could not count would wrap it.
    if (getChildCount() >= kMaxHiddenChildren) {
        qeTraceChannel("UI", "Element %s has %u children; one more refused\n", className(), getChildCount());
        return qeSetErrno(QE_ENOMEM);
    }
    if (children == nullptr) {
        children = qeNewFromPool<QeArray<QeUIElementBase*>>(&owner->getAllocator(), owner->getAllocator());
        if (children == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    // The append comes before any change to the child, so a failure leaves the child unlinked and
    // the flags and counts here untouched.
    if (children->pushBack(child) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    child->parent = this;
    qeUINoteLayoutMoved();
    // Climbs only to the first ancestor that is already marked, relying on the rule that a marked
    // element has marked ancestors. prepare stops at unmarked elements, so a gap in the chain
    // would cut it off from the text below.
    for (QeUIElementBase* at = this; child->textBelow && at != nullptr && !at->textBelow; at = at->parent)
        at->textBelow = true;
    remeasure();
    if (child->isCamera())
        flags |= hasCameraChild;
    // A child that arrives hidden counts as such, so the parent's branch stays right.
    if (child->isHidden())
        setHiddenChildren(getHiddenChildren() + 1);
    return QE_OK;
}

// Bit 0 of playerContext marks a context set on the element itself. The search starts here and
// climbs to the nearest such mark, and a chain without one gets the shared context.
uint8_t QeUIElementBase::nearestContext() const
{
    for (const QeUIElementBase* at = this; at != nullptr; at = at->parent) {
        if ((at->playerContext & 1) != 0)
            return at->getPlayerContext();
    }
    return kSharedContext;
}

// Builds the full target name and returns its index in kTargets: base ui_off_screen_rt_1 with
// context 2 gives ui_off_screen_rt_1_p3, which is index 5. The order of the table is therefore
// part of the result, since initialise stores the index as a slot.
uint8_t qeUIFindOffscreenTarget(const char* baseName, uint8_t context)
{
    static const char* const kSuffixes[] = {"_p1", "_p2", "_p3", "_p4", "_pShared"};
    static const char* const kTargets[] = {
        "ui_off_screen_rt_0_p1", "ui_off_screen_rt_1_p1", "ui_off_screen_rt_0_p2",     "ui_off_screen_rt_1_p2",
        "ui_off_screen_rt_0_p3", "ui_off_screen_rt_1_p3", "ui_off_screen_rt_0_p4",     "ui_off_screen_rt_1_p4",
        "ui_off_screen_rt_0_pShared", "ui_off_screen_rt_1_pShared"};
    // Checked before kSuffixes is indexed, as that table has entries 0 to 4 only.
    if (baseName == nullptr || context > 4)
        return QeUIElementBase::kNoTarget;
    char name[64];
    snprintf(name, sizeof(name), "%s%s", baseName, kSuffixes[context]);
    for (uint8_t i = 0; i < 10; ++i) {
        if (strcmp(name, kTargets[i]) == 0)
            return i;
    }
    return QeUIElementBase::kNoTarget;
}

static const char* targetBaseName(uint32_t name)
{
    return name == 0 ? "ui_off_screen_rt_0" : name == 1 ? "ui_off_screen_rt_1" : nullptr;
}

QEerrno QeUIElementBase::initialise()
{
    textBelow = isText();
    // Children go first, so their textBelow is settled when it is folded into this one, and any
    // hiding they do has reached the hidden-child count before the binding is applied.
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        (*children)[i]->initialise();
        textBelow = textBelow || (*children)[i]->textBelow;
    }
    // The binding's shown bit overrides the visible flag the element came with. A request to show
    // can still leave the element hidden if it has nothing to show.
    if (binding != nullptr) {
        const bool shown = (binding->state & QeUIElementBinding::kShownBit) != 0;
        if (shown != isVisible()) {
            flags = shown ? (flags | visible) : (flags & ~visible);
            if (!shown)
                onHidden();
            setHidden(!shown);
        }
    }
    const uint32_t inputName = (flags & inputTargetMask) >> inputTargetShift;
    if (inputName != kNoTarget) {
        // Resolved against the nearest explicit player context and stored in bits 2 to 5 of
        // targetSlots. Bit 0 marks the slot as the element's own, so inheritSettings leaves it
        // alone; slot 5 gives (5 << 2) | 1, or 21.
        const uint8_t slot = qeUIFindOffscreenTarget(targetBaseName(inputName), nearestContext());
        targetSlots = uint8_t((targetSlots & ~0x3Cu) | (slot << 2) | 1u);
    }
    const uint32_t outputName = (flags & outputTargetMask) >> outputTargetShift;
    if (outputName != kNoTarget) {
        // The output slot takes the low half of outputSlot, while its own-value mark goes into bit
        // 1 of targetSlots.
        outputSlot = uint8_t((outputSlot & 0xF0u) | qeUIFindOffscreenTarget(targetBaseName(outputName), nearestContext()));
        targetSlots |= 2u;
    }
    return QE_OK;
}

// Feeds the element its own values, which leaves it as it is, so only the descendants can change.
void QeUIElementBase::applyInheritedSettings()
{
    inheritSettings(drawSettings, getInputSlot(), getOutputSlot(), getPlayerContext());
}

// Pass fills bits 0 to 2 of drawSettings, stage bit 3 and layer bits 4 to 7, and each is copied
// from the caller's values unless marked explicit. initialise must have run before, as it sets the
// marks that protect the target slots.
void QeUIElementBase::inheritSettings(uint8_t settings, uint8_t inputSlot, uint8_t output, uint8_t context)
{
    if ((explicitSettings & explicitPass) == 0)
        drawSettings = uint8_t((drawSettings & ~7u) | (settings & 7u));
    if ((explicitSettings & explicitStage) == 0)
        drawSettings = uint8_t((drawSettings & ~8u) | (settings & 8u));
    if ((explicitSettings & explicitLayer) == 0)
        drawSettings = uint8_t((drawSettings & 0x0Fu) | (settings & 0xF0u));
    if ((playerContext & 1) == 0)
        playerContext = uint8_t((playerContext & ~0x0Eu) | ((context & 7u) << 1));
    if ((targetSlots & 1) == 0)
        targetSlots = uint8_t((targetSlots & ~0x3Cu) | ((inputSlot & 15u) << 2));
    if ((targetSlots & 2) == 0)
        outputSlot = uint8_t((outputSlot & 0xF0u) | (output & 15u));
    // Passes on the values just settled here, not those received, so an explicit setting governs
    // the whole branch until a descendant sets its own.
    for (uint32_t i = 0; i < getChildCount(); ++i)
        (*children)[i]->inheritSettings(drawSettings, getInputSlot(), getOutputSlot(), getPlayerContext());
}

void QeUIElementBase::raiseTextLayers()
{
    // Puts text without an explicit layer one stored step below its parent: a parent at 0xC0 gives
    // 0xB0. The test for more than 15 keeps a parent whose layer bits are 0 from wrapping round to
    // 0xF0. This has to follow inheritSettings, which would copy the parent's layer over the
    // result.
    if (isText() && parent != nullptr && (explicitSettings & explicitLayer) == 0 && parent->drawSettings > 15)
        drawSettings = uint8_t((drawSettings & 0x0Fu) | ((parent->drawSettings & 0xF0u) - 0x10u));
    // The parent is settled before its children, so text nested in text steps down once more per
    // level.
    for (uint32_t i = 0; i < getChildCount(); ++i)
        (*children)[i]->raiseTextLayers();
}

bool QeUIElementBase::hasNothingToShow() const
{
    if (!isVisible())
        return true;
    // An element with no geometry, no text and no children counts as empty too, since 0 children
    // equal 0 hidden ones.
    return getGeometryCount() == 0 && !isText() && getChildCount() == getHiddenChildren();
}

void QeUIElementBase::setHidden(bool on)
{
    if (isHidden() == on)
        return;
    // An element that is switched off or empty stays hidden whatever is asked. This is why
    // setVisible writes its flag before calling here: in the other order, showing would be
    // refused.
    if (!on && hasNothingToShow())
        return;
    flags = on ? (flags | hidden) : (flags & ~hidden);
    remeasure();
    if (on)
        onHidden();
    if (parent == nullptr)
        return;
    // The parent updates its count and may hide or show itself in turn, so one call can run all
    // the way up to the root.
    if (on)
        parent->onChildHidden();
    else
        parent->onChildShown();
}

// The count has to rise before the comparison: with three children, the third to hide makes it 3
// of 3, and an element without geometry or text then hides as well.
void QeUIElementBase::onChildHidden()
{
    setHiddenChildren(getHiddenChildren() + 1);
    if (getHiddenChildren() == getChildCount() && getGeometryCount() == 0 && !isText())
        setHidden(true);
}

void QeUIElementBase::onChildShown()
{
    if (getHiddenChildren() > 0)
        setHiddenChildren(getHiddenChildren() - 1);
    // An element switched off through setVisible stays hidden when a child appears, because
    // isVisible is still false.
    if (isHidden() && isVisible() && getHiddenChildren() != getChildCount())
        setHidden(false);
}

void QeUIElementBase::setVisible(bool shown)
{
    if (isVisible() == shown)
        return;
    flags = shown ? (flags | visible) : (flags & ~visible);
    remeasure();
    if (!shown)
        onHidden();
    setHidden(!shown);
}

// The box of each ancestor depends on this one, so the whole chain up to the root is marked.
// computeHierarchyBounds clears the mark again as it measures.
void QeUIElementBase::invalidateTransform()
{
    for (QeUIElementBase* at = this; at != nullptr; at = at->parent)
        at->flags |= boundsDirty;
}

// Withdraws the note of a completed forced measure here and in each ancestor. It is called when a
// child arrives or visibility changes, as either can alter what a branch contains.
void QeUIElementBase::remeasure()
{
    for (QeUIElementBase* at = this; at != nullptr; at = at->parent)
        at->forcedMeasure = false;
}

// Recurses to the root first and multiplies on the way back with the local matrix on the left, so
// a point goes through the element's own transform before its parents'.
void qeTransformConcatParents(const QeUIElementBase& element, QeMatrix4* out)
{
    if (element.getParent() == nullptr) {
        *out = element.getTransform();
        return;
    }
    QeMatrix4 parentWorld;
    qeTransformConcatParents(*element.getParent(), &parentWorld);
    qeMatrixMultiply(out, element.getTransform(), parentWorld);
}

void qeAnimatedTransformConcatParents(const QeUIElementBase& element, QeMatrix4* out)
{
    QeMatrix4 local;
    element.getAnimatedTransform(&local);
    if (element.getParent() == nullptr) {
        *out = local;
        return;
    }
    QeMatrix4 parentWorld;
    qeAnimatedTransformConcatParents(*element.getParent(), &parentWorld);
    qeMatrixMultiply(out, local, parentWorld);
}

// Without players driving the transform the animated transform is the laid-out one.
void QeUIElementBase::getAnimatedTransform(QeMatrix4* out) const
{
    if ((flags & animatedTransform) == 0) {
        *out = transform;
        return;
    }
    qeUIElementAnimatedTransform(*this, out);
}

void QeUIElementBase::getExtents(QeUIBox* out) const
{
    out->min = extentsMin;
    out->max = extentsMax;
}

void QeUIElementBase::computeBounds(QeUIBox* out) const
{
    QeUIBox extents;
    getExtents(&extents);
    out->min = qeMatrixTransformPoint(transform, extents.min.toPoint());
    out->max = qeMatrixTransformPoint(transform, extents.max.toPoint());
}

// Keeps the element's extents in its own space and merges them into box in its parent's space. The
// return value is the hasContent flag, which this method sets but does not clear.
bool QeUIElementBase::computeHierarchyBounds(const QeMatrix4& parentMatrix, QeUIBox& box, bool force)
{
    // A forced measure of an unchanged subtree would give what the last one gave.
    const bool current = force && hasCurrentMeasure();
    if (((flags & boundsDirty) != 0 || force) && !current) {
        QeMatrix4 world;
        qeMatrixMultiply(&world, transform, parentMatrix);
        QeUIBox content = qeUIEmptyBox();
        for (uint32_t i = 0; i < getGeometryCount(); ++i)
            qeUIBoxMerge(content, geometries[i]->box);
        if (getGeometryCount() > 0)
            flags |= hasContent;
        for (uint32_t i = 0; i < getChildCount(); ++i) {
            QeUIElementBase* child = (*children)[i];
            // In a forced measure the child merges itself straight into content through its
            // laid-out transform, so size describes the layout and not a moment of an animation.
            if (force) {
                if (child->computeHierarchyBounds(world, content, true))
                    flags |= hasContent;
                continue;
            }
            // In an ordinary pass the child's own merge goes into a scratch box that is dropped.
            // Its extents are merged below through the animated transform instead, so these bounds
            // follow running players.
            QeUIBox scratch = qeUIEmptyBox();
            if (!child->computeHierarchyBounds(world, scratch, false))
                continue;
            QeUIBox childBox;
            child->getExtents(&childBox);
            // A child with content but an empty box (a scaler without scalee) adds nothing; its
            // corners carried through a transform would span everything.
            if (childBox.min.x > childBox.max.x || childBox.min.y > childBox.max.y || childBox.min.z > childBox.max.z)
                continue;
            QeMatrix4 childTransform;
            child->getAnimatedTransform(&childTransform);
            qeUIBoxMerge(content, qeUIBoxTransform(childBox, childTransform));
        }
        flags &= ~boundsDirty;
        extentsMin = content.min;
        extentsMax = content.max;
        // Only a forced measure changes size: content from x -2 to 6 gives a width of 8. An
        // ordinary pass moves the extents and leaves the laid-out size alone.
        if (force)
            size = QeVector4{content.max.x - content.min.x, content.max.y - content.min.y,
                             content.max.z - content.min.z, 0.0f};
        forcedMeasure = force;
    }
    // Runs even when nothing was measured above, so an unchanged branch still contributes its
    // stored extents to the parent.
    if ((flags & hasContent) != 0) {
        QeUIBox extents;
        getExtents(&extents);
        if (extents.min.x <= extents.max.x && extents.min.y <= extents.max.y && extents.min.z <= extents.max.z)
            qeUIBoxMerge(box, qeUIBoxTransform(extents, transform));
    }
    return (flags & hasContent) != 0;
}

QEerrno QeUIElementBase::addGeometry(QeUIGeometry* geometry)
{
    const uint32_t count = getGeometryCount();
    // The count sits in the lowest bits of flags and stops at 7; readGeometries cuts its list to
    // the same number.
    if (geometry == nullptr || count == 7)
        return qeSetErrno(QE_ENOMEM);
    QeIAllocPool& allocator = owner->getAllocator();
    QeUIGeometry** grown = static_cast<QeUIGeometry**>(allocator.allocate((count + 1) * sizeof(QeUIGeometry*), 8));
    if (grown == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // An allocation failure has returned by now with nothing changed, and the old array is freed
    // only after its pointers are copied.
    for (uint32_t i = 0; i < count; ++i)
        grown[i] = geometries[i];
    grown[count] = geometry;
    if (geometries != nullptr)
        allocator.deallocate(geometries);
    geometries = grown;
    flags = (flags & ~geometryCountMask) | (count + 1);
    invalidateTransform();
    return QE_OK;
}

// The base has nothing of its own to prepare; it only leads the walk to the text below it and
// skips branches that are hidden or hold none.
void QeUIElementBase::prepare()
{
    if (isHidden() || !textBelow)
        return;
    // A child that would pass itself over is not called: its first line tells.
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        QeUIElementBase* child = (*children)[i];
        if (!child->isHidden() && child->textBelow)
            child->prepare();
    }
}

QeUIElementBase* QeUIElementBase::findCameraChild() const
{
    // The flag set by attachChild saves the scan for elements without a camera. With several
    // cameras, the first in child order is returned.
    if ((flags & hasCameraChild) == 0)
        return nullptr;
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        if ((*children)[i]->isCamera())
            return (*children)[i];
    }
    return nullptr;
}

void QeUIElementBase::releaseContent()
{
    for (uint32_t i = 0; i < getChildCount(); ++i)
        (*children)[i]->releaseContent();
}

void QeUIElementBase::release()
{
    QeIAllocPool& allocator = owner->getAllocator();
    QeUISystem* system = owner->getSystem();
    QeUIGeometryCache* cache = system != nullptr ? system->getGeometryCache() : nullptr;
    // The geometries read from a layout were acquired from the cache and go back to it; only the
    // array of pointers belongs to the allocator.
    for (uint32_t i = 0; i < getGeometryCount(); ++i) {
        if (cache != nullptr)
            cache->release(geometries[i]);
    }
    if (geometries != nullptr)
        allocator.deallocate(geometries);
    geometries = nullptr;
    qeUIReleaseAnimationSlots(*this, allocator, animations, getAnimationCount());
    animations = nullptr;
    // Both counts are cleared along with their arrays, so no later loop reads through the null
    // pointers.
    flags &= ~(geometryCountMask | playerCountMask);
    QeUIElementFactoryRegistry* factories = system != nullptr ? system->getElementFactories() : nullptr;
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        QeUIElementBase* child = (*children)[i];
        // The child empties its own branch before it is destroyed, because release still needs the
        // child's owner and arrays.
        child->release();
        if (factories != nullptr)
            factories->destroyElement(child);
    }
    qeDeleteFromPoolAndNull(&allocator, children);
    setHiddenChildren(0);
}

// Slab test of a ray against a box, t from 0 on; the entry distance.
static bool rayHitsBox(const QeVector4& origin, const QeVector4& direction, const QeUIBox& box, float* entry)
{
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    // Starting at 0 makes a ray that begins inside the box hit at distance 0, and rules out boxes
    // that lie behind the origin.
    float tMin = 0.0f;
    float tMax = FLT_MAX;
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to this pair of planes cannot cross them, so it hits only if it starts
        // between them. Handling it here also avoids a division by 0.
        if (d[axis] == 0.0f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis])
                return false;
            continue;
        }
        float t1 = (lo[axis] - o[axis]) / d[axis];
        float t2 = (hi[axis] - o[axis]) / d[axis];
        if (t1 > t2) {
            const float swap = t1;
            t1 = t2;
            t2 = swap;
        }
        // Keeps the overlap of the intervals seen so far. With origin x -5, direction x 1 and a
        // box from 1 to 3, t runs from 6 to 8 on x; the ray misses as soon as another axis leaves
        // no overlap.
        tMin = qeMaxFloat(tMin, t1);
        tMax = qeMinFloat(tMax, t2);
        if (tMin > tMax)
            return false;
    }
    *entry = tMin;
    return true;
}

static bool rayHitsElementBox(const QeMatrix4& world, const QeUIBox& extents, const QeVector4& origin,
                              const QeVector4& direction, QeVector4* hit)
{
    QeMatrix4 inverse;
    if (!qeMatrixInverse(&inverse, world))
        return false;
    // The extents follow the element's own axes, so the ray is brought into that space instead of
    // turning the box. The hit goes back to world space, where pick can compare distances between
    // elements of different scale.
    const QeVector4 localOrigin = qeMatrixTransformPoint(inverse, origin.toPoint());
    QeVector4 localDirection = qeMatrixTransformVector(inverse, direction);
    const float length = qeVec3Length(localDirection);
    if (length > 0.0f)
        localDirection = qeVec4Scale(localDirection, 1.0f / length);
    float entry = 0.0f;
    if (!rayHitsBox(localOrigin, localDirection, extents, &entry))
        return false;
    const QeVector4 localHit = qeVec4AddPoint(localOrigin, qeVec4Scale(localDirection, entry));
    *hit = qeMatrixTransformPoint(world, localHit);
    return true;
}

static float squaredDistance(const QeVector4& a, const QeVector4& b)
{
    const QeVector4 d = qeVec4Subtract(a, b);
    return qeVec3Dot(d, d);
}

// Finds the nearest element with geometry in this branch. The element's own box is tested first
// and a miss rules out its children too, so the result depends on extents that were measured
// beforehand and enclose the branch.
bool QeUIElementBase::pick(const QeMatrix4& parentMatrix, const QeVector4& origin, const QeVector4& direction,
                           QeUIElementBase** out, QeVector4* point) const
{
    QeMatrix4 local;
    getAnimatedTransform(&local);
    QeMatrix4 world;
    qeMatrixMultiply(&world, local, parentMatrix);
    QeUIBox extents;
    getExtents(&extents);
    QeVector4 hit;
    if (!rayHitsElementBox(world, extents, origin, direction, &hit))
        return false;
    QeUIElementBase* best = nullptr;
    QeVector4 bestPoint{0, 0, 0, 1};
    float bestDistance = FLT_MAX;
    // Only an element with geometry can itself be the result; a pure container passes on what its
    // children find.
    if (getGeometryCount() > 0) {
        best = const_cast<QeUIElementBase*>(this);
        bestPoint = hit;
        bestDistance = squaredDistance(origin, hit);
    }
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        const QeUIElementBase* child = (*children)[i];
        if (!child->isVisible())
            continue;
        QeUIElementBase* found = nullptr;
        QeVector4 childPoint;
        if (!child->pick(world, origin, direction, &found, &childPoint))
            continue;
        const float distance = squaredDistance(origin, childPoint);
        // The strict comparison keeps the earlier find on a tie: the element before its children,
        // and an earlier child before a later one.
        if (best == nullptr || distance < bestDistance) {
            best = found;
            bestPoint = childPoint;
            bestDistance = distance;
        }
    }
    if (best == nullptr)
        return false;
    *out = best;
    *point = bestPoint;
    return true;
}

bool QeUIElementBase::pickAt(float x, float y, const QeUICamera& camera, QeUIElementBase** out) const
{
    if (!isVisible())
        return false;
    QeVector4 origin, direction;
    camera.rayThrough(x, y, &origin, &direction);
    // pick applies this element's own transform, so only its ancestors are concatenated here, and
    // a root starts from identity.
    QeMatrix4 parentWorld = kIdentity;
    if (parent != nullptr)
        qeTransformConcatParents(*parent, &parentWorld);
    QeVector4 point;
    return pick(parentWorld, origin, direction, out, &point);
}

// Pass, stage, layer, player context and off-screen targets from the parameters.
void QeUIElementBase::readDrawSettings(QeUILayoutElementReader& reader)
{
    const QeUIParamMap& params = *reader.params;
    // Values are terminated texts of up to 63 characters held by the map.
    const char* text = params.find(qeUIParam::passId);
    if (text == nullptr)
        text = params.find(qeUIParam::passIdUpper);
    if (text != nullptr) {
        // Text that matches none of the names below gives the 3D pass, and still counts as
        // explicit.
        uint8_t pass = pass3d;
        if (strcasecmp(text, "2d") == 0)
            pass = pass2d;
        else if (strcasecmp(text, "osd") == 0)
            pass = passOsd;
        else if (strcasecmp(text, "off_screen_2d") == 0)
            pass = passOffScreen2d;
        else if (strcasecmp(text, "off_screen_3d") == 0)
            pass = passOffScreen3d;
        drawSettings = uint8_t((drawSettings & ~7u) | pass);
        explicitSettings |= explicitPass;
    }
    text = params.find(qeUIParam::stageId);
    if (text == nullptr)
        text = params.find(qeUIParam::stageIdUpper);
    if (text != nullptr) {
        // Bit 3 is clear for mask and set for any other text.
        const bool mask = strcasecmp(text, "mask") == 0;
        drawSettings = mask ? uint8_t(drawSettings & ~8u) : uint8_t(drawSettings | 8u);
        explicitSettings |= explicitStage;
    }
    uint32_t layer = 0;
    if (params.getUInt(qeUIParam::layerId, &layer) || params.getUInt(qeUIParam::layer, &layer)) {
        // Stored inverted in the high four bits: layer 3 becomes 12, or 0xC0, and layer 0 becomes
        // 0xF0.
        drawSettings = uint8_t((drawSettings & 0x0Fu) | (((15u - layer) & 15u) << 4));
        explicitSettings |= explicitLayer;
    }
    if ((text = params.find(qeUIParam::playerContext)) != nullptr) {
        static const char* const kPlayers[] = {"player1", "player2", "player3", "player4"};
        uint8_t context = kSharedContext;
        for (uint8_t i = 0; i < 4; ++i) {
            if (strcasecmp(text, kPlayers[i]) == 0)
                context = i;
        }
        // Bit 0 marks the context as the element's own: player3 is index 2 and gives 5. A name
        // outside the table selects the shared context.
        playerContext = uint8_t((context << 1) | 1u);
    }
    if ((text = params.find(qeUIParam::inputTarget)) != nullptr) {
        // Only the choice of name is kept for now. initialise turns it into a slot, because that
        // needs the player context, which may come from an ancestor.
        const uint32_t name = strcmp(text, "ui_off_screen_rt_0") == 0 ? 0 : strcmp(text, "ui_off_screen_rt_1") == 0 ? 1 : kNoTarget;
        flags = (flags & ~inputTargetMask) | (name << inputTargetShift);
    }
    if ((text = params.find(qeUIParam::outputTarget)) != nullptr) {
        const uint32_t name = strcmp(text, "ui_off_screen_rt_0") == 0 ? 0 : strcmp(text, "ui_off_screen_rt_1") == 0 ? 1 : kNoTarget;
        flags = (flags & ~outputTargetMask) | (name << outputTargetShift);
        // An element with an output target of its own loses its translation, so readProperties has
        // to read the transform before it calls this method.
        transform.row[3] = QeVector4{0.0f, 0.0f, 0.0f, transform.row[3].w};
        qeUINoteLayoutMoved();
    }
    // Screen-space passes are never frustum-culled, and neither are the branches holding them.
    if (getPass() == pass2d || getPass() == passOsd) {
        for (QeUIElementBase* at = this; at != nullptr; at = at->parent)
            at->cullable = false;
    }
}

QEerrno QeUIElementBase::readGeometries(QeUILayoutElementReader& reader, QeUIOwner& uiOwner)
{
    if (!reader.hasGeoms || reader.geoms.size() == 0)
        return QE_OK;
    QeUISystem* system = uiOwner.getSystem();
    QeUIGeometryCache* cache = system != nullptr ? system->getGeometryCache() : nullptr;
    const uint32_t count = reader.geoms.size() < 7 ? reader.geoms.size() : 7;
    geometries = static_cast<QeUIGeometry**>(uiOwner.getAllocator().allocate(count * sizeof(QeUIGeometry*), 8));
    if (geometries == nullptr || cache == nullptr)
        return qeSetErrno(QE_ENOMEM);
    for (uint32_t i = 0; i < count; ++i) {
        QeUIDocDict item;
        if (qeUIBindDict(*reader.package, reader.geoms.item(i), &item) != QE_OK)
            return qeSetErrno(QE_EIO);
        uint64_t asset = 0;
        QeMatrix4 placement;
        if (qeUIDictGetAssetId(item, "asset", &asset) != QE_OK || qeUIDictGetMatrix(item, "transform", &placement) != QE_OK)
            return qeSetErrno(QE_EIO);
        QeVector4 lo{0, 0, 0, 0};
        QeVector4 hi{0, 0, 0, 0};
        // Extents are optional, and without a minimum the box stays a point at 0. A z range of 2
        // to 5 ends up as -5 to -2 below.
        if (qeUIDictGetVector(item, "extentsmin", &lo) == QE_OK)
            qeUIDictGetVector(item, "extentsmax", &hi);
        // The documents' z runs the other way: mirror it and swap its bounds.
        const QeUIBox box{{lo.x, lo.y, -hi.z, 1.0f}, {hi.x, hi.y, -lo.z, 1.0f}};
        QeUIGeometry* geometry = cache->acquire(asset, placement, box);
        if (geometry == nullptr)
            return qeSetErrno(QE_ENOMEM);
        geometries[i] = geometry;
        // The count rises with each stored pointer, so if a later item fails, release gives back
        // exactly those already acquired.
        flags = (flags & ~geometryCountMask) | (i + 1);
    }
    return QE_OK;
}

QEerrno QeUIElementBase::readAnimations(QeUILayoutElementReader& reader, QeUIOwner& uiOwner)
{
    if (!reader.hasAnims || reader.anims.size() == 0)
        return QE_OK;
    const uint32_t count = reader.anims.size() < 7 ? reader.anims.size() : 7;
    animations = static_cast<QeUIXAnimPlayer*>(uiOwner.getAllocator().allocate(count * sizeof(QeUIXAnimPlayer), 16));
    if (animations == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // All slots are initialised before the first item is read, so an early return leaves no raw
    // memory in the array. The player count covers only the slots whose asset id has been read.
    for (uint32_t i = 0; i < count; ++i)
        qeUIInitAnimationSlot(&animations[i], 0);
    for (uint32_t i = 0; i < count; ++i) {
        QeUIDocDict item;
        uint64_t asset = 0;
        if (qeUIBindDict(*reader.package, reader.anims.item(i), &item) != QE_OK ||
            qeUIDictGetAssetId(item, "asset", &asset) != QE_OK)
            return qeSetErrno(QE_EIO);
        animations[i].assetId = asset;
        flags = (flags & ~playerCountMask) | ((i + 1) << playerCountShift);
    }
    return QE_OK;
}

QEerrno QeUIElementBase::readProperties(QeUILayoutElementReader& reader, QeUIOwner& uiOwner)
{
    const QeUIParamMap& params = *reader.params;
    bool always = false;
    if (params.getBool(qeUIParam::alwaysActive, &always) && always)
        flags |= alwaysActive;
    const char* scaleeText = params.find(qeUIParam::scalee);
    if (scaleeText != nullptr && strcmp(scaleeText, "eScalee") == 0)
        flags |= scalee;
    // The transform is required, as is the element id below, so a record without either ends with
    // QE_ESRCH. Geometries, animations and draw settings may be absent.
    QEerrno err = reader.hasTransform ? qeUIValueMatrix(*reader.package, reader.transformWord, &transform) : QE_ESRCH;
    qeUINoteLayoutMoved();
    if (err != QE_OK)
        return err;
    uint32_t elementId = 0;
    err = reader.hasElementId ? qeUIValueUInt(*reader.package, reader.elementIdWord, &elementId) : QE_ESRCH;
    if (err != QE_OK)
        return err;
    // The result needs no check: bindId gives QE_OK even when the id is taken or there is no
    // dispatcher, and the element then simply has no binding.
    bindId(elementId);
    err = readGeometries(reader, uiOwner);
    if (err == QE_OK)
        err = readAnimations(reader, uiOwner);
    if (err != QE_OK)
        return err;
    readDrawSettings(reader);
    return QE_OK;
}

} // namespace qevo
