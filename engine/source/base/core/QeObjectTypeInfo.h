// Run-time type records: every engine and game class owns one static QeObjectTypeInfo naming
// its parent's record; kinds are checked by walking that chain (no C++ RTTI). Records are
// filled by static initialisers and read-only afterwards, so isA may run on any thread.
#pragma once
#include <cstdint>

namespace qevo {

class QeObjectTypeInfo {
public:
    // A class record. shortName is cut to 15 characters; parent is the parent class's record
    // (&QeObjectTypeInfo::nullClass for a class without an engine parent). The record is
    // listed for qeFindTypeInfo until it is destroyed.
    QeObjectTypeInfo(const char* shortName, const char* className, const QeObjectTypeInfo* parent);
    // An interface record (no parent), filled with init.
    QeObjectTypeInfo(const char* shortName, const char* className);
    ~QeObjectTypeInfo();
    QeObjectTypeInfo(const QeObjectTypeInfo&) = delete;
    QeObjectTypeInfo& operator=(const QeObjectTypeInfo&) = delete;

    // Fills an interface record: names, parent null.
    void init(const char* shortName, const char* className);

    // True when this record or one of its ancestors (up to, not including, the null-class
    // record) is target. A record is always "a" itself; nothing is "a" null class.
    bool isA(const QeObjectTypeInfo* target) const;

    const char* getShortName() const { return shortName; }
    const char* getClassName() const { return className; }
    const QeObjectTypeInfo* getParent() const { return parent; }

    // Root of every chain: "NoOtiInfo" / "QeOtiNullClass", its own parent.
    static const QeObjectTypeInfo nullClass;
    // The record of this class itself: "ObjectTypeInfo", parent nullClass.
    static const QeObjectTypeInfo typeInfo;

    char shortName[16];                // at most 15 characters, zero-filled
    const char* className;             // full class name; not owned
    const QeObjectTypeInfo* parent;    // null for interface records
    mutable const QeObjectTypeInfo* nextRecord; // list of all live records, newest first

private:
    void setShortName(const char* name);
};

// A record whose short name or full class name is `name` (exact case); null when none.
const QeObjectTypeInfo* qeFindTypeInfo(const char* name);
// Calls visit for every listed record (static registration order, newest first).
void qeForEachTypeInfo(void (*visit)(const QeObjectTypeInfo* record, void* context), void* context);

// Safe cast: the object itself when it is not null and its record is a T, otherwise null.
template <class T, class U>
T* qeSafeCast(U* object)
{
    if (object == nullptr || !object->getTypeInfo()->isA(&T::typeInfo))
        return nullptr;
    return static_cast<T*>(object);
}

} // namespace qevo
