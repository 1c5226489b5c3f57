// The engine's node types: world start, world objects, debugging, delays, comparisons, copies,
// logic, arithmetic, selection, conversions, random values and gates.
#include "engine/systems/event_system/QeEventLogicNodes.h"

#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventGraph.h"
#include "base/core/QeTrace.h"
#include "base/core/maths/QeRandom.h"
#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qevo {

namespace {

// Pin ids, computed once.
const uint32_t kIn = qeEventNameId("In");
// The text itself is the key: nodes look their pins up by the id of these strings, so changing
// one, blanks included, detaches the node from graphs that use the old pin name.
const uint32_t kOut = qeEventNameId("Out");
const uint32_t kA = qeEventNameId("A");
const uint32_t kB = qeEventNameId("B");
const uint32_t kResult = qeEventNameId("Result");
const uint32_t kRemainder = qeEventNameId("Remainder");
const uint32_t kValue = qeEventNameId("Value");
const uint32_t kSource = qeEventNameId("Source");
const uint32_t kDestination = qeEventNameId("Destination");
const uint32_t kStarted = qeEventNameId("Started");
const uint32_t kDisplayName = qeEventNameId("Display Name");
const uint32_t kObject = qeEventNameId("Object");
const uint32_t kDelay = qeEventNameId("Delay");
const uint32_t kEqual = qeEventNameId("A==B");
const uint32_t kNotEqual = qeEventNameId("A!=B");
const uint32_t kGreater = qeEventNameId("A>B");
const uint32_t kLess = qeEventNameId("A<B");
const uint32_t kGreaterEqual = qeEventNameId("A>=B");
const uint32_t kLessEqual = qeEventNameId("A<=B");
const uint32_t kTrue = qeEventNameId("True");
const uint32_t kFalse = qeEventNameId("False");
const uint32_t kOr = qeEventNameId("A OR B");
const uint32_t kAnd = qeEventNameId("A AND B");
const uint32_t kXor = qeEventNameId("A XOR B");
const uint32_t kNand = qeEventNameId("A NAND B");
const uint32_t kSelection = qeEventNameId("Selection");
const uint32_t kInput = qeEventNameId("Input");
const uint32_t kOutput = qeEventNameId("Output");
const uint32_t kOutputRound = qeEventNameId("OutputRound");
const uint32_t kOutputFloor = qeEventNameId("OutputFloor");
const uint32_t kOutputCeil = qeEventNameId("OutputCeil");
const uint32_t kGenerate = qeEventNameId("Generate");
const uint32_t kMin = qeEventNameId("Min");
const uint32_t kMax = qeEventNameId("Max");
const uint32_t kOpen = qeEventNameId("Open");
const uint32_t kClose = qeEventNameId("Close");
const uint32_t kOpenAndIn = qeEventNameId("Open and in");
const uint32_t kInAndClose = qeEventNameId("In and close");
const uint32_t kForceIn = qeEventNameId("Force in");
const uint32_t kIsOpen = qeEventNameId("IsOpen");
const uint32_t kReset = qeEventNameId("Reset");
const uint32_t kMaxCount = qeEventNameId("MaxCount");
const uint32_t kCount = qeEventNameId("Count");

// Data items may sit at any offset: read and write them as bytes.
float getFloat(const uint8_t* at)
{
    float v;
    memcpy(&v, at, 4);
    return v;
}
void setInt(uint8_t* at, int32_t v)
{
    memcpy(at, &v, 4);
}
void setFloat(uint8_t* at, float v)
{
    memcpy(at, &v, 4);
}

// Looks up a data item by name and expected size. Nodes keep the returned address from bind on and
// test it for null on each input, so the graph's data must not move while they are bound.
uint8_t* item(const QeEventNodeDesc& desc, uint32_t nameId, uint32_t size)
{
    return static_cast<uint8_t*>(desc.dataAddress(nameId, size));
}

// A function-local static is constructed on first use, so the generator already exists when
// s_randomSeeding reaches it during static initialisation.
QeRandom& intRandom()
{
    static QeRandom random;
    return random;
}
// Kept apart from the integer generator, so drawing integers does not shift the sequence of
// floats.
QeRandom& floatRandom()
{
    static QeRandom random;
    return random;
}
// Gives both generators a fixed seed at program start, so runs draw the same sequences until
// qeSeedEventRandomNodes is called with another seed.
struct RandomSeeding {
    RandomSeeding() { qeSeedEventRandomNodes(305419896u); }
} s_randomSeeding;

} // namespace

// Restarts both sequences. The generators are shared by the random nodes of all graphs, so this
// affects each of those nodes, not just one instance.
void qeSeedEventRandomNodes(uint32_t seed)
{
    intRandom().seed(seed);
    floatRandom().seed(seed);
}

// Nodes that post outputs into their instance.
class QeSignalNode : public QeEventNode {
protected:
    // Sends an output id to the instance. The id is passed on unchecked, including the -1 that
    // stands in the output members before bind.
    void post(int32_t id) const
    {
        // The instance is null until bind has run, and posting before that does nothing.
        if (instance != nullptr)
            instance->postSignal(id);
    }
    // Binds one input to a handler that gets the node back as an untyped pointer. T must be the
    // node's own class, the same one that was given to qeNodeInput.
    template <class T>
    void bindIn(const QeEventNodeDesc& desc, uint32_t nameId, void (*handler)(void*, QeEventGraphInstance&, uint32_t))
    {
        // The cast to T comes before the conversion to void*, because qeNodeInput casts straight
        // from void* to T*. Storing the base pointer instead would only work if both had the same
        // address.
        desc.bindInput(nameId, QeEventHandler{handler, static_cast<T*>(this)});
    }
    // Set by each derived class in its bind; not owned.
    QeEventGraphInstance* instance = nullptr;
};

// The handler that calls a node's member for the input slot that fired.
template <class T, void (T::*Method)(uint32_t)>
void qeNodeInput(void* self, QeEventGraphInstance&, uint32_t slot)
{
    (static_cast<T*>(self)->*Method)(slot);
}

// ---- world start

class QeWorldStartNode : public QeSignalNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    // Only looks up the output. This node binds no inputs, since it is triggered through start
    // instead of a signal.
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        started = desc.findOutput(kStarted);
        return QE_OK;
    }
    // Relies on bind having run first: without an instance, post drops the signal.
    void start(QeEventGraphInstance&) override { post(started); }
    int32_t started = -1;
};

