// Value lists and their document reader.
#include "base/core/QeValueList.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/QeTypedValue.h"
#include "base/core/QeValueType.h"

#include <new>

namespace qevo {

QeValueList* QeValueList::create(QeIAllocPool& pool)
{
    void* block = pool.allocate(sizeof(QeValueList), alignof(QeValueList));
    if (block == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return new (block) QeValueList(pool);
}

QeValueList::QeValueList(QeIAllocPool& ownerPool) : pool(&ownerPool), values(nullptr), children(nullptr)
{
}

// Each node is unlinked before its contents are released. Children go through their own destroy(),
// so a whole subtree is torn down recursively.
QeValueList::~QeValueList()
{
    while (values != nullptr) {
        ValueNode* node = values;
        values = node->next;
        QeValueBox::destroy(node->value);
        pool->deallocate(node);
    }
    while (children != nullptr) {
        ChildNode* node = children;
        children = node->next;
        node->child->destroy();
        pool->deallocate(node);
    }
}

void QeValueList::destroy()
{
    // The pool pointer is a member, so it is saved before the destructor ends the object's
    // lifetime.
    QeIAllocPool* owner = pool;
    this->~QeValueList();
    owner->deallocate(this);
}

QeTypedValue* QeValueList::getValue(const char* name)
{
    // The searched name passes through the same set() as the stored names, so both sides compare
    // in the same form.
    QeValueName key;
    key.set(name);
    // Nodes are pushed at the head, so with duplicate names the value added last is found.
    for (ValueNode* node = values; node != nullptr; node = node->next) {
        if (node->name == key)
            return node->value;
    }
    return nullptr;
}

QeIValueTree* QeValueList::getChild(const char* name)
{
    QeValueName key;
    key.set(name);
    for (ChildNode* node = children; node != nullptr; node = node->next) {
        if (node->name == key)
            return node->child;
    }
    return nullptr;
}

// Takes ownership of the box even on failure: when no node can be allocated the box is destroyed,
// so callers must not touch it afterwards.
QEerrno QeValueList::pushValue(const char* name, QeValueBox* box)
{
    ValueNode* node = static_cast<ValueNode*>(pool->allocate(sizeof(ValueNode), alignof(ValueNode)));
    if (node == nullptr) {
        QeValueBox::destroy(box);
        return qeSetErrno(QE_ENOMEM);
    }
    node->name.set(name);
    node->next = values;
    node->value = box;
    values = node;
    return QE_OK;
}

QEerrno QeValueList::setFromText(const char* name, const QeValueType* type, const char* text)
{
    if (type == nullptr)
        return qeSetErrno(QE_EINVAL);
    QeValueBox* box = type->createValue(*pool);
    if (box == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The box is parsed before it is linked, so text that fails to convert leaves the list
    // unchanged.
    QEerrno err = box->fromText(text);
    if (err != 0) {
        QeValueBox::destroy(box);
        return qeSetErrno(err);
    }
    return pushValue(name, box);
}

QEerrno QeValueList::addValue(const char* name, const QeTypedValue& value)
{
    if (value.type() == nullptr)
        return qeSetErrno(QE_EINVAL);
    QeValueBox* box = value.type()->createValue(*pool);
    if (box == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The new box comes from the value's own type, and is still unlinked here, so a failed
    // assignment only has to destroy it.
    QEerrno err = box->assign(value);
    if (err != 0) {
        QeValueBox::destroy(box);
        return err;
    }
    return pushValue(name, box);
}

// Owns the child from the call on, destroying it if the node cannot be allocated.
QEerrno QeValueList::addChild(const char* name, QeIValueTree* child)
{
    ChildNode* node = static_cast<ChildNode*>(pool->allocate(sizeof(ChildNode), alignof(ChildNode)));
    if (node == nullptr) {
        if (child != nullptr)
            child->destroy();
        return QE_ENOMEM;
    }
    node->name.set(name);
    node->next = children;
    // The cast is unchecked: the child must really be a QeValueList, such as one made by
    // createChild.
    node->child = static_cast<QeValueList*>(child);
    children = node;
    return QE_OK;
}

// Ignores both numbers and makes an empty list on the same pool. It is not linked yet: the caller
// hands it to addChild or destroys it. On failure *out is left untouched.
QEerrno QeValueList::createChild(uint32_t, uint32_t, QeIValueTree** out)
{
    QeValueList* list = create(*pool);
    if (list == nullptr)
        return QE_ENOMEM;
    *out = list;
    return QE_OK;
}

} // namespace qevo
