// Value maps. A value or child that cannot be stored is destroyed, so nothing leaks on failure.
#include "base/core/values/QeValueMap.h"

#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "base/core/memory/QeAllocPool.h"

#include <new>

namespace qevo {

// Keeps named values and child trees in two hash maps on one pool, so lookups hash the name
// instead of walking a chain. The maps hold plain pointers, and this class owns what they point
// to: adding passes ownership in, a failed insert destroys the object, and the destructor frees
// the rest. Instances are made by create and ended by destroy, which returns their block to the
// pool.
QeValueMap* QeValueMap::create(QeIAllocPool& pool)
{
    void* block = pool.allocate(sizeof(QeValueMap), alignof(QeValueMap));
    if (block == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return new (block) QeValueMap(pool);
}

QeValueMap::QeValueMap(QeIAllocPool& ownerPool)
    : pool(&ownerPool), values(ownerPool, 8, 0xFFFF, 4.0f, false), children(ownerPool, 8, 0xFFFF, 4.0f, false)
{
}

QeValueMap::~QeValueMap()
{
    typedef QeHashMap<QeValueName, QeValueBox*> Values;
    typedef QeHashMap<QeValueName, QeIValueTree*> Children;
    // Boxes and children are destroyed while the nodes can still be walked; clearing the maps
    // first would lose the only pointers to them.
    for (Values::Node* n = values.first(); n != values.end(); n = Values::next(n))
        QeValueBox::destroy(n->value.value);
    for (Children::Node* n = children.first(); n != children.end(); n = Children::next(n))
        n->value.value->destroy();
    values.clear();
    children.clear();
}

void QeValueMap::destroy()
{
    // Saved before the destructor ends the member's life; it is still needed to return the block.
    QeIAllocPool* owner = pool;
    this->~QeValueMap();
    owner->deallocate(this);
}

QeTypedValue* QeValueMap::getValue(const char* name)
{
    QeValueName key;
    key.set(name);
    // The lookup yields the address of the stored pointer, or null for an absent name, hence the
    // extra dereference.
    QeValueBox** found = values.findValue(key);
    return found != nullptr ? *found : nullptr;
}

QeIValueTree* QeValueMap::getChild(const char* name)
{
    QeValueName key;
    key.set(name);
    QeIValueTree** found = children.findValue(key);
    return found != nullptr ? *found : nullptr;
}

// Owns the box from the call on: when the insert reports an error the box is destroyed and the
// code passed on, so callers have nothing to clean up.
QEerrno QeValueMap::insertBox(const char* name, QeValueBox* box)
{
    QeValueName key;
    key.set(name);
    QEerrno err = values.insert(key, box);
    if (err != 0)
        QeValueBox::destroy(box);
    return err;
}

QEerrno QeValueMap::setFromText(const char* name, const QeValueType* type, const char* text)
{
    QeValueBox* box = nullptr;
    QEerrno err = QeValueBox::createFromText(type, *pool, text, &box);
    return err != QE_OK ? err : insertBox(name, box);
}

QEerrno QeValueMap::addValue(const char* name, const QeTypedValue& value)
{
    QeValueBox* box = nullptr;
    QEerrno err = QeValueBox::createCopy(value, *pool, &box);
    return err != QE_OK ? err : insertBox(name, box);
}

QEerrno QeValueMap::addChild(const char* name, QeIValueTree* child)
{
    QeValueName key;
    key.set(name);
    QEerrno err = children.insert(key, child);
    if (err != 0 && child != nullptr)
        child->destroy();
    return err;
}

// The capacities are ignored; each map starts with the constructor's fixed settings. The output is
// written only on success.
QEerrno QeValueMap::createChild(uint32_t, uint32_t, QeIValueTree** out)
{
    QeValueMap* map = create(*pool);
    if (map == nullptr)
        return QE_ENOMEM;
    *out = map;
    return QE_OK;
}

} // namespace qevo