// ---- world object

QEerrno QeWorldObjectNode::bind(const QeEventNodeDesc& d)
{
    // The description is kept because onInput has to translate slots into names later, so what it
    // refers to must stay valid while the node is bound.
    desc = d;
    // A failed read does not stop the binding. The inputs are still connected, and the error is
    // returned at the end.
    QEerrno err = desc.readIdValue("worldobjectid", objectId);
    const uint32_t inputs = desc.inputCount();
    // Input names are chosen by the graph, so all of them share one handler, which uses the slot
    // to tell them apart.
    for (uint32_t i = 0; i < inputs; ++i) {
        const char* name = nullptr;
        int32_t slot = -1;
        if (desc.getInput(i, &name, &slot))
            desc.bindInputAt(slot, QeEventHandler{&QeWorldObjectNode::onInput, this});
    }
    return err;
}

// Turns the fired slot back into an input name, hashes that name into an event id and calls the
// handler that the object's component holds for it. For an input named "Open", the component is
// asked for the handler of qeEventNameId("Open").
void QeWorldObjectNode::onInput(void* self, QeEventGraphInstance&, uint32_t slot)
{
    QeWorldObjectNode* node = static_cast<QeWorldObjectNode*>(self);
    // No component is attached to the node, so there is nobody to receive the event and it is
    // dropped without an error.
    if (node->component == nullptr)
        return;
    const uint32_t inputs = node->desc.inputCount();
    for (uint32_t i = 0; i < inputs; ++i) {
        const char* name = nullptr;
        int32_t id = -1;
        // Inputs that cannot be read are skipped. The first one whose slot matches ends the
        // search, so a second name on the same slot would not be looked at.
        if (!node->desc.getInput(i, &name, &id) || id != int32_t(slot))
            continue;
        uint32_t eventId = qeEventNameId(name);
        QeObjectEventHandler* handler = node->component->findEventHandler(eventId);
        if (handler == nullptr) {
            // The object exists but does not handle this event. The handler has no return value,
            // so the failure is left in the thread error.
            qeSetErrno(QE_ENOENT);
            return;
        }
        // The node goes along with the event id so that the callback can tell which node raised
        // the event.
        handler->callback(handler->context, eventId, *node);
        return;
    }
}

// ---- factories of nodes with an owner

// Nodes of one type made with their factory's pool.
template <class T>
class QePooledNodeFactory : public QeEventNodeFactory {
public:
    explicit QePooledNodeFactory(const char* name) : QeEventNodeFactory(name) {}
    // Dereferences the factory's pool, so the pool must be set before the first node is created.
    // The pool is also handed to the node, which is why types that allocate use this factory.
    QeEventNode* create(QeEventGraphInstance&) override { return makeNode<T>(*pool); }
};

// These overloads give the two owner types one pair of names, so that QeListedNodeFactory can be
// written once. A further kind of list needs its own pair.
static QEerrno joinList(QeWorldObjectNodeRegistry& registry, QeWorldObjectNode* node)
{
    return registry.addNode(node);
}
static QEerrno leaveList(QeWorldObjectNodeRegistry& registry, QeWorldObjectNode* node)
{
    return registry.removeNode(node);
}
// Delay nodes are kept as plain pointers in the list, and leaving searches for the node by value.
static QEerrno joinList(QeDelayNodeList& list, QeDelayNode* node)
{
    return list.pushBack(node);
}
static QEerrno leaveList(QeDelayNodeList& list, QeDelayNode* node)
{
    return list.removeValue(node);
}

// Each node joins its owner's list (the factory's context; none: nodes only) once bound and
// leaves it before release. Maker makes the nodes; joinList and leaveList are the list's calls.
template <class Maker, class Node, class List>
class QeListedNodeFactory : public Maker {
public:
    explicit QeListedNodeFactory(const char* name) : Maker(name) {}
    // Joining waits until the node is bound, so the owner does not meet a node whose pins are
    // still unresolved.
    QEerrno onNodeBound(QeEventNode* node) override { return updateList(node, true); }
    // Leaving happens before the node is released; otherwise the owner's list would keep a
    // dangling pointer.
    QEerrno onNodeReleasing(QeEventNode* node) override { return updateList(node, false); }

private:
    // Shared by both callbacks, so the type check and the treatment of a missing list are the same
    // for joining and leaving.
    QEerrno updateList(QeEventNode* node, bool joining)
    {
        // Guards the static_cast below. The match is exact: a node whose type record differs from
        // Node's is refused, even if its class derives from Node.
        if (node->getTypeInfo() != &Node::typeInfo)
            return qeSetErrno(QE_EINVAL);
        // The context is untyped, so whoever sets it must supply exactly a List. It is written
        // with this-> because the member belongs to a base class that depends on a template
        // parameter.
        List* list = static_cast<List*>(this->context);
        if (list == nullptr)
            return QE_OK;
        Node* listed = static_cast<Node*>(node);
        return joining ? joinList(*list, listed) : leaveList(*list, listed);
    }
};

// Uses the plain factory as its maker, since a world object node needs no pool of its own.
typedef QeListedNodeFactory<QeEventNodeFactoryOf<QeWorldObjectNode>, QeWorldObjectNode, QeWorldObjectNodeRegistry>
    QeWorldObjectNodeFactory;

// ---- debugging

class QeDebugWorldObjectNode : public QeEventNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        // The item is the 16-byte id of a world object, kept by address, so the node sees the id
        // that is in the graph's data when the input fires.
        object = item(desc, kObject, 16);
        desc.bindInput(kDisplayName, QeEventHandler{&displayName, this});
        return QE_OK;
    }
    // Looks the object up anew each time, so an object that is gone by then simply prints nothing.
    static void displayName(void* self, QeEventGraphInstance&, uint32_t)
    {
        QeDebugWorldObjectNode* node = static_cast<QeDebugWorldObjectNode*>(self);
        if (node->object == nullptr || node->worldObjects == nullptr)
            return;
        QeWorldObjectRecord* record = node->worldObjects->findObjectById(node->object);
        if (record != nullptr)
            qeTrace("%s\n", record->getName());
    }
    // Handed over by the factory when the node is created; without it the node stays silent. Not
    // owned.
    QeWorldObjectModule* worldObjects = nullptr;
    uint8_t* object = nullptr;
};

