// Test doubles of the world model.
#include "QeWorldTestSupport.h"

#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/world/builder/QeGameObjectInstancesAsset.h"
#include "engine/systems/world/builder/QeGameObjectTemplatesAsset.h"

#include <functional>

namespace qetest {

using namespace qevo;

std::vector<std::string> g_worldLog;
std::vector<QeFailPlan> g_worldFailures;

const QeObjectTypeInfo QeTestLeaf::typeInfo("TestLeaf", "QeTestLeaf", &QeGameComponent::typeInfo);
const QeObjectTypeInfo QeTestSubLeaf::typeInfo("TestSubLeaf", "QeTestSubLeaf", &QeTestLeaf::typeInfo);
const QeObjectTypeInfo QeTestOrphan::typeInfo("TestOrphan", "QeTestOrphan", &QeTestLeaf::typeInfo);
const QeObjectTypeInfo QeTestNode::typeInfo("TestNode", "QeTestNode", &QeGameComponentHierarchy::typeInfo);

// The call is logged before the failure plans are searched, so an operation that is made to fail
// still shows in g_worldLog. The first plan matching both name and operation decides the code.
// With the plan {"c", "activate", QE_EIO}, the leaf named c logs "c.activate" and returns QE_EIO,
// while a leaf named a returns QE_OK.
QEerrno QeTestLeaf::note(const char* operation)
{
    g_worldLog.push_back(std::string(name.text()) + "." + operation);
    for (const QeFailPlan& f : g_worldFailures) {
        if (f.name == name.text() && f.operation == operation)
            return f.code;
    }
    return QE_OK;
}

QEerrno QeTestLeaf::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    // The base runs first, and its error returns before note, so a leaf that fails here leaves no
    // "init" entry.
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != 0)
        return err;
    // The result is dropped on purpose because the property is optional: without it, speed keeps
    // its initial -1.
    context.scopeChain.getFloat("speed", &speed);
    return note("init");
}

// The name can still be read here, since base class members outlive the body of a derived
// destructor. Tests use these entries to check the order of release.
QeTestLeaf::~QeTestLeaf() { g_worldLog.push_back(std::string(name.text()) + ".destroyed"); }

QeTestNode::~QeTestNode() { g_worldLog.push_back(std::string(name.text()) + ".destroyed"); }

QeLiveEditPath QeTestLiveEditLink::childPath(const QeLiveEditPath& path, const QeObjectTypeInfo* type)
{
    // A new entry is appended even when the same text is already in the table, so the table also
    // records how often and in what order paths were made. From {0, 0}, whose text is empty, a
    // TestNode gives "/TestNode".
    paths.push_back(paths[path.words[0]] + "/" + type->getShortName());
    return QeLiveEditPath{{uint32_t(paths.size() - 1), 0}};
}

QEerrno QeTestLiveEditLink::registerProperty(const QeLiveEditPath& path, const char* name, void* address, uint32_t size,
                                             const char* group)
{
    // The record is stored whatever `result` holds, so a registration answered with an error is
    // still listed.
    properties.push_back(Property{text(path), name, group, address, size});
    return result;
}

QEerrno QeTestLiveEditLink::registerChangeCallback(const QeLiveEditPath& path, const char* name,
                                                   ChangeCallback callback, void* argument, const char* group)
{
    callbacks.push_back(Callback{text(path), name, group, callback, argument});
    return result;
}

namespace {
qevo::QEerrno readText(qevo::QeIAllocPool& pool, uint32_t workspace, const std::string& text,
                       const std::function<qevo::QEerrno(qevo::QeIXmlReader&)>& read)
{
    qevo::QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
    qevo::QeXmlReader reader(&stream, &pool, workspace);
    qevo::QEerrno err = reader.open();
    if (err == qevo::QE_OK)
        err = read(reader);
    // This also runs after a failed open or read, and err keeps the earlier code.
    reader.close();
    return err;
}
} // namespace

qevo::QEerrno readTemplatesText(qevo::QeIAllocPool& pool, qevo::QeGameObjectTemplatesAsset& asset, const std::string& text)
{
    return readText(pool, 2048, text, [&](qevo::QeIXmlReader& reader) { return asset.readTemplates(reader); });
}

qevo::QEerrno readInstancesText(qevo::QeIAllocPool& pool, qevo::QeGameObjectInstancesAsset& asset, const std::string& text)
{
    return readText(pool, 4096, text, [&](qevo::QeIXmlReader& reader) { return asset.readInstances(reader); });
}

} // namespace qetest
