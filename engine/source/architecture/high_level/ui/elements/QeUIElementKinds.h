// The engine's element kinds and what each reads of its layout record. Kinds differ from the
// base in their type, class name and tag and in a few operations; their per-frame behaviour
// (layout, centring, cameras, text) belongs to the walk that drives them. The mask, scaler,
// stacker, text and camera elements are registered as kinds of QeUIElementBase; the others have
// no registered parent, so a type test against the base fails for them.
#pragma once
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/elements/QeUITextElement.h"

namespace qevo {

class QeUIGenericElement final : public QeUIElementBase {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    static constexpr uint32_t kTag = qeUIHashName("eNull");
    explicit QeUIGenericElement(QeUIOwner* owner) : QeUIElementBase(owner) {}
};

class QeUISceneElement final : public QeUIElementBase {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    static constexpr uint32_t kTag = qeUIHashName("Scene");
    explicit QeUISceneElement(QeUIOwner* owner) : QeUIElementBase(owner) {}
};

// Stands for a reference to another scene of the layout.
class QeUIXrefElement final : public QeUIElementBase {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    static constexpr uint32_t kTag = qeUIHashName("eXRef");
    explicit QeUIXrefElement(QeUIOwner* owner) : QeUIElementBase(owner) {}
};

// Contributes nothing to its parent's bounds.
class QeUIBoundlessElement final : public QeUIElementBase {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    static constexpr uint32_t kTag = qeUIHashName("eBoundless");
    explicit QeUIBoundlessElement(QeUIOwner* owner) : QeUIElementBase(owner) {}
    bool computeHierarchyBounds(const QeMatrix4&, QeUIBox&, bool) override { return false; }
};

// A position only: its origin is all it adds to its parent's bounds; its children add nothing.
class QeUIPointElement final : public QeUIElementBase {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    static constexpr uint32_t kTag = qeUIHashName("ePoint");
    explicit QeUIPointElement(QeUIOwner* owner) : QeUIElementBase(owner) {}
    bool computeHierarchyBounds(const QeMatrix4& parentMatrix, QeUIBox& box, bool force) override;
};

class QeUICentreElement final : public QeUIElementBase {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    static constexpr uint32_t kTag = qeUIHashName("eCentre");
    explicit QeUICentreElement(QeUIOwner* owner) : QeUIElementBase(owner) {}
    QEerrno readProperties(QeUILayoutElementReader& reader, QeUIOwner& owner) override;
    // Unless a control drives it, moves its children so that their box is centred on its origin
    // on the chosen axes, every walk.
    void update(const QeMatrix4& parentWorld, const QeMatrix4& preTransform, uint32_t depth, uint32_t context,
                QeUIWalkContext& walk) override;
    QeVector4 centringMask{0, 0, 0, 0}; // 1 on each axis the element centres
};

class QeUICameraElement final : public QeUIElementBase {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    static constexpr uint32_t kTag = qeUIHashName("Camera");
    explicit QeUICameraElement(QeUIOwner* owner) : QeUIElementBase(owner) {}
    bool isCamera() const override { return true; }
    QEerrno readProperties(QeUILayoutElementReader& reader, QeUIOwner& owner) override;
    // An inactive camera's branch is hidden. The first camera child of an element (in child
    // order) gets the light binding; later ones get none.
    QEerrno initialise() override;
    // Shows or hides the branch; an active camera becomes the UI system's current camera element.
    void setActive(bool on) override;
    const QeUILightBinding* getLightBinding() const override { return lightBinding; }
    void destroy() override;
    bool isActive() const { return active; }
    float fieldOfView = 0.0f;
    float aspect = 0.0f;
    bool orthographic = false;
    bool hasTarget = false;
    QeMatrix4 targetTransform{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    bool active = false;
    QeUILightBinding ownBinding{};
    QeUILightBinding* lightBinding = nullptr;
};

class QeUIMaskElement final : public QeUIElementBase {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    static constexpr uint32_t kTag = qeUIHashName("eMask");
    static constexpr uint32_t kMaxViewportName = 31;
    explicit QeUIMaskElement(QeUIOwner* owner) : QeUIElementBase(owner) {}
    QEerrno readProperties(QeUILayoutElementReader& reader, QeUIOwner& owner) override;
    // Clips its subtree: to the custom rectangle, or else to its box as the viewport camera sees
    // it (nothing when the box is off screen or the camera is unknown).
    void update(const QeMatrix4& parentWorld, const QeMatrix4& preTransform, uint32_t depth, uint32_t context,
                QeUIWalkContext& walk) override;
    char viewportTarget[kMaxViewportName + 1] = "camera0";
    bool useCustomClipMask = false;
    float clip[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

class QeUIScalerElement final : public QeUIElementBase {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    static constexpr uint32_t kTag = qeUIHashName("eScaler");
    explicit QeUIScalerElement(QeUIOwner* owner) : QeUIElementBase(owner) {}
    bool isScaler() const override { return true; }
    QEerrno readProperties(QeUILayoutElementReader& reader, QeUIOwner& owner) override;
    // Without a marked scalee the second child is the scalee.
    QEerrno initialise() override;
    void getExtents(QeUIBox* out) const override;
    bool computeHierarchyBounds(const QeMatrix4& parentMatrix, QeUIBox& box, bool force) override;
    // Stretches the scalee over the other visible children plus the margins, on the chosen axes.
    void update(const QeMatrix4& parentWorld, const QeMatrix4& preTransform, uint32_t depth, uint32_t context,
                QeUIWalkContext& walk) override;
    float margins[6] = {}; // left, right, top, bottom, in, out
    bool scaleAxis[3] = {};
    QeMatrix4 lastScale{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};

class QeUIStackerElement final : public QeUIElementBase {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    static constexpr uint32_t kTag = qeUIHashName("eStacker");
    explicit QeUIStackerElement(QeUIOwner* owner) : QeUIElementBase(owner) {}
    QEerrno readProperties(QeUILayoutElementReader& reader, QeUIOwner& owner) override;
    void getExtents(QeUIBox* out) const override;
    bool computeHierarchyBounds(const QeMatrix4& parentMatrix, QeUIBox& box, bool force) override;
    void onMeasured() override;
    // Keeps the children packed: a hidden child, or one whose size changed since the measurement,
    // moves the ones after it along the direction.
    void update(const QeMatrix4& parentWorld, const QeMatrix4& preTransform, uint32_t depth, uint32_t context,
                QeUIWalkContext& walk) override;
    // The packed size of the visible children with gaps between them, into contentSize.
    void measureContent();
    uint8_t axis = 0;
    bool reversed = false;
    QeVector4 direction{1, 0, 0, 0};
    QeVector4 crossMask{0, 0, 0, 0};
    float gap = 0.0f;
    QeVector4 contentSize{0, 0, 0, 0};
    bool measured = false;
};

class QeUIScrollerElement final : public QeUIElementBase {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    static constexpr uint32_t kTag = qeUIHashName("eScroller");
    explicit QeUIScrollerElement(QeUIOwner* owner) : QeUIElementBase(owner) {}
    QEerrno readProperties(QeUILayoutElementReader& reader, QeUIOwner& owner) override;
    uint8_t scrollerType = 0;           // 0 vertical, 1 horizontal
    QeVector4 direction{0, 1, 0, 0};    // vertical unless "h"
    float length = 4.47f;
    float width = 7.47f;
    QeVector4 restPosition{0, 0, 0, 0}; // the content's home
    bool computeHierarchyBounds(const QeMatrix4& parentMatrix, QeUIBox& box, bool force) override;
    // Draws the content where it is, then, after a scroll request, restarts its easing.
    void update(const QeMatrix4& parentWorld, const QeMatrix4& preTransform, uint32_t depth, uint32_t context,
                QeUIWalkContext& walk) override;
    void scrollDown();
    void scrollUp();
    QeVector4 step{0, 0, 0, 0}; // one row's displacement, set by the owning list
    QeVector4 start{0, 0, 0, 0};
    QeVector4 target{0, 0, 0, 0};
    int32_t pendingSteps = 0;
    uint8_t lastDirection = 0;
    bool easing = false;
    bool jumpPending = false;
};

} // namespace qevo