// Needs its own create because the node takes the world object module from the factory's context.
class QeDebugWorldObjectNodeFactory : public QeEventNodeFactory {
public:
    QeDebugWorldObjectNodeFactory() : QeEventNodeFactory("DebugObject") {}
    QeEventNode* create(QeEventGraphInstance&) override
    {
        // The context is copied into the node here, so changing it later affects only nodes
        // created afterwards.
        QeDebugWorldObjectNode* node = makeNode<QeDebugWorldObjectNode>();
        if (node != nullptr)
            node->worldObjects = static_cast<QeWorldObjectModule*>(context);
        return node;
    }
};

// "In" passes straight to "Out"; the data item is only kept.
template <int Kind>
class QeDebugPassNode : public QeSignalNode {
public:
    // Kind makes each debug node a class of its own, which lets every typedef below have a
    // separate type record although the code is shared.
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        out = desc.findOutput(kOut);
        // Kind 2 reads a text value, the other kinds a 4-byte item. The result is not checked,
        // because passing the signal on does not depend on it.
        if (Kind == 2)
            desc.readTextValue("DebugString", &text);
        else
            value = item(desc, kValue, 4);
        bindIn<QeDebugPassNode>(desc, kIn, &qeNodeInput<QeDebugPassNode, &QeDebugPassNode::in>);
        return QE_OK;
    }
    // Fires even when the data item or text is missing, so a debug node does not interrupt the
    // chain it sits in.
    void in(uint32_t) { post(out); }
    int32_t out = -1;
    uint8_t* value = nullptr;
    const char* text = nullptr;
};
typedef QeDebugPassNode<0> QeDebugIntNode;
typedef QeDebugPassNode<1> QeDebugFloatNode;
typedef QeDebugPassNode<2> QeDebugStringNode;

// ---- delay

QEerrno QeDelayNode::bind(const QeEventNodeDesc& desc)
{
    instance = desc.instance;
    out = desc.findOutput(kOut);
    // Only the address is taken here; the length of the delay is read each time "In" fires.
    delay = item(desc, kDelay, 4);
    desc.bindInput(kIn, QeEventHandler{&QeDelayNode::onIn, this});
    return QE_OK;
}

// Starts one more countdown without touching those already running, so three signals in a row give
// three outputs. A later change of the Delay item does not affect countdowns already started.
void QeDelayNode::onIn(void* self, QeEventGraphInstance&, uint32_t)
{
    QeDelayNode* node = static_cast<QeDelayNode*>(self);
    if (node->delay != nullptr)
        node->pending.pushBack(getFloat(node->delay));
}

// Takes the elapsed time in the same unit as the Delay item, and posts "Out" once for each
// countdown that runs out in this step.
void QeDelayNode::tick(float t)
{
    // The index advances only when an entry stays, because erasing shrinks the array under the
    // loop.
    for (uint32_t i = 0; i < pending.size();) {
        pending[i] -= t;
        // With pending 0.5 and 1.0 and a step of 0.5, the first reaches 0 and fires while the
        // second keeps 0.5. A delay of zero or less fires on the next tick.
        if (pending[i] <= 0.0f) {
            if (instance != nullptr)
                instance->postSignal(out);
            pending.eraseAt(i);
        } else {
            ++i;
        }
    }
}

// Pool and list combined: the inner factory supplies the pool for the node, the outer one enters
// the node into the list that ticks it.
typedef QeListedNodeFactory<QePooledNodeFactory<QeDelayNode>, QeDelayNode, QeDelayNodeList> QeDelayNodeFactory;

// ---- comparisons

class QeCompareIntNode : public QeSignalNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        // The position in this array is the index that in() uses for outs, so the two must be
        // changed together.
        const uint32_t names[6] = {kEqual, kNotEqual, kGreater, kLess, kGreaterEqual, kLessEqual};
        for (int i = 0; i < 6; ++i)
            outs[i] = desc.findOutput(names[i]);
        a = item(desc, kA, 4);
        b = item(desc, kB, 4);
        bindIn<QeCompareIntNode>(desc, kIn, &qeNodeInput<QeCompareIntNode, &QeCompareIntNode::in>);
        return QE_OK;
    }
    // Posts all relations that hold, not just one. For A=3 and B=5 these are A!=B, A<B and A<=B;
    // for A=5 and B=5 they are A==B, A>=B and A<=B.
    void in(uint32_t)
    {
        if (a == nullptr || b == nullptr)
            return;
        int32_t x = qeEventDataInt(a), y = qeEventDataInt(b);
        // Equal and not equal exclude each other, so exactly one of the two is posted, ahead of
        // the ordering outputs.
        post(x == y ? outs[0] : outs[1]);
        if (x > y)
            post(outs[2]);
        // A>=B is the exact opposite of A<B for integers, so one test serves both outputs.
        post(x < y ? outs[3] : outs[4]);
        if (x <= y)
            post(outs[5]);
    }
    int32_t outs[6] = {-1, -1, -1, -1, -1, -1};
    uint8_t* a = nullptr;
    uint8_t* b = nullptr;
};

class QeCompareFloatNode : public QeSignalNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        // As with the integers, the order fixes the indices used in in(). There are no outputs for
        // greater-or-equal and less-or-equal here.
        const uint32_t names[4] = {kEqual, kNotEqual, kGreater, kLess};
        for (int i = 0; i < 4; ++i)
            outs[i] = desc.findOutput(names[i]);
        a = item(desc, kA, 4);
        b = item(desc, kB, 4);
        bindIn<QeCompareFloatNode>(desc, kIn, &qeNodeInput<QeCompareFloatNode, &QeCompareFloatNode::in>);
        return QE_OK;
    }
    // Equality has a tolerance, but the ordering tests are exact, so both can hold: A=1.0 and
    // B=1.0005 posts A==B and also A<B.
    void in(uint32_t)
    {
        if (a == nullptr || b == nullptr)
            return;
        float x = getFloat(a), y = getFloat(b);
        // A NaN operand makes this comparison false, as well as both ordering tests, so only A!=B
        // is posted.
        post(std::fabs(x - y) < tolerance ? outs[0] : outs[1]);
        if (x > y)
            post(outs[2]);
        if (x < y)
            post(outs[3]);
    }
    int32_t outs[4] = {-1, -1, -1, -1};
    uint8_t* a = nullptr;
    uint8_t* b = nullptr;
    // Absolute, not scaled to the operands: large floats, whose neighbours lie further apart than
    // this, count as equal only when they are identical.
    float tolerance = 0.001f;
};

