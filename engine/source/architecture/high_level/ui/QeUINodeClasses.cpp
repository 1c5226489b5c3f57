// The engine's node classes and the table their factories are made from.
#include "architecture/high_level/ui/QeUINodeClasses.h"

#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/animation/QeUIXAnimNode.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "architecture/high_level/ui/QeUIOwner.h"

#include <cstring>
#include <new>

namespace qevo {
// Gives the engine's UI node classes their runtime type records and supplies the table from which
// node factories are built. Each record points to its C++ base's record, so the records form
// chains that mirror the inheritance in the header. The virtual getters let code holding only a
// QeUINodeBase pointer learn the concrete class. For creation, a table row pairs a tag and a size
// with a constructNode instance, and qeUICreateNodeFactory turns one row into a pooled or a listed
// factory for one owner.
const QeObjectTypeInfo QeUIScreen::typeInfo("UIScreen", "QeUIScreen", &QeUINodeBase::typeInfo);
// Being virtual, this answers for the object's real class even through a base pointer. A subclass
// that does not override it reports the record of its nearest base that does.
const QeObjectTypeInfo* QeUIScreen::getTypeInfo() const
{
    return &typeInfo;
}
// Repeats the second string of the type record as a separate literal. Nothing ties the two
// together, so a rename has to change both.
const char* QeUIScreen::className() const
{
    return "QeUIScreen";
}

const QeObjectTypeInfo QeUIButton::typeInfo("UIButton", "QeUIButton", &QeUIControl::typeInfo);
const QeObjectTypeInfo* QeUIButton::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUIButton::className() const
{
    return "QeUIButton";
}

// Only the parent's address is taken here, which is fixed before any constructor runs, so the
// pointer is right whichever record is initialised first.
const QeObjectTypeInfo QeUIDynamicLabel::typeInfo("UIDynamicLabel", "QeUIDynamicLabel", &QeUIControl::typeInfo);
const QeObjectTypeInfo* QeUIDynamicLabel::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUIDynamicLabel::className() const
{
    return "QeUIDynamicLabel";
}

// The one record here whose parent is another concrete node class: the chain runs through
// QeUIDynamicLabel to QeUIControl, as the C++ bases do. Its first name keeps the "Qe" prefix,
// unlike "UIDynamicLabel", so a lookup by that name has to include it.
const QeObjectTypeInfo QeUIScrollingDynamicLabel::typeInfo("QeUIScrollingDynamicLabel", "QeUIScrollingDynamicLabel", &QeUIDynamicLabel::typeInfo);
const QeObjectTypeInfo* QeUIScrollingDynamicLabel::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUIScrollingDynamicLabel::className() const
{
    return "QeUIScrollingDynamicLabel";
}

// The first name carries the "Qe" prefix here too, so both strings are the same.
const QeObjectTypeInfo QeUIDynamicOverride::typeInfo("QeUIDynamicOverride", "QeUIDynamicOverride", &QeUIControl::typeInfo);
const QeObjectTypeInfo* QeUIDynamicOverride::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUIDynamicOverride::className() const
{
    return "QeUIDynamicOverride";
}

const QeObjectTypeInfo QeUIScene::typeInfo("UIScene", "QeUIScene", &QeUINodeBase::typeInfo);
const QeObjectTypeInfo* QeUIScene::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUIScene::className() const
{
    return "QeUIScene";
}

const QeObjectTypeInfo QeUIStage::typeInfo("UIStage", "QeUIStage", &QeUINodeBase::typeInfo);
const QeObjectTypeInfo* QeUIStage::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUIStage::className() const
{
    return "QeUIStage";
}

const QeObjectTypeInfo QeUIKeyListener::typeInfo("UIKeyListener", "QeUIKeyListener", &QeUIControl::typeInfo);
const QeObjectTypeInfo* QeUIKeyListener::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUIKeyListener::className() const
{
    return "QeUIKeyListener";
}

const QeObjectTypeInfo QeUILabel::typeInfo("UILabel", "QeUILabel", &QeUIControl::typeInfo);
const QeObjectTypeInfo* QeUILabel::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUILabel::className() const
{
    return "QeUILabel";
}

const QeObjectTypeInfo QeUIEntry::typeInfo("UIEntry", "QeUIEntry", &QeUIControl::typeInfo);
const QeObjectTypeInfo* QeUIEntry::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUIEntry::className() const
{
    return "QeUIEntry";
}

const QeObjectTypeInfo QeUINotification::typeInfo("UINotification", "QeUINotification", &QeUIControl::typeInfo);
const QeObjectTypeInfo* QeUINotification::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUINotification::className() const
{
    return "QeUINotification";
}

const QeObjectTypeInfo QeUIToggle::typeInfo("UIToggle", "QeUIToggle", &QeUIControl::typeInfo);
const QeObjectTypeInfo* QeUIToggle::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUIToggle::className() const
{
    return "QeUIToggle";
}

// The first name is "UIListGroup", not the class name without its prefix, so it cannot be derived
// from "QeUIGroup" by dropping "Qe".
const QeObjectTypeInfo QeUIGroup::typeInfo("UIListGroup", "QeUIGroup", &QeUIControl::typeInfo);
const QeObjectTypeInfo* QeUIGroup::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUIGroup::className() const
{
    return "QeUIGroup";
}

const QeObjectTypeInfo QeUIList::typeInfo("UIList", "QeUIList", &QeUIControl::typeInfo);
const QeObjectTypeInfo* QeUIList::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUIList::className() const
{
    return "QeUIList";
}

// This class's tag, "UILR", is also the default of QeUIList's rowType, spelled out there as its
// own literal; changing the tag means changing both.
const QeObjectTypeInfo QeUIListRow::typeInfo("UIListRow", "QeUIListRow", &QeUIControl::typeInfo);
const QeObjectTypeInfo* QeUIListRow::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUIListRow::className() const
{
    return "QeUIListRow";
}

const QeObjectTypeInfo QeUIGrid::typeInfo("UIGrid", "QeUIGrid", &QeUIControl::typeInfo);
const QeObjectTypeInfo* QeUIGrid::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUIGrid::className() const
{
    return "QeUIGrid";
}

const QeObjectTypeInfo QeUIGridNode::typeInfo("UIGridNode", "QeUIGridNode", &QeUIControl::typeInfo);
const QeObjectTypeInfo* QeUIGridNode::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUIGridNode::className() const
{
    return "QeUIGridNode";
}

const QeObjectTypeInfo QeUISlider::typeInfo("UISlider", "QeUISlider", &QeUIControl::typeInfo);
const QeObjectTypeInfo* QeUISlider::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUISlider::className() const
{
    return "QeUISlider";
}

const QeObjectTypeInfo QeUICameraNode::typeInfo("UICameraNode", "QeUICameraNode", &QeUINodeBase::typeInfo);
const QeObjectTypeInfo* QeUICameraNode::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUICameraNode::className() const
{
    return "QeUICameraNode";
}

const QeObjectTypeInfo QeUICameraTargetNode::typeInfo("UICameraTargetNode", "QeUICameraTargetNode", &QeUINodeBase::typeInfo);
const QeObjectTypeInfo* QeUICameraTargetNode::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUICameraTargetNode::className() const
{
    return "QeUICameraTargetNode";
}

const QeObjectTypeInfo QeUICameraControlNode::typeInfo("UICameraControlNode", "QeUICameraControlNode", &QeUINodeBase::typeInfo);
const QeObjectTypeInfo* QeUICameraControlNode::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUICameraControlNode::className() const
{
    return "QeUICameraControlNode";
}

const QeObjectTypeInfo QeUISoundNode::typeInfo("UISoundNode", "QeUISoundNode", &QeUINodeBase::typeInfo);
const QeObjectTypeInfo* QeUISoundNode::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUISoundNode::className() const
{
    return "QeUISoundNode";
}

// Descends directly from QeUINodeBase, so a walk up the parents never meets QeUIControl, although
// the node handles input.
const QeObjectTypeInfo QeUIXScrollBarNode::typeInfo("UIXScrollBarNode", "QeUIXScrollBarNode", &QeUINodeBase::typeInfo);
const QeObjectTypeInfo* QeUIXScrollBarNode::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUIXScrollBarNode::className() const
{
    return "QeUIXScrollBarNode";
}

const QeObjectTypeInfo QeUISwitch::typeInfo("UISwitch", "QeUISwitch", &QeUIControl::typeInfo);
const QeObjectTypeInfo* QeUISwitch::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUISwitch::className() const
{
    return "QeUISwitch";
}

const QeObjectTypeInfo QeUICentre::typeInfo("UICentre", "QeUICentre", &QeUINodeBase::typeInfo);
const QeObjectTypeInfo* QeUICentre::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUICentre::className() const
{
    return "QeUICentre";
}

const QeObjectTypeInfo QeUIFade::typeInfo("UIFade", "QeUIFade", &QeUIControl::typeInfo);
const QeObjectTypeInfo* QeUIFade::getTypeInfo() const
{
    return &typeInfo;
}
const char* QeUIFade::className() const
{
    return "QeUIFade";
}

void QeUIEntry::setTriggerName(const char* name)
{
    // strnlen stops after kMaxTriggerName bytes, so a longer name is cut rather than refused, and
    // the source needs no terminator within those 31 bytes. A 40-character name gives n = 31.
    const size_t n = name != nullptr ? strnlen(name, kMaxTriggerName) : 0;
    // The source must not overlap triggerName, as memcpy requires, so do not pass a pointer into
    // this entry's own name.
    memcpy(triggerName, name, n);
    // n is at most 31, the last index of the 32-byte array, so the terminator always fits. Bytes
    // after it keep their old values: "Exit" set over "OpenMenu" leaves "enu" behind the
    // terminator, where string readers do not reach.
    triggerName[n] = '\0';
}

// One instance per class gives them all the plain QeUINodeConstructor signature, which a
// constructor itself cannot have because its address cannot be taken.
template <class T>
static QeUINodeBase* constructNode(void* place, QeUIOwner* owner)
{
    // Placement new allocates nothing: the caller must supply storage of at least sizeof(T) bytes,
    // suitably aligned for T. The result is converted to the base pointer, so later calls go
    // through the virtual functions.
    return new (place) T(owner);
}

// Within a row the tag, size and constructor must name the same class, since the factory receives
// the size and the constructor separately and a smaller size would not hold the object. Taking
// sizeof needs the complete type, hence the include for QeUIXAnimNode, whose type record is not
// defined here. The header's extern declaration gives this const array external linkage; without
// it the array would be private to this source.
const QeUINodeClass qeUINodeClasses[] = {
    {QeUIScreen::kTag, 55, sizeof(QeUIScreen), &constructNode<QeUIScreen>},
    {QeUIButton::kTag, 50, sizeof(QeUIButton), &constructNode<QeUIButton>},
    {QeUIDynamicLabel::kTag, 1000, sizeof(QeUIDynamicLabel), &constructNode<QeUIDynamicLabel>},
    {QeUIScrollingDynamicLabel::kTag, 1, sizeof(QeUIScrollingDynamicLabel), &constructNode<QeUIScrollingDynamicLabel>},
    {QeUIDynamicOverride::kTag, 22, sizeof(QeUIDynamicOverride), &constructNode<QeUIDynamicOverride>},
    {QeUIScene::kTag, 5, sizeof(QeUIScene), &constructNode<QeUIScene>},
    {QeUIStage::kTag, 1, sizeof(QeUIStage), &constructNode<QeUIStage>},
    {QeUIKeyListener::kTag, 115, sizeof(QeUIKeyListener), &constructNode<QeUIKeyListener>},
    {QeUILabel::kTag, 200, sizeof(QeUILabel), &constructNode<QeUILabel>},
    {QeUIEntry::kTag, QeUINodeClass::kListed, sizeof(QeUIEntry), &constructNode<QeUIEntry>},
    {QeUINotification::kTag, QeUINodeClass::kListed, sizeof(QeUINotification), &constructNode<QeUINotification>},
    {QeUIToggle::kTag, 19, sizeof(QeUIToggle), &constructNode<QeUIToggle>},
    {QeUIGroup::kTag, 1600, sizeof(QeUIGroup), &constructNode<QeUIGroup>},
    {QeUIList::kTag, 10, sizeof(QeUIList), &constructNode<QeUIList>},
    {QeUIListRow::kTag, 150, sizeof(QeUIListRow), &constructNode<QeUIListRow>},
    {QeUIGrid::kTag, 2, sizeof(QeUIGrid), &constructNode<QeUIGrid>},
    {QeUIGridNode::kTag, 150, sizeof(QeUIGridNode), &constructNode<QeUIGridNode>},
    {QeUISlider::kTag, 6, sizeof(QeUISlider), &constructNode<QeUISlider>},
    {QeUICameraNode::kTag, 32, sizeof(QeUICameraNode), &constructNode<QeUICameraNode>},
    {QeUICameraTargetNode::kTag, 30, sizeof(QeUICameraTargetNode), &constructNode<QeUICameraTargetNode>},
    {QeUICameraControlNode::kTag, 0, sizeof(QeUICameraControlNode), &constructNode<QeUICameraControlNode>},
    {QeUISoundNode::kTag, 100, sizeof(QeUISoundNode), &constructNode<QeUISoundNode>},
    {QeUIXAnimNode::kTag, 1800, sizeof(QeUIXAnimNode), &constructNode<QeUIXAnimNode>},
    {QeUIXScrollBarNode::kTag, 1800, sizeof(QeUIXScrollBarNode), &constructNode<QeUIXScrollBarNode>},
    {QeUISwitch::kTag, 0, sizeof(QeUISwitch), &constructNode<QeUISwitch>},
    {QeUICentre::kTag, 0, sizeof(QeUICentre), &constructNode<QeUICentre>},
    {QeUIFade::kTag, 10, sizeof(QeUIFade), &constructNode<QeUIFade>},
};
// Must be computed beside the table, because the header declares the array without a bound and
// sizeof cannot be applied to it there. It follows the rows by itself, now 27, so adding a class
// needs no second edit.
const uint32_t qeUINodeClassCount = sizeof(qeUINodeClasses) / sizeof(qeUINodeClasses[0]);

// Copies the row's values into the factory's constructor arguments along with the owner; the
// allocator also comes from that owner, so factories of different owners are made from their own
// owners' allocators.
QeFactory* qeUICreateNodeFactory(QeUIOwner* owner, const QeUINodeClass& nodeClass)
{
    QeIAllocPool* allocator = &owner->getAllocator();
    // kListed is a marker, not a size, and must be caught before the pooled branch, which would
    // otherwise pass 0xFFFFFFFF on as a capacity. QeUIEntry and QeUINotification take this path.
    if (nodeClass.capacity == QeUINodeClass::kListed)
        return qeNewFromPool<QeListedNodeFactory>(allocator, owner, nodeClass.tag, nodeClass.size, nodeClass.construct);
    // Any other capacity comes here, including 0: QeUISwitch, QeUICentre and QeUICameraControlNode
    // still get a pooled factory, while QeUIButton gets one with capacity 50.
    return qeNewFromPool<QePooledNodeFactory>(allocator, owner, nodeClass.tag, nodeClass.size, nodeClass.capacity,
                                              nodeClass.construct);
}

} // namespace qevo
