// The engine's element kinds and what each reads of its layout record. Kinds differ from the
// base in their type, class name and tag and in a few operations; their per-frame behaviour
// (layout, centring, cameras, text) belongs to the walk that drives them. The mask, scaler,
// stacker, text and camera elements are registered as kinds of QeUIElementBase; the others have
// no registered parent, so a type test against the base fails for them.
#pragma once
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"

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

// A position only: no extent of its own for the parent's bounds.
class QeUIPointElement final : public QeUIElementBase {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    static constexpr uint32_t kTag = qeUIHashName("ePoint");
    explicit QeUIPointElement(QeUIOwner* owner) : QeUIElementBase(owner) {}
    bool computeHierarchyBounds(const QeMatrix4&, QeUIBox&, bool) override { return false; }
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
    float fieldOfView = 0.0f;
    float aspect = 0.0f;
    bool orthographic = false;
    bool hasTarget = false;
    QeMatrix4 targetTransform{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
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
    float margins[6] = {}; // left, right, top, bottom, in, out
    bool scaleAxis[3] = {};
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
    uint8_t axis = 0;
    bool reversed = false;
    QeVector4 direction{1, 0, 0, 0};
    QeVector4 crossMask{0, 0, 0, 0};
    float gap = 0.0f;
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
    QeVector4 restPosition{0, 0, 0, 0};
};

// The text element's tree behaviour: it counts as content even without geometry.
class QeUITextElement final : public QeUIElementBase {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    static constexpr uint32_t kTag = qeUIHashName("eText");
    explicit QeUITextElement(QeUIOwner* owner) : QeUIElementBase(owner) {}
    bool isText() const override { return true; }
};

} // namespace qevo