// ---- copies: Destination = Source, Bytes wide

template <uint32_t Bytes, int Kind>
class QeSetNode : public QeSignalNode {
public:
    // Kind has no influence on the copy. It separates the integer and float variants, which are
    // equally wide, so that each can have its own type record.
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        out = desc.findOutput(kOut);
        // Both items are requested with the same width, so the copy stays within either one.
        source = item(desc, kSource, Bytes);
        destination = item(desc, kDestination, Bytes);
        bindIn<QeSetNode>(desc, kIn, &qeNodeInput<QeSetNode, &QeSetNode::in>);
        return QE_OK;
    }
    void in(uint32_t)
    {
        // With one end missing nothing is copied and "Out" stays silent, so later nodes do not run
        // on a value that was not set.
        if (source == nullptr || destination == nullptr)
            return;
        // memmove, because both pins may refer to the same or overlapping data.
        memmove(destination, source, Bytes);
        post(out);
    }
    int32_t out = -1;
    uint8_t* source = nullptr;
    uint8_t* destination = nullptr;
};
// The second argument only has to be unique among variants of the same width; here it differs
// throughout.
typedef QeSetNode<4, 0> QeSetIntNode;
typedef QeSetNode<4, 1> QeSetFloatNode;
typedef QeSetNode<1, 2> QeSetBoolNode;
typedef QeSetNode<16, 3> QeSetWorldObjectIdNode;

// ---- logic

class QeIfNode : public QeSignalNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        onTrue = desc.findOutput(kTrue);
        onFalse = desc.findOutput(kFalse);
        value = item(desc, kValue, 1);
        bindIn<QeIfNode>(desc, kIn, &qeNodeInput<QeIfNode, &QeIfNode::in>);
        return QE_OK;
    }
    // Exactly one of the two outputs is posted. Any non-zero byte counts as true, and a missing
    // value posts neither.
    void in(uint32_t)
    {
        if (value != nullptr)
            post(*value != 0 ? onTrue : onFalse);
    }
    int32_t onTrue = -1, onFalse = -1;
    uint8_t* value = nullptr;
};

class QeNotNode : public QeSignalNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        out = desc.findOutput(kOut);
        value = item(desc, kValue, 1);
        result = item(desc, kResult, 1);
        bindIn<QeNotNode>(desc, kIn, &qeNodeInput<QeNotNode, &QeNotNode::in>);
        return QE_OK;
    }
    // Writes 0 or 1 whatever non-zero byte came in, so a 5 becomes 0 and a 0 becomes 1. Value and
    // Result may be the same item, which then toggles, because the input is read before the result
    // is stored.
    void in(uint32_t)
    {
        if (value == nullptr || result == nullptr)
            return;
        *result = *value == 0 ? 1 : 0;
        // Posted after the store, so nodes behind "Out" find the new value.
        post(out);
    }
    int32_t out = -1;
    uint8_t* value = nullptr;
    uint8_t* result = nullptr;
};

class QeBooleanLogicNode : public QeSignalNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        orOut = desc.findOutput(kOr);
        andOut = desc.findOutput(kAnd);
        xorOut = desc.findOutput(kXor);
        nandOut = desc.findOutput(kNand);
        a = item(desc, kA, 1);
        b = item(desc, kB, 1);
        bindIn<QeBooleanLogicNode>(desc, kIn, &qeNodeInput<QeBooleanLogicNode, &QeBooleanLogicNode::in>);
        return QE_OK;
    }
    // Posts all outputs that apply: A=1 and B=0 gives OR, NAND and XOR, both 1 gives OR and AND,
    // and both 0 gives only NAND.
    void in(uint32_t)
    {
        if (a == nullptr || b == nullptr)
            return;
        bool x = *a != 0, y = *b != 0;
        if (x || y)
            post(orOut);
        // NAND is the opposite of AND, so one of these two is posted on each signal.
        post(x && y ? andOut : nandOut);
        if (*a != *b)
            post(xorOut);
    }
    int32_t orOut = -1, andOut = -1, xorOut = -1, nandOut = -1;
    uint8_t* a = nullptr;
    uint8_t* b = nullptr;
};

// ---- arithmetic: Result = A op B, then "Out"

enum ArithmeticOp { OP_ADD, OP_SUBTRACT, OP_MULTIPLY };

// T must be 4 bytes wide, because operands and result are copied with that fixed size.
template <class T, int Op>
class QeArithmeticNode : public QeSignalNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        out = desc.findOutput(kOut);
        a = item(desc, kA, 4);
        b = item(desc, kB, 4);
        result = item(desc, kResult, 4);
        bindIn<QeArithmeticNode>(desc, kIn, &qeNodeInput<QeArithmeticNode, &QeArithmeticNode::in>);
        return QE_OK;
    }
    void in(uint32_t)
    {
        if (a == nullptr || b == nullptr || result == nullptr)
            return;
        // Both operands are copied out before the result is written, so Result may be the same
        // item as A or B, for example to accumulate a sum.
        T x, y, r;
        memcpy(&x, a, 4);
        memcpy(&y, b, 4);
        // Tells integers from floats: 0.5 converts to 0 in an integer type but stays 0.5 in float.
        // The branch is resolved at compile time for each variant.
        if constexpr (sizeof(T) == 4 && T(0.5) == T(0)) {
            // Integers wrap: compute unsigned.
            uint32_t ux = uint32_t(x), uy = uint32_t(y);
            // Signed overflow would be undefined, while unsigned arithmetic is defined modulo
            // 2^32. 2147483647 + 1 therefore gives -2147483648 once converted back.
            uint32_t ur = Op == OP_ADD ? ux + uy : (Op == OP_SUBTRACT ? ux - uy : ux * uy);
            r = T(ur);
        } else {
            r = Op == OP_ADD ? x + y : (Op == OP_SUBTRACT ? x - y : x * y);
        }
        memcpy(result, &r, 4);
        // Fires only after the result is in place, so a node that follows can use it as an
        // operand.
        post(out);
    }
    int32_t out = -1;
    uint8_t* a = nullptr;
    uint8_t* b = nullptr;
    uint8_t* result = nullptr;
};
typedef QeArithmeticNode<int32_t, OP_ADD> QeAddIntNode;
typedef QeArithmeticNode<int32_t, OP_SUBTRACT> QeSubtractIntNode;
typedef QeArithmeticNode<int32_t, OP_MULTIPLY> QeMultiplyIntNode;
typedef QeArithmeticNode<float, OP_ADD> QeAddFloatNode;
typedef QeArithmeticNode<float, OP_SUBTRACT> QeSubtractFloatNode;
typedef QeArithmeticNode<float, OP_MULTIPLY> QeMultiplyFloatNode;

