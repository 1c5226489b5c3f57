// Marshal factories by type name, and the sixteen built-in marshal types. The registry is read
// under a shared lock and changed under an exclusive one, so game modules may register their
// marshal types from any thread. Names are compared exactly (31 characters kept).
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeReadWriteLock;
class QeUIDataSource;
template <class K, class V, class Traits>
class QeHashMap;
template <class K>
struct QeHashKeyTraits;
template <uint32_t N>
class QeFixedString;

class QeUIMarshalFactory {
public:
    static constexpr uint32_t kMaxName = 31;
    QeUIMarshalFactory(QeIAllocPool& allocator, const char* name);
    virtual ~QeUIMarshalFactory();
    QeUIMarshalFactory(const QeUIMarshalFactory&) = delete;
    QeUIMarshalFactory& operator=(const QeUIMarshalFactory&) = delete;

    // An instance from the allocator; null when it gives none.
    QeUIDataSource* createInstance();
    void destroyInstance(QeUIDataSource* instance);
    uint32_t getInstanceCount() const { return instances; }
    const char* getName() const { return name; }
    virtual uint32_t instanceSize() const = 0;

protected:
    virtual QeUIDataSource* construct(void* place) = 0;

private:
    QeIAllocPool* allocator;
    char name[kMaxName + 1];
    uint32_t instances = 0;
};

class QeUIMarshalRegistry {
public:
    explicit QeUIMarshalRegistry(QeIAllocPool& allocator);
    ~QeUIMarshalRegistry(); // drops what it holds, destroying nothing
    QeUIMarshalRegistry(const QeUIMarshalRegistry&) = delete;
    QeUIMarshalRegistry& operator=(const QeUIMarshalRegistry&) = delete;

    // 22 for null or an empty name, 37 when the name is taken (the first stays), 12 when full.
    QEerrno add(QeUIMarshalFactory* factory);
    QeUIMarshalFactory* find(const char* name) const; // null, 3 recorded, when absent
    QEerrno remove(QeUIMarshalFactory* factory);       // 14 for null, 3 when absent
    uint32_t size() const;

private:
    typedef QeHashMap<QeFixedString<32>, QeUIMarshalFactory*, QeHashKeyTraits<QeFixedString<32>>> Map;
    Map* map;
    QeReadWriteLock* lock;
    QeIAllocPool* allocator;
};

// The built-in type names, in registration order.
extern const char* const qeUIBuiltInMarshals[];
extern const uint32_t qeUIBuiltInMarshalCount;
// Makes and adds one factory per built-in type; the first failure (12, or the registry's code)
// ends it, leaving the earlier ones registered.
QEerrno qeUIRegisterBuiltInMarshals(QeUIMarshalRegistry& registry, QeIAllocPool& allocator);
// Finds, removes and destroys each built-in factory in order; stops at the first error.
QEerrno qeUIUnregisterBuiltInMarshals(QeUIMarshalRegistry& registry, QeIAllocPool& allocator);

} // namespace qevo
