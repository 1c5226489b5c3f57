// Owning array of value boxes.
#include "base/core/values/QeOwnedValueArray.h"

#include "base/core/values/QeTypedValue.h"

namespace qevo {

// Keeps box pointers in a growing array and destroys the boxes itself, because emptying the array
// drops only pointers; a box that add cannot store is destroyed there, so the caller must not use
// it after a failure.
QeOwnedValueArray::QeOwnedValueArray(QeIAllocPool& pool) : boxes(pool)
{
    boxes.reserve(16);
}

QEerrno QeOwnedValueArray::add(QeValueBox* box)
{
    QEerrno err = boxes.pushBack(box);
    if (err != 0)
        QeValueBox::destroy(box);
    return err;
}

void QeOwnedValueArray::clear()
{
    for (uint32_t i = 0; i < boxes.size(); ++i)
        QeValueBox::destroy(boxes[i]);
    boxes.clear();
}

} // namespace qevo