// Separate from the arithmetic template because it has a second result and operands for which no
// division takes place.
class QeDivideIntNode : public QeSignalNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        out = desc.findOutput(kOut);
        a = item(desc, kA, 4);
        b = item(desc, kB, 4);
        result = item(desc, kResult, 4);
        remainder = item(desc, kRemainder, 4);
        bindIn<QeDivideIntNode>(desc, kIn, &qeNodeInput<QeDivideIntNode, &QeDivideIntNode::in>);
        return QE_OK;
    }
    // Division truncates towards zero and the remainder takes the sign of A: -7 by 2 gives -3 and
    // -1. For a zero divisor the outputs keep their old values and "Out" is not posted.
    void in(uint32_t)
    {
        if (a == nullptr || b == nullptr)
            return;
        // Local copies matter here: Result may share its item with A or B, and the remainder is
        // still computed from the original operands.
        int32_t x = qeEventDataInt(a), y = qeEventDataInt(b);
        // The one quotient that does not fit is left alone rather than trapping.
        if (y == 0 || (x == INT32_MIN && y == -1))
            return;
        // Quotient and remainder are optional one by one, so a graph may connect just the one it
        // needs.
        if (result != nullptr)
            setInt(result, x / y);
        if (remainder != nullptr)
            setInt(remainder, x % y);
        post(out);
    }
    int32_t out = -1;
    uint8_t* a = nullptr;
    uint8_t* b = nullptr;
    uint8_t* result = nullptr;
    uint8_t* remainder = nullptr;
};

class QeDivideFloatNode : public QeSignalNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        out = desc.findOutput(kOut);
        a = item(desc, kA, 4);
        b = item(desc, kB, 4);
        result = item(desc, kResult, 4);
        bindIn<QeDivideFloatNode>(desc, kIn, &qeNodeInput<QeDivideFloatNode, &QeDivideFloatNode::in>);
        return QE_OK;
    }
    // Unlike the integer division, the single result is required. Without it nothing is computed
    // or posted.
    void in(uint32_t)
    {
        if (a == nullptr || b == nullptr || result == nullptr)
            return;
        float y = getFloat(b);
        // Also true for negative zero. The old result stays and the chain ends here, so a division
        // by zero does not bring an infinity into the graph.
        if (y == 0.0f)
            return;
        setFloat(result, getFloat(a) / y);
        post(out);
    }
    int32_t out = -1;
    uint8_t* a = nullptr;
    uint8_t* b = nullptr;
    uint8_t* result = nullptr;
};

// ---- selection

// Output numbers come from outside data: a table longer than this is refused.
static const uint32_t kMaxSelection = 4096;

// Routes a signal to the output whose number equals the Selection item. Bind turns the numbered
// output names into a table of output ids, so that firing is a single index operation.
class QeSelectionNode : public QeSignalNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    // The pool is kept by address for the table, so it must outlive the node.
    explicit QeSelectionNode(QeIAllocPool& pool) : pool(&pool) {}
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        selection = item(desc, kSelection, 4);
        const uint32_t outputs = desc.outputCount();
        uint32_t largest = 0;
        // The first pass checks the names and finds the largest number, the second fills the
        // table. Outputs "Out0" and "Out2" give a length of 3 and the ids of both at indices 0 and
        // 2, with -1 between them.
        for (int pass = 0; pass < 2; ++pass) {
            for (uint32_t i = 0; i < outputs; ++i) {
                const char* name = nullptr;
                int32_t id = -1;
                if (!desc.getOutput(i, &name, &id))
                    continue;
                uint32_t number = 0;
                if (!parseNumber(name, &number)) {
                    qeTrace("Event graph: \"Select\" output \"%s\" is not numbered\n", name);
                    // A bad name is found in the first pass, before the table is allocated, so
                    // this return leaves nothing behind.
                    return qeSetErrno(QE_EINVAL);
                }
                // Cannot overflow, since parseNumber only accepts numbers below kMaxSelection.
                if (pass == 0 && number + 1 > largest)
                    largest = number + 1;
                // If two outputs carry the same number, the later one takes the entry.
                if (pass == 1)
                    table[number] = id;
            }
            if (pass == 0) {
                // No usable outputs: the table stays null with length 0, and in() then rejects any
                // selection.
                if (largest == 0)
                    break;
                table = static_cast<int32_t*>(pool->allocate(largest * 4, 4));
                if (table == nullptr)
                    return qeSetErrno(QE_ENOMEM);
                // Gaps in the numbering have to be filled, because pool memory is not assumed to
                // be cleared.
                length = largest;
                for (uint32_t k = 0; k < length; ++k)
                    table[k] = -1;
            }
        }
        bindIn<QeSelectionNode>(desc, kIn, &qeNodeInput<QeSelectionNode, &QeSelectionNode::in>);
        return QE_OK;
    }
    // Gives back the table that bind allocated. Resetting both members makes a second call
    // harmless and leaves in() without a valid index.
    QEerrno unbind() override
    {
        if (table != nullptr)
            pool->deallocate(table);
        table = nullptr;
        length = 0;
        return QE_OK;
    }
    void in(uint32_t)
    {
        if (selection == nullptr)
            return;
        // Read on each signal, so the graph may change the selection at any time. Negative numbers
        // and those past the table post nothing.
        int32_t s = qeEventDataInt(selection);
        if (s >= 0 && uint32_t(s) < length)
            post(table[s]);
    }

    // The name after its first three characters as a number (decimal, 0x hexadecimal, 0 octal);
    // nothing after them reads as 0.
    static bool parseNumber(const char* name, uint32_t* out)
    {
        // Stops at the terminator when the name is shorter than three characters, so a name such
        // as "A" also reads as 0 and nothing beyond its end is touched.
        size_t length = strnlen(name, 3);
        const char* digits = name + length;
        if (*digits == '\0') {
            *out = 0;
            return true;
        }
        // strtoul would also take blanks and a sign.
        if (*digits < '0' || *digits > '9')
            return false;
        char* end = nullptr;
        // strtoul reports overflow only through errno, which must be cleared first to tell a new
        // error from an old one.
        errno = 0;
        // Base 0 picks the notation from the prefix: "Out12" gives 12, "Out0x10" gives 16 and
        // "Out010" gives 8.
        unsigned long value = strtoul(digits, &end, 0);
        // The whole rest of the name must be used up. "Out12b" is refused, and so is "Out08",
        // because 8 is no octal digit and parsing stops in front of it.
        if (end == digits || *end != '\0' || errno != 0 || value >= kMaxSelection)
            return false;
        *out = uint32_t(value);
        return true;
    }

    QeIAllocPool* pool;
    // Output ids indexed by output number. Owned by the node from bind until unbind.
    int32_t* table = nullptr;
    uint32_t length = 0;
    uint8_t* selection = nullptr;
};

