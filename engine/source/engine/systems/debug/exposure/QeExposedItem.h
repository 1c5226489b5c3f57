// The base record of a value exposed to tools: what the exposure manager's item types share. Each
// item has a process-wide unique id and its own copy of its name, from the pool it was made with;
// the value itself stays the owner's and must outlive the item.
#pragma once
#include <cstdint>

namespace qevo {

class QeIAllocPool;

class QeExposedItem {
public:
    // Keeps the words; a non-empty name is copied into a block of its length + 1 from `pool`
    // (none for an empty or null name, or when the pool refuses: the name then reads empty).
    QeExposedItem(QeIAllocPool* pool, uint32_t type, void* value, uint32_t secondValue, const char* name,
                  uint32_t kindA, uint32_t kindB);
    virtual ~QeExposedItem(); // gives the name block back
    QeExposedItem(const QeExposedItem&) = delete;
    QeExposedItem& operator=(const QeExposedItem&) = delete;

    uint32_t getId() const { return id; }
    uint32_t getType() const { return type; }
    uint32_t getKindA() const { return kinds[0]; }
    uint32_t getKindB() const { return kinds[1]; }
    void* getValue() const { return value; }
    uint32_t getSecondValue() const { return secondValue; }
    const char* getName() const { return name != nullptr ? name : ""; }

private:
    QeIAllocPool* pool;
    uint32_t id;
    uint32_t type;
    uint32_t kinds[2];
    void* value;
    uint32_t secondValue;
    char* name; // from pool; null for no name
};

// An item that stands for a call rather than a value: type 2, kinds 0 and 6, no name.
class QeExposedFunctionItem : public QeExposedItem {
public:
    QeExposedFunctionItem(QeIAllocPool* pool, void* function)
        : QeExposedItem(pool, 2, function, 0, nullptr, 0, 6), extra(0)
    {
    }
    uint32_t extra;
};

// Destroys count items of an array in place, the last first.
void qeDestroyExposedItems(QeExposedItem* items, uint32_t count, uint32_t stride);

} // namespace qevo
