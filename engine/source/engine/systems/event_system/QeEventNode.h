// Event-graph nodes and their factories. A node is made by its type's factory when a graph
// instance is built, reads its pins from its part of the graph document through a
// QeEventNodeDesc in bind, and afterwards only reacts to signals on its inputs. Node types are
// found by their 16-byte type name in a QeEventNodeFactoryRegistry. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/values/QeValueTree.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace qevo {

class QeEventGraphInstance;
class QeIAllocPool;
class QeObjectTypeInfo;

// The djb2 id of a pin, data item or event name.
inline uint32_t qeEventNameId(const char* name)
{
    return QeNameHash(name).value;
}

// A 32-bit integer data item; items may sit at any offset of the data block.
inline int32_t qeEventDataInt(const void* item)
{
    int32_t value;
    memcpy(&value, item, sizeof(value));
    return value;
}

// What an input slot of a graph calls: callback(user data, instance, slot).
typedef void (*QeEventCallback)(void* userData, QeEventGraphInstance& instance, uint32_t slot);
struct QeEventHandler {
    QeEventCallback callback;
    void* userData;
};

// A node's view of its record in the graph document. Every list read is checked against the
// package; an entry that cannot be read counts as absent.
struct QeEventNodeDesc {
    QeValueSetBlock record;
    const QeValuePackage* package;
    QeEventGraphInstance* instance;
    uint8_t* data; // the graph's data block
    uint32_t dataSize; // bytes

    uint32_t inputCount() const; // entries of "inputids"
    uint32_t outputCount() const; // entries of "outputids"
    // The id of the first entry whose name hashes to nameId; -1 when none.
    int32_t findInput(uint32_t nameId) const;
    int32_t findOutput(uint32_t nameId) const;
    // The data offset of the item; -1 when none or when `size` bytes from there would leave the
    // data block.
    int32_t findData(uint32_t nameId, uint32_t size = 1) const;
    // The item's address in the data block, or null (as findData).
    void* dataAddress(uint32_t nameId, uint32_t size) const;
    // The name and id of entry i; false when it cannot be read.
    bool getInput(uint32_t i, const char** name, int32_t* id) const;
    bool getOutput(uint32_t i, const char** name, int32_t* id) const;
    // Stores the handler at the input's slot; the slot, or -1 when the node has no such input or
    // its slot is outside the graph's handler table.
    int32_t bindInput(uint32_t nameId, const QeEventHandler& handler) const;
    void bindInputAt(int32_t slot, const QeEventHandler& handler) const; // -1 is ignored
    // A value of the record's "values" set: 87 without the set, 3 when missing, 14 when it is
    // not of the kind asked for (16 bytes; text).
    QEerrno readIdValue(const char* name, uint8_t out[16]) const;
    QEerrno readTextValue(const char* name, const char** text) const;
    // Queues the output's signal for the instance's next pass; fireOutput also processes the
    // instance at once.
    QEerrno postOutput(int32_t outputId) const;
    QEerrno fireOutput(int32_t outputId) const;
};

class QeEventNode {
public:
    static const QeObjectTypeInfo typeInfo; // "EventNode", no parent

    QeEventNode() {}
    virtual ~QeEventNode();
    QeEventNode(const QeEventNode&) = delete;
    QeEventNode& operator=(const QeEventNode&) = delete;

    virtual const QeObjectTypeInfo* getTypeInfo() const;
    virtual void* queryInterface(const QeObjectTypeInfo*) { return nullptr; }
    virtual QEerrno bind(const QeEventNodeDesc& desc) = 0;
    virtual QEerrno unbind() { return QE_OK; }
    // After every node of the instance is bound.
    virtual void start(QeEventGraphInstance&) {}
};

// One static record per node type, registered by the module that owns the type.
class QeEventNodeFactory {
public:
    explicit QeEventNodeFactory(const char* typeShortName); // cut to 15 characters
    virtual ~QeEventNodeFactory();
    QeEventNodeFactory(const QeEventNodeFactory&) = delete;
    QeEventNodeFactory& operator=(const QeEventNodeFactory&) = delete;

    // A new node from `pool`; null when the pool is exhausted.
    virtual QeEventNode* create(QeEventGraphInstance& instance) = 0;
    // Destroys the node and returns its memory to `pool`.
    virtual QEerrno destroy(QeEventNode* node);
    virtual QEerrno onNodeBound(QeEventNode*) { return QE_OK; }
    virtual QEerrno onNodeReleasing(QeEventNode*) { return QE_OK; }

    QeIAllocPool* pool; // set by QeEventNodeFactoryRegistry::add
    QeValueName typeName; // zero padded
    void* context; // for the type's owner

protected:
    void* allocateNode(uint32_t size, uint32_t alignment);
    // A T built from `args` in memory from `pool`; null when the pool is exhausted.
    template <class T, class... Args>
    T* makeNode(Args&&... args)
    {
        void* block = allocateNode(sizeof(T), alignof(T));
        return block != nullptr ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
    }
};

template <class T>
class QeEventNodeFactoryOf : public QeEventNodeFactory {
public:
    explicit QeEventNodeFactoryOf(const char* typeShortName) : QeEventNodeFactory(typeShortName) {}
    QeEventNode* create(QeEventGraphInstance&) override { return makeNode<T>(); }
};

struct QeValueNameKeyTraits {
    static uint32_t hash(const QeValueName& key) { return hashWords4(key.words); }
    static int compare(const QeValueName& a, const QeValueName& b)
    {
        for (int i = 0; i < 4; ++i)
            if (a.words[i] != b.words[i])
                return a.words[i] < b.words[i] ? -1 : 1;
        return 0;
    }
};

class QeEventNodeFactoryRegistry {
public:
    explicit QeEventNodeFactoryRegistry(QeIAllocPool& pool) : map(pool, 8, 65535, 4.0f, false) {}

    // Stores the pool in the record and enters it under its type name: 0, 17 when the name is
    // taken, 28 when the registry is full.
    QEerrno add(QeEventNodeFactory& factory, QeIAllocPool& pool);
    QeEventNodeFactory* find(const QeValueName& typeName);
    uint32_t size() const { return map.size(); }

private:
    QeHashMap<QeValueName, QeEventNodeFactory*, QeValueNameKeyTraits> map;
};

} // namespace qevo