// ---- conversions

class QeIntToFloatNode : public QeSignalNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        out = desc.findOutput(kOut);
        input = item(desc, kInput, 4);
        output = item(desc, kOutput, 4);
        bindIn<QeIntToFloatNode>(desc, kIn, &qeNodeInput<QeIntToFloatNode, &QeIntToFloatNode::in>);
        return QE_OK;
    }
    void in(uint32_t)
    {
        if (input == nullptr || output == nullptr)
            return;
        // A float holds 24 significant bits, so larger integers may be rounded: 16777217 becomes
        // 16777216.
        setFloat(output, float(qeEventDataInt(input)));
        post(out);
    }
    int32_t out = -1;
    uint8_t* input = nullptr;
    uint8_t* output = nullptr;
};

// A float to int32 without undefined behaviour: NaN gives 0, out-of-range values saturate.
static int32_t toInt(float v)
{
    // Tested first because NaN fails both range comparisons and would reach the cast, which is
    // undefined for it.
    if (std::isnan(v))
        return 0;
    // The bound is 2^31, which a float represents exactly, unlike INT32_MAX. The largest float
    // below it is 2147483520, which still fits.
    if (v >= 2147483648.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    // The cast cuts off the fraction, so callers that want another rounding apply it beforehand.
    return int32_t(v);
}

class QeFloatToIntNode : public QeSignalNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        out = desc.findOutput(kOut);
        input = item(desc, kInput, 4);
        round = item(desc, kOutputRound, 4);
        floor = item(desc, kOutputFloor, 4);
        ceil = item(desc, kOutputCeil, 4);
        bindIn<QeFloatToIntNode>(desc, kIn, &qeNodeInput<QeFloatToIntNode, &QeFloatToIntNode::in>);
        return QE_OK;
    }
    // Each of the three results is optional, and "Out" fires even if none is connected. For -2.5
    // they are -3 rounded, -3 for the floor and -2 for the ceiling.
    void in(uint32_t)
    {
        if (input == nullptr)
            return;
        float v = getFloat(input);
        // Moves half a unit away from zero and lets toInt truncate, so halves round outwards: 2.5
        // gives 3 and -2.5 gives -3.
        if (round != nullptr)
            setInt(round, toInt(v < 0.0f ? v - 0.5f : v + 0.5f));
        if (floor != nullptr)
            setInt(floor, toInt(std::floor(v)));
        if (ceil != nullptr)
            setInt(ceil, toInt(std::ceil(v)));
        post(out);
    }
    int32_t out = -1;
    uint8_t* input = nullptr;
    uint8_t* round = nullptr;
    uint8_t* floor = nullptr;
    uint8_t* ceil = nullptr;
};

// ---- random values in [Min, Max)

template <bool Float>
class QeRandomNode : public QeSignalNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        out = desc.findOutput(kOut);
        min = item(desc, kMin, 4);
        max = item(desc, kMax, 4);
        value = item(desc, kValue, 4);
        // The triggering input is "Generate" here, not the "In" that most nodes listen to.
        bindIn<QeRandomNode>(desc, kGenerate, &qeNodeInput<QeRandomNode, &QeRandomNode::in>);
        return QE_OK;
    }
    // Draws from the generator shared by all nodes of this kind, so the value depends on how often
    // the others have drawn before. Both limits are read anew for each draw.
    void in(uint32_t)
    {
        // Checked before drawing, so an incompletely connected node does not use up a number of
        // the shared sequence.
        if (min == nullptr || max == nullptr || value == nullptr)
            return;
        if (Float)
            setFloat(value, floatRandom().rangeFloat(getFloat(min), getFloat(max)));
        else
            setInt(value, intRandom().rangeInt(qeEventDataInt(min), qeEventDataInt(max)));
        post(out);
    }
    int32_t out = -1;
    uint8_t* min = nullptr;
    uint8_t* max = nullptr;
    uint8_t* value = nullptr;
};
typedef QeRandomNode<false> QeRandomIntNode;
typedef QeRandomNode<true> QeRandomFloatNode;

// ---- gates

