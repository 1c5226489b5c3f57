// An array that owns value boxes: each is destroyed and returned to its pool when the array is
// cleared or destroyed.
#pragma once
#include "base/core/containers/QeArray.h"

namespace qevo {

class QeValueBox;

class QeOwnedValueArray {
public:
    // On `pool`, 16 slots reserved (a failed reservation is recorded), no maximum.
    explicit QeOwnedValueArray(QeIAllocPool& pool);
    ~QeOwnedValueArray() { clear(); }
    QeOwnedValueArray(const QeOwnedValueArray&) = delete;
    QeOwnedValueArray& operator=(const QeOwnedValueArray&) = delete;

    // Takes ownership of box; 12 when the array cannot grow (the box is destroyed then).
    QEerrno add(QeValueBox* box);
    // Destroys every box, then empties the array (its storage stays).
    void clear();
    uint32_t size() const { return boxes.size(); }
    QeValueBox* at(uint32_t index) const { return index < boxes.size() ? boxes[index] : nullptr; }

private:
    QeArray<QeValueBox*> boxes;
};

} // namespace qevo
