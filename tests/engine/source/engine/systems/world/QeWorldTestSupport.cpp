// Test doubles of the world model.
#include "QeWorldTestSupport.h"

namespace qetest {

using namespace qevo;

// Shared by the test components and appended to in call order as "name.operation", for example
// "leaf.init" and later "leaf.destroyed".
std::vector<std::string> g_worldLog;
std::vector<QeFailPlan> g_worldFailures;

const QeObjectTypeInfo QeTestLeaf::typeInfo("TestLeaf", "QeTestLeaf", &QeGameComponent::typeInfo);
const QeObjectTypeInfo QeTestSubLeaf::typeInfo("TestSubLeaf", "QeTestSubLeaf", &QeTestLeaf::typeInfo);
const QeObjectTypeInfo QeTestOrphan::typeInfo("TestOrphan", "QeTestOrphan", &QeTestLeaf::typeInfo);
const QeObjectTypeInfo QeTestNode::typeInfo("TestNode", "QeTestNode", &QeGameComponentHierarchy::typeInfo);

QEerrno QeTestLeaf::note(const char* operation)
{
    // Logged before the failure plans are searched, so an operation that is made to fail still
    // shows in the log. The first plan matching both name and operation decides the code.
    g_worldLog.push_back(std::string(name.text()) + "." + operation);
    for (const QeFailPlan& f : g_worldFailures) {
        if (f.name == name.text() && f.operation == operation)
            return f.code;
    }
    return QE_OK;
}

QEerrno QeTestLeaf::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    // When the base fails, its code is returned and no "init" entry is logged.
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != 0)
        return err;
    // The result is not checked: a component without a speed property still initialises.
    context.scopeChain.getFloat("speed", &speed);
    return note("init");
}

QeTestLeaf::~QeTestLeaf() { g_worldLog.push_back(std::string(name.text()) + ".destroyed"); }

QeTestNode::~QeTestNode() { g_worldLog.push_back(std::string(name.text()) + ".destroyed"); }

QeLiveEditPath QeTestLiveEditLink::childPath(const QeLiveEditPath& path, const QeObjectTypeInfo* type)
{
    // The first word of a path is an index into paths. A child of "root" with type TestLeaf is
    // stored as "root/TestLeaf", and its path carries the new last index.
    paths.push_back(paths[path.words[0]] + "/" + type->getShortName());
    return QeLiveEditPath{{uint32_t(paths.size() - 1), 0}};
}

QEerrno QeTestLiveEditLink::registerProperty(const QeLiveEditPath& path, const char* name, void* address, uint32_t size,
                                             const char* group)
{
    // Recorded before result is returned, so a test that sets a failing result can still see what
    // was offered.
    properties.push_back(Property{text(path), name, group, address, size});
    return result;
}

QEerrno QeTestLiveEditLink::registerChangeCallback(const QeLiveEditPath& path, const char* name,
                                                   ChangeCallback callback, void* argument, const char* group)
{
    callbacks.push_back(Callback{text(path), name, group, callback, argument});
    return result;
}

} // namespace qetest
