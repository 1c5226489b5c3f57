// The engine's node classes with their factory tags, and the table the UI system makes their
// factories from. A class answers the node base's behaviour with what is declared here (layout
// codes, focusability, the entry's trigger name).
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"

namespace qevo {

class QeFactory;
typedef QeUINodeBase* (*QeUINodeConstructor)(void* place, QeUIOwner* owner);

class QeUIScreen : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UIScreen"
    static constexpr uint32_t kTag = qeFourCC("UISC");
    explicit QeUIScreen(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    uint32_t getLayoutCode() const override { return 2; }
};

class QeUIButton : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIButton"
    static constexpr uint32_t kTag = qeFourCC("UIBT");
    explicit QeUIButton(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUIDynamicLabel : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIDynamicLabel"
    static constexpr uint32_t kTag = qeFourCC("UIDL");
    explicit QeUIDynamicLabel(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUIScrollingDynamicLabel : public QeUIDynamicLabel {
public:
    static const QeObjectTypeInfo typeInfo; // "QeUIScrollingDynamicLabel"
    static constexpr uint32_t kTag = qeFourCC("USDL");
    explicit QeUIScrollingDynamicLabel(QeUIOwner* owner) : QeUIDynamicLabel(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUIDynamicOverride : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "QeUIDynamicOverride"
    static constexpr uint32_t kTag = qeFourCC("UIDO");
    explicit QeUIDynamicOverride(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUIScene : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UIScene"
    static constexpr uint32_t kTag = qeFourCC("UISE");
    explicit QeUIScene(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    uint32_t getLayoutCode() const override { return 2; }
};

class QeUIStage : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UIStage"
    static constexpr uint32_t kTag = qeFourCC("UIST");
    explicit QeUIStage(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    uint32_t getLayoutCode() const override { return 2; }
};

class QeUIKeyListener : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIKeyListener"
    static constexpr uint32_t kTag = qeFourCC("UIKL");
    explicit QeUIKeyListener(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUILabel : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UILabel"
    static constexpr uint32_t kTag = qeFourCC("UILB");
    explicit QeUILabel(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUIEntry : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIEntry"
    static constexpr uint32_t kTag = qeFourCC("UIEN");
    explicit QeUIEntry(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isFocusable() const override { return false; }
    static constexpr uint32_t kMaxTriggerName = 31;
    // "TriggerName": the entry point that fires this entry (cut to 31 characters).
    void setTriggerName(const char* name);
    const char* getTriggerName() const { return triggerName; }

private:
    char triggerName[kMaxTriggerName + 1] = {};
};

class QeUINotification : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UINotification"
    static constexpr uint32_t kTag = qeFourCC("UINT");
    explicit QeUINotification(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUIToggle : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIToggle"
    static constexpr uint32_t kTag = qeFourCC("UITG");
    explicit QeUIToggle(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUIGroup : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIListGroup"
    static constexpr uint32_t kTag = qeFourCC("UIGP");
    explicit QeUIGroup(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUIList : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIList"
    static constexpr uint32_t kTag = qeFourCC("UILT");
    explicit QeUIList(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    uint32_t getLayoutCode() const override { return 2; }
};

class QeUIListRow : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIListRow"
    static constexpr uint32_t kTag = qeFourCC("UILR");
    explicit QeUIListRow(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUIGrid : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIGrid"
    static constexpr uint32_t kTag = qeFourCC("UIGD");
    explicit QeUIGrid(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUIGridNode : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIGridNode"
    static constexpr uint32_t kTag = qeFourCC("UIGN");
    explicit QeUIGridNode(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUISlider : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UISlider"
    static constexpr uint32_t kTag = qeFourCC("UISL");
    explicit QeUISlider(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUICameraNode : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UICameraNode"
    static constexpr uint32_t kTag = qeFourCC("UICM");
    explicit QeUICameraNode(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isFocusable() const override { return false; }
};

class QeUICameraTargetNode : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UICameraTargetNode"
    static constexpr uint32_t kTag = qeFourCC("UICT");
    explicit QeUICameraTargetNode(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isFocusable() const override { return false; }
};

class QeUICameraControlNode : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UICameraControlNode"
    static constexpr uint32_t kTag = qeFourCC("UICC");
    explicit QeUICameraControlNode(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isFocusable() const override { return false; }
};

class QeUISoundNode : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UISoundNode"
    static constexpr uint32_t kTag = qeFourCC("UISN");
    explicit QeUISoundNode(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUIXAnimNode : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UIXAnimNode"
    static constexpr uint32_t kTag = qeFourCC("UIXA");
    explicit QeUIXAnimNode(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUIXScrollBarNode : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UIXScrollBarNode"
    static constexpr uint32_t kTag = qeFourCC("UISB");
    explicit QeUIXScrollBarNode(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUISwitch : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UISwitch"
    static constexpr uint32_t kTag = qeFourCC("UISW");
    explicit QeUISwitch(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUICentre : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UICentre"
    static constexpr uint32_t kTag = qeFourCC("UICN");
    explicit QeUICentre(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

class QeUIFade : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIFade"
    static constexpr uint32_t kTag = qeFourCC("UIFD");
    explicit QeUIFade(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

// The factories of the engine's node classes, in the order the UI system creates them; a
// capacity of kListed makes a factory without pool that keeps its live nodes in a list.
struct QeUINodeClass {
    static constexpr uint32_t kListed = 0xFFFFFFFFu;
    uint32_t tag;
    uint32_t capacity;
    uint32_t size;
    QeUINodeConstructor construct;
};
extern const QeUINodeClass qeUINodeClasses[];
extern const uint32_t qeUINodeClassCount;
// Makes one factory (from the owner's allocator); null when it cannot be had.
QeFactory* qeUICreateNodeFactory(QeUIOwner* owner, const QeUINodeClass& nodeClass);

} // namespace qevo
