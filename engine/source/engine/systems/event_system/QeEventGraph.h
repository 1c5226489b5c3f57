// Running event graphs. An instance is built from a graph document (a checked value package plus
// a connection table) and owns its nodes, its handler table, its two signal queues and its data
// block. Posting an output queues its id; processing walks the connection table in passes, each
// pass delivering the signals queued before it, so signals posted by handlers wait for the next
// pass. Update thread only, no locks.
//
// Connection table: 32-bit words; for an output id k, word k is the number n of connected inputs
// and words k + 1 .. k + n their handler slots in calling order.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/QeErrno.h"
#include "engine/systems/event_system/QeEventNode.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

// What an instance keeps of its template: the connection table and the bound document, both
// owned by the asset's data block, and the registry its node types are found in.
struct QeEventGraphTemplateView {
    const uint8_t* connections;
    uint32_t connectionWords;
    const QeValuePackage* package;
    QeEventNodeFactoryRegistry* registry;
};

// Signals walked during processing since the last reset (the event module resets it each update).
uint32_t qeEventSignalCount();
void qeResetEventSignalCount();
// Most passes of one processing run of one instance ("EventSystem.maxEventIterations").
uint32_t qeEventMaxIterations();
void qeSetEventMaxIterations(uint32_t passes);
const uint32_t QE_EVENT_DEFAULT_MAX_ITERATIONS = 2000;

class QeEventGraphInstance {
public:
    QeEventGraphInstance(QeIAllocPool& pool, const QeEventGraphTemplateView* view);
    ~QeEventGraphInstance(); // destroyNodes
    QeEventGraphInstance(const QeEventGraphInstance&) = delete;
    QeEventGraphInstance& operator=(const QeEventGraphInstance&) = delete;

    // Reads the document and builds the signal state, variables and nodes, then starts the
    // nodes. 3 for a missing value, 14 for a malformed document, 12 when the pool refuses, 2
    // for an unregistered node type, 88 for a variable of no storable type, or the first
    // failing node's bind code.
    QEerrno buildFromTemplate();
    // Releases, unbinds and destroys every node, frees the data block and resets the signal
    // state; the last failure.
    QEerrno destroyNodes();

    // Queues an output id for the next pass (-1 does nothing); 12 when the queue is full (65536
    // signals) or cannot grow.
    // Inline: handlers post on every signal they pass on.
    QEerrno postSignal(int32_t outputId)
    {
        if (outputId == -1)
            return QE_OK;
        QEerrno err = queues[currentIndex].pushBack(outputId);
        return err == QE_OK ? QE_OK : qeSetErrno(err);
    }
    // Runs passes until the queue is empty, the pass limit is reached or about a million
    // connections were walked; what is left stays queued for the next run. Called from a
    // handler of this instance it runs one pass over what is queued (at most 16 deep). 0.
    QEerrno processSignals();

    uint32_t getInputCount() const { return inputCount; }
    const QeEventHandler* getHandler(uint32_t slot) const { return slot < inputCount ? &handlers[slot] : nullptr; }
    void setHandler(uint32_t slot, const QeEventHandler& handler);
    uint32_t getQueuedCount() const { return queues[currentIndex].size(); }
    bool isProcessing() const { return processing; }
    uint32_t getNodeCount() const { return nodeCount; }
    QeEventNode* getNode(uint32_t k) const { return k < nodeCount ? nodes[k] : nullptr; }
    uint8_t* getData() const { return data; }
    uint32_t getDataSize() const { return dataSize; }
    const QeEventGraphTemplateView* getView() const { return view; }
    QeIAllocPool& getPool() const { return *pool; }

private:
    QEerrno readVariables(const QeValueSetBlock& root);
    QEerrno buildNodes(const QeValueSetBlock& root, QEerrno recorded);
    void resetSignalState();
    uint32_t walkPass(QeArray<int32_t>& pass, uint32_t* walks);

    QeIAllocPool* pool;
    const QeEventGraphTemplateView* view;
    // signal state
    QeEventHandler* handlers;
    uint32_t inputCount;
    QeArray<int32_t> queues[2];
    uint32_t currentIndex;
    bool processing;
    uint32_t nesting; // runs in progress, the outer one included
    uint32_t runWalks; // connections walked since the outermost run began
    // nodes, with the factory each came from (for teardown)
    QeEventNode** nodes;
    QeEventNodeFactory** factories;
    uint32_t nodeCount;
    uint8_t* data; // 16-byte aligned
    uint32_t dataSize;
};

// Every live instance, in creation order.
class QeEventGraphList {
public:
    explicit QeEventGraphList(QeIAllocPool& pool) : pool(&pool), context(nullptr), instances(pool) {}
    ~QeEventGraphList(); // frees the array only: instances belong to their assets

    // A built instance entered in the list; null (thread error set) on failure.
    QeEventGraphInstance* createInstance(const QeEventGraphTemplateView* view);
    // Tears the instance down and frees it: the teardown's code, else 2 when it was not listed.
    QEerrno destroyInstance(QeEventGraphInstance* instance);
    QEerrno processAll();
    QEerrno rebuildAll();

    uint32_t size() const { return instances.size(); }
    QeEventGraphInstance* at(uint32_t i) const { return i < instances.size() ? instances[i] : nullptr; }
    QeIAllocPool& getPool() const { return *pool; }

private:
    QeIAllocPool* pool;
    void* context;
    QeArray<QeEventGraphInstance*> instances;
};

} // namespace qevo
