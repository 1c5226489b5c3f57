// Node factories and their registry. A factory makes the nodes of one class, registered by its
// four-character tag: from its own block pool (QeUIBlockPool: the pool's blocks first, then the UI
// allocator), or, for the entry and notification classes, from the UI allocator with a list of
// the live nodes in creation order. The registry holds factories by tag under a reader-writer
// lock, so module initialisers may register from other threads; it owns the factories left in it
// when it is cleared.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeReadWriteLock;
class QeUIBlockPool;
class QeUINodeBase;
class QeUIOwner;
template <class T>
class QeArray;
template <class K, class V, class Traits>
class QeHashMap;
template <class K>
struct QeHashKeyTraits;

// Builds one node of the class in `place` (raw memory of the class's size).
typedef QeUINodeBase* (*QeUINodeConstructor)(void* place, QeUIOwner* owner);

class QeFactory {
public:
    QeFactory(QeUIOwner* owner, uint32_t tag) : owner(owner), tag(tag) {}
    virtual ~QeFactory();
    QeFactory(const QeFactory&) = delete;
    QeFactory& operator=(const QeFactory&) = delete;

    virtual QeUINodeBase* create() = 0; // null when no memory can be had
    virtual void destroyNode(QeUINodeBase* node) = 0;
    virtual uint32_t count() const = 0;
    virtual uint32_t objectSize() const = 0;
    uint32_t getTag() const { return tag; }

protected:
    QeUIOwner* owner;
    uint32_t tag;
};

class QePooledNodeFactory final : public QeFactory {
public:
    // `capacity` blocks of `size` bytes carved from the owner's allocator (0: every node from it).
    QePooledNodeFactory(QeUIOwner* owner, uint32_t tag, uint32_t size, uint32_t capacity,
                        QeUINodeConstructor construct);
    ~QePooledNodeFactory() override;
    QeUINodeBase* create() override;
    void destroyNode(QeUINodeBase* node) override;
    uint32_t count() const override { return live; }
    uint32_t objectSize() const override { return size; }
    QeUIBlockPool* getPool() const { return pool; } // null when it could not be made

private:
    QeUIBlockPool* pool;
    QeUINodeConstructor construct;
    uint32_t size;
    uint32_t live = 0;
};

class QeListedNodeFactory final : public QeFactory {
public:
    QeListedNodeFactory(QeUIOwner* owner, uint32_t tag, uint32_t size, QeUINodeConstructor construct);
    ~QeListedNodeFactory() override; // frees the list, not the nodes still on it
    QeUINodeBase* create() override;
    void destroyNode(QeUINodeBase* node) override;
    uint32_t count() const override;
    uint32_t objectSize() const override { return size; }
    QeUINodeBase* getLive(uint32_t index) const; // creation order; null past the end

private:
    QeArray<QeUINodeBase*>* nodes;
    QeUINodeConstructor construct;
    uint32_t size;
};

class QeUIFactoryRegistry {
public:
    explicit QeUIFactoryRegistry(QeIAllocPool& allocator);
    ~QeUIFactoryRegistry(); // clear()
    QeUIFactoryRegistry(const QeUIFactoryRegistry&) = delete;
    QeUIFactoryRegistry& operator=(const QeUIFactoryRegistry&) = delete;

    // 22 for null or tag 0, 37 when the tag is taken (the first stays), 12 when full.
    QEerrno add(QeFactory* factory);
    QeFactory* find(uint32_t tag) const; // null (17 recorded) when absent
    // This very factory leaves the registry (it is not destroyed): 14 for null, 3 when absent.
    QEerrno remove(QeFactory* factory);
    // Destroys every factory still held, freeing it through the allocator.
    void clear();
    uint32_t size() const;

    // Layout nodes whose type code has no factory (they stand as labels) or whose control refused
    // the record with 5: the first kMaxRefusals distinct codes with how often each was seen, so a
    // missing registration can be listed after the fact.
    static constexpr uint32_t kMaxRefusals = 32;
    struct Refusal {
        uint32_t tag;
        uint32_t count;
    };
    void noteRefusal(uint32_t tag);
    uint32_t getRefusalCount() const { return refusalCount; }
    Refusal getRefusal(uint32_t index) const; // {0, 0} past the end

private:
    typedef QeHashMap<uint32_t, QeFactory*, QeHashKeyTraits<uint32_t>> Map;
    QeIAllocPool* allocator;
    Map* map;
    QeReadWriteLock* lock;
    Refusal refusals[kMaxRefusals] = {};
    uint32_t refusalCount = 0;
};

} // namespace qevo
