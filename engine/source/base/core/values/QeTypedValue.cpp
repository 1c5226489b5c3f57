// Value objects. A box and its value are one pool block: the box first, the value after it at the
// type's alignment.
#include "base/core/values/QeTypedValue.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/values/QeValueType.h"

#include <new>

namespace qevo {

// Carries typed values between objects, boxes and text by leaving the type-specific work to the
// type descriptor. assign checks that the two types fit and hands over to set, which asks the
// object for writable storage before the descriptor copies. A box is built with its content
// already initialised, and has to leave through destroy, which finishes that content first.
QeTypedValue::~QeTypedValue() = default;

QEerrno QeTypedValue::assign(const QeTypedValue& other)
{
    const QeValueType* mine = type();
    const QeValueType* theirs = other.type();
    if (mine == nullptr || theirs == nullptr)
        return qeSetErrno(QE_EFAULT);
    // Types are compared by code, not by descriptor address, so two descriptors with the same code
    // are compatible.
    if (mine->typeCode() != theirs->typeCode() && !(mine->isText() && theirs->isText()))
        return qeSetErrno(QE_EFAULT);
    return set(other.data());
}

QEerrno QeTypedValue::fromText(const char* text)
{
    return type()->fromText(*this, text);
}

QEerrno QeTypedValue::toText(char* buffer, uint32_t bufferSize) const
{
    return type()->toText(*this, buffer, bufferSize);
}

QEerrno QeTypedValue::set(const void* source)
{
    void* destination = mutableData();
    if (destination == nullptr)
        return qeSetErrno(QE_EROFS);
    // A value set from its own storage stops here, so the type's copy never gets one address as
    // both source and target.
    if (source == destination)
        return QE_OK;
    QeValuePointer from(type(), source);
    return type()->copy(destination, from);
}

static uint32_t roundUp(uint32_t value, uint32_t alignment)
{
    // Works only for powers of two: roundUp(20, 16) is 35 with the low four bits cleared, 32.
    return (value + alignment - 1) & ~(alignment - 1);
}

QeValueBox::QeValueBox(const QeValueType* type, QeIAllocPool* ownerPool, void* storage)
    : valueType(type), pool(ownerPool), value(storage)
{
}

QeValueBox::~QeValueBox() = default;

QeValueBox* QeValueBox::create(const QeValueType* type, QeIAllocPool& pool)
{
    uint32_t align = type->alignment();
    // The value's offset is counted from the start of the block, so the block itself needs the
    // stricter of the two alignments.
    if (align < alignof(QeValueBox))
        align = alignof(QeValueBox);
    uint32_t offset = roundUp(sizeof(QeValueBox), align);
    void* block = pool.allocate(offset + type->size(), align);
    if (block == nullptr)
        return nullptr;
    void* storage = static_cast<uint8_t*>(block) + offset;
    QeValueBox* box = new (block) QeValueBox(type, &pool, storage);
    type->initValue(storage, pool);
    return box;
}

// Makes the box and fills it; a box that cannot be filled goes back to the pool.
static QEerrno createFilled(const QeValueType* type, QeIAllocPool& pool, const char* text,
                            const QeTypedValue* source, QeValueBox** out)
{
    *out = nullptr;
    if (type == nullptr)
        return qeSetErrno(QE_EINVAL);
    QeValueBox* box = type->createValue(pool);
    if (box == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = source != nullptr ? box->assign(*source) : box->fromText(text);
    if (err != QE_OK) {
        // destroy also finishes the content, so whatever a failed fill left in the value is
        // released with the box.
        QeValueBox::destroy(box);
        return qeSetErrno(err);
    }
    *out = box;
    return QE_OK;
}

QEerrno QeValueBox::createFromText(const QeValueType* type, QeIAllocPool& pool, const char* text, QeValueBox** out)
{
    return createFilled(type, pool, text, nullptr, out);
}

QEerrno QeValueBox::createCopy(const QeTypedValue& source, QeIAllocPool& pool, QeValueBox** out)
{
    return createFilled(source.type(), pool, nullptr, &source, out);
}

void QeValueBox::destroy(QeValueBox* box)
{
    if (box == nullptr)
        return;
    // The pool pointer lives inside the block being freed, so it is read out before the destructor
    // runs.
    QeIAllocPool* owner = box->pool;
    box->valueType->finishValue(box->value);
    box->~QeValueBox();
    owner->deallocate(box);
}

} // namespace qevo