class QeGateNode : public QeSignalNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        out = desc.findOutput(kOut);
        isOpenItem = item(desc, kIsOpen, 1);
        // The order here gives the case numbers in input() and also decides which input acts first
        // when several share a slot.
        const uint32_t inputs[6] = {kOpen, kClose, kIn, kOpenAndIn, kInAndClose, kForceIn};
        for (int i = 0; i < 6; ++i)
            slots[i] = desc.bindInput(inputs[i], QeEventHandler{&qeNodeInput<QeGateNode, &QeGateNode::input>, this});
        return QE_OK;
    }
    // Changes state and data item together, so that "IsOpen" follows the gate. The node itself
    // decides by the member and does not read the item back.
    void write(uint8_t flag)
    {
        open = flag;
        if (isOpenItem != nullptr)
            *isOpenItem = flag;
    }
    void input(uint32_t slot)
    {
        // Several inputs may share a slot: each bound input whose slot fired acts, in order.
        for (int i = 0; i < 6; ++i) {
            // With "Close" and "In" on one slot, "Close" comes first in the array, so the signal
            // is stopped. With "Open" and "In" on one slot, the gate opens first and the signal
            // passes.
            if (slots[i] != int32_t(slot))
                continue;
            switch (i) {
            case 0:
                write(1);
                break;
            case 1:
                write(0);
                break;
            case 2:
                if (open)
                    post(out);
                break;
            case 3:
                // Opens before posting, so what follows "Out" already finds the gate open. It
                // stays open afterwards.
                write(1);
                post(out);
                break;
            case 4:
                // Lets one signal through and closes behind it. A closed gate swallows the signal
                // and stays as it is.
                if (open) {
                    write(0);
                    post(out);
                }
                break;
            case 5:
                // Passes whatever the state is and does not change it.
                post(out);
                break;
            }
        }
    }
    // A gate starts open, so "In" passes until something closes it.
    uint8_t open = 1;
    int32_t out = -1;
    uint8_t* isOpenItem = nullptr;
    int32_t slots[6] = {-1, -1, -1, -1, -1, -1};
};

// Lets "In" through until a maximum number of signals is reached, then blocks until "Reset". With
// a maximum of 2, the third signal in a row is swallowed.
class QeCounterGateNode : public QeSignalNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override
    {
        instance = desc.instance;
        out = desc.findOutput(kOut);
        maxCountItem = item(desc, kMaxCount, 4);
        countItem = item(desc, kCount, 4);
        // The position again selects the action in input(): 0 resets, 1 counts, 2 forces. With
        // "Reset" and "In" on one slot, the count is cleared first and the same signal then counts
        // as number one.
        const uint32_t inputs[3] = {kReset, kIn, kForceIn};
        for (int i = 0; i < 3; ++i)
            slots[i] = desc.bindInput(inputs[i],
                                      QeEventHandler{&qeNodeInput<QeCounterGateNode, &QeCounterGateNode::input>, this});
        return QE_OK;
    }
    void input(uint32_t slot)
    {
        for (int i = 0; i < 3; ++i) {
            if (slots[i] != int32_t(slot))
                continue;
            if (i == 0) {
                // The count restarts but "Out" is not posted, so resetting does not trigger the
                // nodes behind the gate.
                count = 0;
                if (countItem != nullptr)
                    setInt(countItem, 0);
            } else if (i == 1) {
                // Reread on each "In", so a graph can raise the limit later and let a blocked gate
                // pass signals again without a reset.
                if (maxCountItem != nullptr)
                    maximum = uint32_t(qeEventDataInt(maxCountItem));
                // Compared before counting, so count stops at the maximum and does not run on with
                // signals that are blocked.
                if (count < maximum) {
                    ++count;
                    // The data item mirrors the member and is written before posting, so nodes
                    // behind "Out" see the number of the current signal.
                    if (countItem != nullptr)
                        setInt(countItem, int32_t(count));
                    post(out);
                }
            } else {
                // A forced signal is not counted and passes even when the maximum has been
                // reached.
                post(out);
            }
        }
    }
    uint32_t count = 0;
    // Applies as long as the graph has no "MaxCount" item.
    uint32_t maximum = 100;
    int32_t out = -1;
    uint8_t* maxCountItem = nullptr;
    uint8_t* countItem = nullptr;
    int32_t slots[3] = {-1, -1, -1};
};

// ---- type records

