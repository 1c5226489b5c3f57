// Flow documents are outside input: every element is checked before use, and a state that was
// made but could not join the tree is destroyed at once, so a failed load leaks nothing.
#include "engine/systems/event_system/QeFlowStateMachine.h"

#include "base/core/streams/QeMemoryStream.h"
#include "base/core/QeTrace.h"
#include "base/core/xml/QeXmlWalk.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/event_system/QeFlowState.h"

#include <cstdlib>
#include <cstring>

namespace qevo {

namespace {

QEerrno malformed(QeIXmlReader& reader, QEerrno code, const char* what)
{
    qeTrace("FlowStateMachine: %s at line %u\n", what, reader.lineNumber());
    return qeSetErrno(code);
}

} // namespace

QeFlowStateMachine::QeFlowStateMachine(QeIAllocPool& statePool, QeModuleSystem* stateContext)
    : factories(statePool, 8, 0xFFFF, 4.0f, false), pool(&statePool), context(stateContext), root(nullptr)
{
}

QeFlowStateMachine::~QeFlowStateMachine()
{
    destroyTree();
}

// The key is the word of the name's id, built just as readState builds it from the "name"
// attribute; the two must stay in step.
QEerrno QeFlowStateMachine::registerFactory(const char* name, CreateFunction create)
{
    const QeInputActionIdWrapper id(name);
    return factories.insert(id.getWord(), create);
}

// The child array is freed here because QeFlowState's destructor does not touch it. It is null for
// a state that readState rejects before making the array. The recursion is as deep as the tree,
// which kMaxDepth bounds.
void QeFlowStateMachine::destroyState(QeFlowState* state)
{
    if (state->children != nullptr) {
        for (uint32_t i = 0; i < state->children->size(); ++i)
            destroyState((*state->children)[i]);
        qeDeleteFromPool(pool, state->children);
        state->children = nullptr;
    }
    state->~QeFlowState();
    pool->deallocate(state);
}

void QeFlowStateMachine::destroyTree()
{
    if (root != nullptr)
        destroyState(root);
    root = nullptr;
}

QEerrno QeFlowStateMachine::load(const void* document, uint32_t size)
{
    // The old tree goes before the new document is looked at, so a document that fails to open
    // leaves root null.
    destroyTree();
    QeMemoryReadStream stream(document, document != nullptr ? size : 0);
    QeXmlReader reader(&stream, pool, kReaderWorkspace);
    QEerrno err = reader.open();
    QeXmlToken token;
    if (err == QE_OK)
        err = reader.findNamedToken(QE_XML_ELEMENT_START, "state_machine", &token);
    if (err != QE_OK) {
        qeTrace("FlowStateMachine: no \"state_machine\" (%d)\n", int(err));
        reader.reset();
        return qeSetErrno(err);
    }
    err = readStates(reader, nullptr);
    reader.leaveElement();
    reader.reset(); // the rest of the document is not read
    if (err != QE_OK)
        return qeSetErrno(err);
    // A document from which no state was made still succeeds, with root null. Otherwise the root
    // goes from idle to entering; its first child starts later, when the root's onEnter reports
    // that it is done.
    if (root != nullptr)
        root->advancePhase();
    return QE_OK;
}

// readState can set this call's parent through its pointer. That is how the first top-level state
// made receives the later top-level states as children, and why a top-level link after it applies
// to it.
QEerrno QeFlowStateMachine::readStates(QeIXmlReader& reader, QeFlowState* parent, uint32_t depth)
{
    QeXmlToken token;
    QEerrno err;
    while ((err = reader.nextToken(&token)) == QE_OK) {
        if (token.type != QE_XML_ELEMENT_START) {
            reader.leaveElement();
            continue;
        }
        if (strcmp(token.text, "state") == 0) {
            err = readState(reader, &parent, depth);
        } else if (strcmp(token.text, "link") == 0) {
            err = readLink(reader, parent);
        }
        // Done before the error check, so readState and readLink can return from any point with
        // the element still open.
        reader.leaveElement();
        if (err != QE_OK)
            return err;
    }
    return err == QE_ENOMSG ? QE_OK : err;
}

QEerrno QeFlowStateMachine::readState(QeIXmlReader& reader, QeFlowState** parent, uint32_t depth)
{
    const char* name = qeXmlAttribute(reader, "name");
    if (name == nullptr)
        return malformed(reader, QE_ENOATTR, "\"state\" without a name");
    const QeInputActionIdWrapper id(name);
    CreateFunction* create = factories.findValue(id.getWord());
    QeFlowState* state = create != nullptr && *create != nullptr ? (*create)(pool) : nullptr;
    if (state == nullptr)
        return QE_OK; // skipped with everything nested in it
    // Depths 0 to 63 are accepted and 64 is refused. Later top-level states also have depth 0,
    // although they become children of the root.
    if (depth >= kMaxDepth) {
        destroyState(state);
        return malformed(reader, QE_EILSEQ, "states nested too deeply");
    }
    state->children = qeNewFromPool<QeFlowState::Children>(pool, *pool);
    QEerrno err = state->children != nullptr ? QE_OK : QE_ENOMEM;
    if (err == QE_OK)
        err = state->initialise(context);
    // Joining the parent is the last step that can fail here. Until it succeeds the tree does not
    // hold the state, so the cleanup below destroys it; afterwards the tree owns it, even if
    // reading its nested elements fails.
    if (err == QE_OK && *parent != nullptr)
        err = (*parent)->children->pushBack(state);
    if (err != QE_OK) {
        destroyState(state);
        return qeSetErrno(err);
    }
    if (*parent == nullptr) {
        // The first top-level state is the root and the parent of its later siblings.
        root = state;
        *parent = state;
    }
    return readStates(reader, state, depth + 1);
}

QEerrno QeFlowStateMachine::readLink(QeIXmlReader& reader, QeFlowState* parent)
{
    if (parent == nullptr)
        return malformed(reader, QE_ENOENT, "\"link\" outside a state");
    const char* id = qeXmlAttribute(reader, "id");
    const char* target = qeXmlAttribute(reader, "target");
    if (id == nullptr || target == nullptr)
        return malformed(reader, QE_ENOATTR, "\"link\" without an id or target");
    if (strcmp(id, "_exit") == 0) {
        parent->setLink(3, qeFlowStateExit());
        return QE_OK;
    }
    // Automatic base, the leading number only, as "%i" reads it; letters read as 0.
    const long long n = strtoll(id, nullptr, 0);
    if (n > 3)
        return malformed(reader, QE_ERANGE, "link id above 3");
    // Ids count from 1 and slots from 0: id "3" fills index 2, and index 3 is left to "_exit".
    // Zero and negative ids are ignored without an error, and a repeated id overwrites the earlier
    // target.
    if (n >= 1)
        parent->setLink(static_cast<uint32_t>(n - 1), QeInputActionIdWrapper(target));
    return QE_OK;
}

} // namespace qevo
