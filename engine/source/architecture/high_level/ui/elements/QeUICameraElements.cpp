// The camera element's activation and light binding, the centre element's walk and the point
// element's bounds.
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/elements/QeUIElementKinds.h"
#include "architecture/high_level/ui/elements/QeUIWalk.h"

namespace qevo {

// Gives three element kinds their own behaviour on top of the shared element base. A camera
// registers a light binding when it initialises, reports itself to the system when it is made
// active, and withdraws from both in destroy before the base teardown. A centre element shifts its
// children so that their joint box sits on its origin, then hands over to the base walk. A point
// element measures as a single point, so it widens its parent's box without having a size.
static constexpr float kCentredSquared = 1e-07f;

QEerrno QeUICameraElement::initialise()
{
    const QEerrno err = QeUIElementBase::initialise();
    bool bound = false;
    if (parent != nullptr) {
        // Only bindings that siblings hold at this moment count, so the order in which the parent
        // initialises its children matters.
        for (uint32_t i = 0; i < parent->getChildCount(); ++i) {
            const QeUIElementBase* sibling = parent->getChild(i);
            if (sibling != this && sibling->getLightBinding() != nullptr)
                bound = true;
        }
    }
    if (!bound) {
        // The binding lives inside the camera and points back at it, and the light rigs receive
        // its address, so destroy has to take it out again.
        ownBinding = QeUILightBinding{this, orthographic, {}, kQeUILightHalvesToWrite, nullptr};
        lightBinding = &ownBinding;
        if (owner != nullptr && owner->getSystem() != nullptr && owner->getSystem()->getRenderPlugin() != nullptr)
            owner->getSystem()->getRenderPlugin()->getLightRigs().addBinding(&ownBinding);
    }
    setHidden(!active);
    return err;
}

void QeUICameraElement::setActive(bool on)
{
    if (on != active) {
        active = on;
        setHidden(!on);
    }
    // Runs even if the flag did not change, so a repeated call makes this camera current again.
    if (active && owner != nullptr && owner->getSystem() != nullptr)
        owner->getSystem()->setCurrentCameraElement(this);
}

void QeUICameraElement::destroy()
{
    QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    // The plug-in keeps the last binding for later frames: it must not outlive the camera.
    if (system != nullptr && system->getRenderPlugin() != nullptr &&
        system->getRenderPlugin()->getLightBinding() == lightBinding && lightBinding != nullptr)
        system->getRenderPlugin()->setLightBinding(nullptr);
    if (system != nullptr && system->getRenderPlugin() != nullptr && lightBinding == &ownBinding)
        system->getRenderPlugin()->getLightRigs().removeBinding(&ownBinding);
    lightBinding = nullptr;
    if (system != nullptr && system->getCurrentCameraElement() == this)
        system->setCurrentCameraElement(nullptr);
    QeUIElementBase::destroy();
}

void QeUICentreElement::update(const QeMatrix4& parentWorld, const QeMatrix4& preTransform, uint32_t depth,
                               uint32_t context, QeUIWalkContext& walk)
{
    if (skipsWalk())
        return;
    if (binding == nullptr || binding->owner == nullptr) {
        QeUIBox children = qeUIEmptyBox();
        bool any = false;
        for (uint32_t i = 0; i < getChildCount(); ++i) {
            const QeUIElementBase* child = getChild(i);
            QeUIBox box;
            child->getExtents(&box);
            if (!child->isVisible() || child->isHidden() || box.min.x > box.max.x)
                continue;
            qeUIBoxMerge(children, qeUIBoxTransform(box, child->getTransform()));
            any = true;
        }
        // Minus the box centre on the axes the mask lets through: children spanning x from 2 to 6
        // with a mask of 1 move by -4 and then span -2 to 2.
        const QeVector4 offset{-0.5f * (children.min.x + children.max.x) * centringMask.x,
                               -0.5f * (children.min.y + children.max.y) * centringMask.y,
                               -0.5f * (children.min.z + children.max.z) * centringMask.z, 0.0f};
        // Once centred the offset is close to zero, so this threshold, a distance of about 0.0003,
        // spares later walks from rewriting and invalidating the children.
        if (any && qeVec3Dot(offset, offset) > kCentredSquared) {
            for (uint32_t i = 0; i < getChildCount(); ++i) {
                QeUIElementBase* child = getChild(i);
                QeMatrix4 moved = child->getTransform();
                moved.row[3] = QeVector4{moved.row[3].x + offset.x, moved.row[3].y + offset.y,
                                         moved.row[3].z + offset.z, moved.row[3].w};
                child->setTransform(moved);
                child->invalidateTransform();
            }
        }
    }
    QeUIElementBase::update(parentWorld, preTransform, depth, context, walk);
}

bool QeUIPointElement::computeHierarchyBounds(const QeMatrix4&, QeUIBox& box, bool force)
{
    if ((flags & boundsDirty) != 0 || force) {
        extentsMin = extentsMax = QeVector4{0, 0, 0, 1};
        if (force)
            size = QeVector4{0, 0, 0, 0};
        flags &= ~boundsDirty;
        flags |= hasContent;
    }
    // The element's origin in its parent's space; with both corners equal, the parent's box
    // stretches just far enough to contain it.
    const QeVector4 origin = qeMatrixTransformPoint(transform, QeVector4{0, 0, 0, 1});
    qeUIBoxMerge(box, QeUIBox{origin, origin});
    return true;
}

} // namespace qevo