const QeObjectTypeInfo QeWorldStartNode::typeInfo("WorldStart", "QeWorldStartNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeWorldObjectNode::typeInfo("WorldObjectNode", "QeWorldObjectNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeDebugWorldObjectNode::typeInfo("DebugObject", "QeDebugWorldObjectNode",
                                                        &QeEventNode::typeInfo);
const QeObjectTypeInfo QeDelayNode::typeInfo("Delay", "QeDelayNode", &QeEventNode::typeInfo);
// The node templates declare typeInfo without a general definition, so each typedef needs a
// specialisation like this one or the program does not link. It must stand before the factories
// below, which instantiate the classes.
template <>
const QeObjectTypeInfo QeDebugIntNode::typeInfo("DebugInt", "QeDebugIntNode", &QeEventNode::typeInfo);
template <>
const QeObjectTypeInfo QeDebugFloatNode::typeInfo("DebugFloat", "QeDebugFloatNode", &QeEventNode::typeInfo);
template <>
const QeObjectTypeInfo QeDebugStringNode::typeInfo("DebugString", "QeDebugStringNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeCompareIntNode::typeInfo("CompareInt", "QeCompareIntNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeCompareFloatNode::typeInfo("CompareFloat", "QeCompareFloatNode", &QeEventNode::typeInfo);
template <>
const QeObjectTypeInfo QeSetIntNode::typeInfo("SetInt", "QeSetIntNode", &QeEventNode::typeInfo);
template <>
const QeObjectTypeInfo QeSetFloatNode::typeInfo("SetFloat", "QeSetFloatNode", &QeEventNode::typeInfo);
template <>
const QeObjectTypeInfo QeSetBoolNode::typeInfo("SetBool", "QeSetBoolNode", &QeEventNode::typeInfo);
template <>
const QeObjectTypeInfo QeSetWorldObjectIdNode::typeInfo("SetObjectId", "QeSetWorldObjectIdNode",
                                                        &QeEventNode::typeInfo);
const QeObjectTypeInfo QeIfNode::typeInfo("If", "QeIfNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeNotNode::typeInfo("Not", "QeNotNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeBooleanLogicNode::typeInfo("BooleanLogic", "QeBooleanLogicNode", &QeEventNode::typeInfo);
template <>
const QeObjectTypeInfo QeAddIntNode::typeInfo("AddInt", "QeAddIntNode", &QeEventNode::typeInfo);
template <>
const QeObjectTypeInfo QeSubtractIntNode::typeInfo("SubtractInt", "QeSubtractIntNode", &QeEventNode::typeInfo);
template <>
const QeObjectTypeInfo QeMultiplyIntNode::typeInfo("MultiplyInt", "QeMultiplyIntNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeDivideIntNode::typeInfo("DivideInt", "QeDivideIntNode", &QeEventNode::typeInfo);
template <>
const QeObjectTypeInfo QeAddFloatNode::typeInfo("AddFloat", "QeAddFloatNode", &QeEventNode::typeInfo);
template <>
const QeObjectTypeInfo QeSubtractFloatNode::typeInfo("SubtractFloat", "QeSubtractFloatNode", &QeEventNode::typeInfo);
template <>
const QeObjectTypeInfo QeMultiplyFloatNode::typeInfo("MultiplyFloat", "QeMultiplyFloatNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeDivideFloatNode::typeInfo("DivideFloat", "QeDivideFloatNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeSelectionNode::typeInfo("Select", "QeSelectionNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeIntToFloatNode::typeInfo("IntToFloat", "QeIntToFloatNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeFloatToIntNode::typeInfo("FloatToInt", "QeFloatToIntNode", &QeEventNode::typeInfo);
template <>
const QeObjectTypeInfo QeRandomIntNode::typeInfo("RandomInt", "QeRandomIntNode", &QeEventNode::typeInfo);
template <>
const QeObjectTypeInfo QeRandomFloatNode::typeInfo("RandomFloat", "QeRandomFloatNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeGateNode::typeInfo("Gate", "QeGateNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeCounterGateNode::typeInfo("CounterGate", "QeCounterGateNode", &QeEventNode::typeInfo);

// ---- factories

namespace {
// Each factory is given the same name as the type record of the nodes it makes; keep the two in
// step when adding a type.
QeEventNodeFactoryOf<QeWorldStartNode> s_worldStart("WorldStart");
QeEventNodeFactoryOf<QeGateNode> s_gate("Gate");
QeEventNodeFactoryOf<QeCounterGateNode> s_counterGate("CounterGate");
// This factory, s_debugObject and s_delay depend on a context, which qeRegisterEngineEventNodes
// sets.
QeWorldObjectNodeFactory s_worldObject("WorldObjectNode");
QeDebugWorldObjectNodeFactory s_debugObject;
QeDelayNodeFactory s_delay("Delay");
QeEventNodeFactoryOf<QeDebugIntNode> s_debugInt("DebugInt");
QeEventNodeFactoryOf<QeDebugFloatNode> s_debugFloat("DebugFloat");
QeEventNodeFactoryOf<QeDebugStringNode> s_debugString("DebugString");
QeEventNodeFactoryOf<QeCompareIntNode> s_compareInt("CompareInt");
QeEventNodeFactoryOf<QeCompareFloatNode> s_compareFloat("CompareFloat");
QeEventNodeFactoryOf<QeSetIntNode> s_setInt("SetInt");
QeEventNodeFactoryOf<QeSetFloatNode> s_setFloat("SetFloat");
QeEventNodeFactoryOf<QeSetBoolNode> s_setBool("SetBool");
QeEventNodeFactoryOf<QeSetWorldObjectIdNode> s_setObjectId("SetObjectId");
QeEventNodeFactoryOf<QeIfNode> s_if("If");
QeEventNodeFactoryOf<QeNotNode> s_not("Not");
QeEventNodeFactoryOf<QeBooleanLogicNode> s_booleanLogic("BooleanLogic");
QeEventNodeFactoryOf<QeAddIntNode> s_addInt("AddInt");
QeEventNodeFactoryOf<QeSubtractIntNode> s_subtractInt("SubtractInt");
QeEventNodeFactoryOf<QeMultiplyIntNode> s_multiplyInt("MultiplyInt");
QeEventNodeFactoryOf<QeDivideIntNode> s_divideInt("DivideInt");
QeEventNodeFactoryOf<QeAddFloatNode> s_addFloat("AddFloat");
QeEventNodeFactoryOf<QeSubtractFloatNode> s_subtractFloat("SubtractFloat");
QeEventNodeFactoryOf<QeMultiplyFloatNode> s_multiplyFloat("MultiplyFloat");
QeEventNodeFactoryOf<QeDivideFloatNode> s_divideFloat("DivideFloat");
// Pooled because the selection node allocates its table at bind.
QePooledNodeFactory<QeSelectionNode> s_select("Select");
QeEventNodeFactoryOf<QeIntToFloatNode> s_intToFloat("IntToFloat");
QeEventNodeFactoryOf<QeFloatToIntNode> s_floatToInt("FloatToInt");
QeEventNodeFactoryOf<QeRandomIntNode> s_randomInt("RandomInt");
QeEventNodeFactoryOf<QeRandomFloatNode> s_randomFloat("RandomFloat");
} // namespace

// Gives the three dependent factories their contexts, then adds all factories to the registry. The
// pointers may be null: nodes are still created, but world object and delay nodes join no list,
// and the debug object node prints nothing.
QEerrno qeRegisterEngineEventNodes(QeEventNodeFactoryRegistry& registry, QeIAllocPool& pool,
                                   QeWorldObjectNodeRegistry* nodeRegistry, QeWorldObjectModule* worldObjects,
                                   QeDelayNodeList* delayList)
{
    // Contexts are set before any factory is added, so the registry does not get one that still
    // lacks its owner. The factories are single static objects, so another call replaces the
    // contexts for earlier registries too.
    s_worldObject.context = nodeRegistry;
    s_debugObject.context = worldObjects;
    s_delay.context = delayList;
    // A new factory object has to be listed here as well, since defining it above does not
    // register it.
    QeEventNodeFactory* const order[] = {
        &s_worldStart,    &s_gate,        &s_counterGate, &s_worldObject, &s_debugObject,  &s_delay,
        &s_debugInt,      &s_debugFloat,  &s_debugString, &s_compareInt,  &s_compareFloat, &s_setInt,
        &s_setFloat,      &s_setBool,     &s_setObjectId, &s_if,          &s_not,          &s_booleanLogic,
        &s_addInt,        &s_subtractInt, &s_multiplyInt, &s_divideInt,   &s_addFloat,     &s_subtractFloat,
        &s_multiplyFloat, &s_divideFloat, &s_select,      &s_intToFloat,  &s_floatToInt,   &s_randomInt,
        &s_randomFloat,
    };
    QEerrno last = QE_OK;
    // A failed add does not stop the loop, so one rejected factory leaves the others available. If
    // several fail, the last error is the one returned.
    for (QeEventNodeFactory* factory : order) {
        QEerrno err = registry.add(*factory, pool);
        if (err != QE_OK)
            last = err;
    }
    return last;
}

} // namespace qevo
