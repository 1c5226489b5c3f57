// Graph instances: building from a document, signal queues and processing, and the graph list.
#include "engine/systems/event_system/QeEventGraph.h"

#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeValueType.h"
#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/event_system/QeEventDocument.h"

#include <cstring>

namespace qevo {

static uint32_t s_signalCount = 0;
static uint32_t s_maxIterations = QE_EVENT_DEFAULT_MAX_ITERATIONS;

uint32_t qeEventSignalCount()
{
    return s_signalCount;
}
void qeResetEventSignalCount()
{
    s_signalCount = 0;
}
uint32_t qeEventMaxIterations()
{
    return s_maxIterations;
}
void qeSetEventMaxIterations(uint32_t passes)
{
    s_maxIterations = passes;
}

// Counts from outside data that size allocations; anything larger is a malformed document.
static const uint32_t kMaxCount = 1u << 20;
// A graph whose outputs fan out into each other grows its queue geometrically from pass to pass:
// the queues are bounded (a post beyond is lost, 12), and so is the work of one run, after which
// the rest waits for the next run as it does at the pass limit.
static const uint32_t kMaxQueued = 1u << 16;
static const uint32_t kMaxWalksPerRun = 1u << 20;
// Runs started from handlers nest; deeper ones leave their signals queued for the outer runs.
static const uint32_t kMaxNesting = 16;

static uint32_t connectionWord(const QeEventGraphTemplateView& view, uint32_t index)
{
    uint32_t w;
    memcpy(&w, view.connections + 4ull * index, 4);
    return w;
}

QeEventGraphInstance::QeEventGraphInstance(QeIAllocPool& pool_, const QeEventGraphTemplateView* view_)
    : pool(&pool_), view(view_), handlers(nullptr),
      inputCount(0), queues{QeArray<int32_t>(pool_), QeArray<int32_t>(pool_)}, currentIndex(0), processing(false),
      nesting(0), runWalks(0), nodes(nullptr), factories(nullptr), nodeCount(0), data(nullptr), dataSize(0)
{
}

QeEventGraphInstance::~QeEventGraphInstance()
{
    destroyNodes();
}

void QeEventGraphInstance::setHandler(uint32_t slot, const QeEventHandler& handler)
{
    if (slot < inputCount)
        handlers[slot] = handler;
}

void QeEventGraphInstance::resetSignalState()
{
    if (handlers != nullptr)
        pool->deallocate(handlers);
    handlers = nullptr;
    inputCount = 0;
    queues[0].setCapacity(0, kMaxQueued);
    queues[1].setCapacity(0, kMaxQueued);
    currentIndex = 0;
    processing = false;
}

QEerrno QeEventGraphInstance::readVariables(const QeValueSetBlock& root)
{
    const QeValuePackage& package = *view->package;
    QeValueListBlock ids, values, types;
    QEerrno recorded = QE_OK;
    QEerrno err = qeEventFindList(package, root, "varids", &ids);
    if (err != QE_OK)
        recorded = err;
    err = qeEventFindList(package, root, "varvalues", &values);
    if (err != QE_OK)
        recorded = err;
    err = qeEventFindList(package, root, "vartypes", &types);
    if (err != QE_OK)
        recorded = err;
    if (recorded != QE_OK)
        return recorded;
    if (values.count != ids.count || types.count != ids.count) {
        qeTrace("Event graph: variable lists of different lengths\n");
        return qeSetErrno(QE_EFAULT);
    }
    for (uint32_t j = 0; j < ids.count; ++j) {
        int32_t offset = 0;
        err = qeEventReadInt(package, qeValueListElement(ids, j), &offset);
        if (err != QE_OK) {
            recorded = err;
            continue;
        }
        const QeValueType* type = nullptr;
        const uint8_t* bytes = nullptr;
        if (qeEventValueBytes(package, qeValueListElement(values, j), &type, &bytes) != QE_OK ||
            qeValuePackageCheckId(package, qeValueListElement(types, j)) != QE_OK) {
            recorded = QE_EFAULT;
            continue;
        }
        // A text variable would leave a pointer to a temporary in the block: no storable type.
        if (type == nullptr || type->isText()) {
            recorded = qeSetErrno(QE_EDOOFUS);
            continue;
        }
        if (offset < 0 || uint64_t(uint32_t(offset)) + type->size() > dataSize) {
            qeTrace("Event graph: variable %u outside the data block\n", j);
            recorded = qeSetErrno(QE_EFAULT);
            continue;
        }
        memcpy(data + offset, bytes, type->size());
    }
    return recorded;
}

QEerrno QeEventGraphInstance::buildNodes(const QeValueSetBlock& root, QEerrno recorded)
{
    const QeValuePackage& package = *view->package;
    QeValueListBlock factoryList;
    QEerrno err = qeEventFindList(package, root, "factories", &factoryList);
    if (err != QE_OK)
        return err;
    uint32_t k = 0;
    for (uint32_t f = 0; f < factoryList.count; ++f) {
        QeValueSetBlock factoryRecord;
        err = qeEventListSet(package, factoryList, f, &factoryRecord);
        if (err != QE_OK)
            return err;
        uint32_t nameWord = 0;
        const char* name = nullptr;
        err = qeEventFindValue(package, factoryRecord, "name", &nameWord);
        if (err == QE_OK)
            err = qeEventReadText(package, nameWord, &name);
        if (err != QE_OK)
            return qeSetErrno(err);
        QeValueName key = {};
        qeStringCopy(reinterpret_cast<char*>(key.words), name, sizeof(key.words));
        QeEventNodeFactory* factory = view->registry != nullptr ? view->registry->find(key) : nullptr;
        if (factory == nullptr) {
            qeTrace("Event graph: no node type \"%s\"\n", key.text());
            return qeSetErrno(QE_ENOENT);
        }
        QeValueListBlock nodeList;
        err = qeEventFindList(package, factoryRecord, "nodes", &nodeList);
        if (err != QE_OK)
            return err;
        for (uint32_t n = 0; n < nodeList.count; ++n, ++k) {
            if (k >= nodeCount) {
                qeTrace("Event graph: more node records than \"nodecount\"\n");
                return qeSetErrno(QE_EFAULT);
            }
            QeEventNodeDesc desc = {};
            err = qeEventListSet(package, nodeList, n, &desc.record);
            if (err != QE_OK)
                return err;
            QeEventNode* node = factory->create(*this);
            nodes[k] = node;
            factories[k] = factory;
            if (node == nullptr) {
                recorded = QE_ENOMEM;
                continue;
            }
            desc.package = &package;
            desc.instance = this;
            desc.data = data;
            desc.dataSize = dataSize;
            err = node->bind(desc);
            if (err != QE_OK)
                recorded = err;
            if (recorded != QE_OK)
                return qeSetErrno(recorded);
            // A node its type refuses to register (a world-object node without an id) stops the
            // build as a bind failure would.
            err = factory->onNodeBound(node);
            if (err != QE_OK)
                return qeSetErrno(err);
        }
    }
    return recorded;
}

QEerrno QeEventGraphInstance::buildFromTemplate()
{
    if (view == nullptr || view->package == nullptr)
        return qeSetErrno(QE_EFAULT);
    const QeValuePackage& package = *view->package;
    QeValueSetBlock root;
    QEerrno recorded = qeValuePackageSet(package, package.rootOffset, &root);
    if (recorded != QE_OK)
        return recorded;

    int32_t count = 0;
    QEerrno err = qeEventFindInt(package, root, "inputcount", &count);
    if (err != QE_OK)
        recorded = err;
    else if (count < 0 || uint32_t(count) > kMaxCount)
        recorded = qeSetErrno(QE_EFAULT);
    else if (count > 0) {
        handlers = static_cast<QeEventHandler*>(
            pool->allocate(uint32_t(count) * sizeof(QeEventHandler), alignof(QeEventHandler)));
        if (handlers == nullptr)
            recorded = qeSetErrno(QE_ENOMEM);
        else {
            memset(static_cast<void*>(handlers), 0, uint32_t(count) * sizeof(QeEventHandler));
            inputCount = uint32_t(count);
        }
    }
    queues[0].setCapacity(0, kMaxQueued);
    queues[1].setCapacity(0, kMaxQueued);
    currentIndex = 0;

    int32_t size = 0;
    err = qeEventFindInt(package, root, "datasize", &size);
    if (err != QE_OK)
        recorded = err;
    else if (size < 0 || uint32_t(size) > QE_PACKAGE_MAX_SIZE)
        recorded = qeSetErrno(QE_EFAULT);
    else if (size > 0) {
        data = static_cast<uint8_t*>(pool->allocate(uint32_t(size), 16));
        if (data == nullptr)
            recorded = qeSetErrno(QE_ENOMEM);
        else {
            dataSize = uint32_t(size);
            memset(data, 0, dataSize);
        }
    }
    if (data != nullptr || size == 0) {
        err = readVariables(root);
        if (err != QE_OK)
            recorded = err;
    }

    int32_t nodeTotal = 0;
    err = qeEventFindInt(package, root, "nodecount", &nodeTotal);
    if (err != QE_OK)
        return err;
    if (nodeTotal < 0 || uint32_t(nodeTotal) > kMaxCount)
        return qeSetErrno(QE_EFAULT);
    if (nodeTotal > 0) {
        nodes = static_cast<QeEventNode**>(
            pool->allocate(uint32_t(nodeTotal) * sizeof(QeEventNode*), alignof(QeEventNode*)));
        factories = static_cast<QeEventNodeFactory**>(
            pool->allocate(uint32_t(nodeTotal) * sizeof(QeEventNodeFactory*), alignof(QeEventNodeFactory*)));
        if (nodes == nullptr || factories == nullptr)
            return qeSetErrno(QE_ENOMEM);
        memset(static_cast<void*>(nodes), 0, uint32_t(nodeTotal) * sizeof(QeEventNode*));
        memset(static_cast<void*>(factories), 0, uint32_t(nodeTotal) * sizeof(QeEventNodeFactory*));
        nodeCount = uint32_t(nodeTotal);
    }
    // A failure before the nodes stops the build at the first node; with no nodes at all it is
    // the build's result.
    err = buildNodes(root, recorded);
    if (err != QE_OK)
        return qeSetErrno(err);
    for (uint32_t k = 0; k < nodeCount; ++k)
        if (nodes[k] != nullptr)
            nodes[k]->start(*this);
    return QE_OK;
}

QEerrno QeEventGraphInstance::destroyNodes()
{
    QEerrno recorded = QE_OK;
    for (uint32_t k = 0; k < nodeCount; ++k) {
        QeEventNode* node = nodes[k];
        QeEventNodeFactory* factory = factories[k];
        if (node == nullptr || factory == nullptr)
            continue;
        QEerrno err = factory->onNodeReleasing(node);
        if (err != QE_OK)
            recorded = err;
        err = node->unbind();
        if (err != QE_OK)
            recorded = err;
        err = factory->destroy(node);
        if (err != QE_OK)
            recorded = err;
        nodes[k] = nullptr;
    }
    if (nodes != nullptr)
        pool->deallocate(nodes);
    if (factories != nullptr)
        pool->deallocate(factories);
    nodes = nullptr;
    factories = nullptr;
    nodeCount = 0;
    if (data != nullptr)
        pool->deallocate(data);
    data = nullptr;
    dataSize = 0;
    resetSignalState();
    return recorded;
}

// Walks the connections of the pass's entries from `first` on; the index of the first entry not
// walked (the pass's size when all were). Indexes, not pointers: a handler may post, or process
// this instance again, and so grow either queue.
uint32_t QeEventGraphInstance::walkPass(QeArray<int32_t>& pass, uint32_t* walks)
{
    const uint32_t words = view != nullptr ? view->connectionWords : 0;
    uint32_t signals = 0; // added to the process-wide count once, not per signal
    uint32_t i = 0;
    for (; i < pass.size(); ++i) {
        if (*walks >= kMaxWalksPerRun)
            break;
        uint32_t k = uint32_t(pass[i]);
        // Ids come from outside data: an output whose entry leaves the table walks nothing.
        if (k >= words)
            continue;
        uint32_t n = connectionWord(*view, k);
        if (n > words - k - 1)
            continue;
        for (uint32_t c = 0; c < n; ++c) {
            uint32_t slot = connectionWord(*view, k + 1 + c);
            if (slot < inputCount) {
                QeEventHandler handler = handlers[slot];
                if (handler.callback != nullptr)
                    handler.callback(handler.userData, *this, slot);
            }
            ++signals;
            ++*walks;
        }
    }
    s_signalCount += signals;
    return i;
}

// The rest of a pass from `first` on is older than what its handlers posted to `posted`: the
// rest goes first, and the whole ends up in `posted`.
static void keepUnwalked(QeArray<int32_t>& pass, uint32_t first, QeArray<int32_t>& posted)
{
    const uint32_t rest = pass.size() - first;
    for (uint32_t j = 0; j < rest; ++j)
        pass[j] = pass[first + j];
    pass.resize(rest);
    for (uint32_t j = 0; j < posted.size(); ++j)
        if (pass.pushBack(posted[j]) != QE_OK)
            break;
    posted.clear();
    posted.swap(pass);
}

QEerrno QeEventGraphInstance::processSignals()
{
    if (nesting >= kMaxNesting)
        return QE_OK;
    if (nesting == 0)
        runWalks = 0; // nested runs share the budget of the outermost
    ++nesting;
    const bool outer = processing;
    processing = true;
    const uint32_t limit = s_maxIterations;
    uint32_t& walks = runWalks;
    if (!outer) {
        for (uint32_t passes = 0; !queues[currentIndex].isEmpty() && passes < limit; ++passes) {
            const uint32_t passIndex = currentIndex;
            currentIndex ^= 1u;
            uint32_t stopped = walkPass(queues[passIndex], &walks);
            if (stopped < queues[passIndex].size()) {
                keepUnwalked(queues[passIndex], stopped, queues[currentIndex]);
                break;
            }
            queues[passIndex].clear();
        }
    } else {
        // Called from a handler: the outer run is walking the other queue, which must not be
        // walked again here (its entries would be delivered twice, without end when a handler
        // fires on every delivery). One pass over what is queued now, taken aside; what its
        // handlers post waits for the outer run's next pass, so handlers that fire each other
        // at once cannot multiply nested runs.
        QeArray<int32_t> pass(*pool);
        pass.setCapacity(0, kMaxQueued); // swapping exchanges maxima too
        for (uint32_t passes = 0; !queues[currentIndex].isEmpty() && passes < limit && passes < 1; ++passes) {
            pass.swap(queues[currentIndex]);
            QeArray<int32_t>& current = queues[currentIndex];
            uint32_t stopped = walkPass(pass, &walks);
            if (stopped < pass.size()) {
                keepUnwalked(pass, stopped, current);
                break;
            }
            pass.clear();
            // Keep the queue's storage where posting goes next, so passes do not allocate.
            if (current.isEmpty() && current.getCapacity() < pass.getCapacity())
                current.swap(pass);
        }
        pass.setCapacity(0, kMaxQueued);
    }
    processing = outer;
    --nesting;
    return QE_OK;
}

QeEventGraphList::~QeEventGraphList() {}

QeEventGraphInstance* QeEventGraphList::createInstance(const QeEventGraphTemplateView* view)
{
    void* memory = pool->allocate(sizeof(QeEventGraphInstance), alignof(QeEventGraphInstance));
    if (memory == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QeEventGraphInstance* instance = new (memory) QeEventGraphInstance(*pool, view);
    QEerrno err = instance->buildFromTemplate();
    if (err == QE_OK)
        err = instances.pushBack(instance);
    if (err != QE_OK) {
        instance->~QeEventGraphInstance();
        pool->deallocate(memory);
        qeSetErrno(err);
        return nullptr;
    }
    return instance;
}

QEerrno QeEventGraphList::destroyInstance(QeEventGraphInstance* instance)
{
    if (instance == nullptr)
        return qeSetErrno(QE_EFAULT);
    QEerrno removed = instances.removeValue(instance);
    QEerrno err = instance->destroyNodes();
    instance->~QeEventGraphInstance();
    pool->deallocate(instance);
    return err != QE_OK ? err : removed;
}

QEerrno QeEventGraphList::processAll()
{
    QEerrno last = QE_OK;
    for (uint32_t i = 0; i < instances.size(); ++i) {
        QEerrno err = instances[i]->processSignals();
        if (err != QE_OK)
            last = err;
    }
    return last;
}

QEerrno QeEventGraphList::rebuildAll()
{
    QEerrno last = QE_OK;
    for (uint32_t i = 0; i < instances.size(); ++i) {
        QEerrno down = instances[i]->destroyNodes();
        QEerrno up = instances[i]->buildFromTemplate();
        if (up != QE_OK)
            last = up;
        else if (down != QE_OK)
            last = down;
    }
    return last;
}

} // namespace qevo
