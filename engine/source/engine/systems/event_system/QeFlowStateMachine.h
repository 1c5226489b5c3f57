// The flow state machine: state factories by state name, and the tree of states built from a
// flow document ("state_machine" root, nested "state" elements, "link" elements). The game
// registers its factories before a document is loaded. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeHashMap.h"

#include <cstdint>

namespace qevo {

class QeFlowState;
class QeIAllocPool;
class QeIXmlReader;
class QeModuleSystem;

class QeFlowStateMachine {
public:
    // A new state from pool, or null when the pool is exhausted.
    typedef QeFlowState* (*CreateFunction)(QeIAllocPool* pool);
    // Keyed by the state name id's word.
    typedef QeHashMap<uint64_t, CreateFunction> FactoryMap;

    static constexpr uint32_t kReaderWorkspace = 768;
    static constexpr uint32_t kMaxDepth = 64; // nested states; deeper documents are malformed

    // pool: states, their child arrays, the reader and the factory map. context: handed to
    // every state's initialise (the module system; may be null in tests).
    QeFlowStateMachine(QeIAllocPool& pool, QeModuleSystem* context);
    ~QeFlowStateMachine(); // destroys the tree
    QeFlowStateMachine(const QeFlowStateMachine&) = delete;
    QeFlowStateMachine& operator=(const QeFlowStateMachine&) = delete;

    // 0; 17 when the name has a factory; 28 when the map is full; 12 out of memory.
    QEerrno registerFactory(const char* name, CreateFunction create);

    // Replaces the tree by the document's (text XML or "BXML"). Reading stops at the first
    // error, which is recorded and returned; the states made until then stay. On success the
    // root starts entering. 2 a link outside a state, 34 a link id above 3, 87 a missing
    // attribute, 86 nesting deeper than kMaxDepth, or the reader's and the states' codes.
    QEerrno load(const void* document, uint32_t size);
    // Reads the child elements of the entered element; parent null at the top level.
    QEerrno readStates(QeIXmlReader& reader, QeFlowState* parent, uint32_t depth = 0);
    // Children first, depth first; the root last. root becomes null.
    void destroyTree();

    QeFlowState* getRoot() const { return root; }
    QeIAllocPool& getPool() const { return *pool; }

    FactoryMap factories;

private:
    void destroyState(QeFlowState* state); // its subtree, then itself
    // A "state" element: *parent becomes the root when it was null and the state was made.
    QEerrno readState(QeIXmlReader& reader, QeFlowState** parent, uint32_t depth);
    QEerrno readLink(QeIXmlReader& reader, QeFlowState* parent);

    QeIAllocPool* pool;
    QeModuleSystem* context;
    QeFlowState* root;
};

} // namespace qevo
