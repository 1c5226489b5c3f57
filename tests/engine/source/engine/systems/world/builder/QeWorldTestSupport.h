// Test doubles of the world model: components that log their calls and fail on request, their
// factories, and a live-edit link that records what is registered.
#pragma once
#include "engine/systems/debug/QeLiveEditLink.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"

#include <string>
#include <vector>

namespace qevo {
class QeGameObjectInstancesAsset;
class QeGameObjectTemplatesAsset;
class QeIAllocPool;
class QeIXmlReader;
} // namespace qevo

namespace qetest {

// Calls of every test component, as "<name>.<operation>".
extern std::vector<std::string> g_worldLog;

// Result each test component returns from its operations, by component name (0 when absent).
struct QeFailPlan {
    std::string name;
    std::string operation;
    qevo::QEerrno code;
};
extern std::vector<QeFailPlan> g_worldFailures;

class QeTestLeaf : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TestLeaf", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno onActivate() override { return note("activate"); }
    qevo::QEerrno onDeactivate() override { return note("deactivate"); }
    qevo::QEerrno serialiseState(qevo::QeLengthValueSerialiser&) override { return note("read"); }
    qevo::QEerrno writeState(qevo::QeLengthValueSerialiser&) override { return note("write"); }
    ~QeTestLeaf() override;

    qevo::QEerrno note(const char* operation);
    float speed = -1.0f; // read from the property "speed" in initialise when present
};

// A leaf whose type derives from QeTestLeaf.
class QeTestSubLeaf : public QeTestLeaf {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TestSubLeaf", parent "TestLeaf"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
};

// A leaf type that no factory is ever registered for.
class QeTestOrphan : public QeTestLeaf {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TestOrphan"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
};

class QeTestNode : public qevo::QeGameComponentHierarchy {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TestNode", parent "GameCompHier"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    ~QeTestNode() override;
};

// Records paths as "<parent words>/<type short name>" in a table of texts; a path's first word is
// its index in that table.
class QeTestLiveEditLink : public qevo::QeLiveEditLink {
public:
    QeTestLiveEditLink() { paths.push_back(""); }
    qevo::QeLiveEditPath childPath(const qevo::QeLiveEditPath& path, const qevo::QeObjectTypeInfo* type) override;
    qevo::QEerrno registerProperty(const qevo::QeLiveEditPath& path, const char* name, void* address, uint32_t size,
                                   const char* group) override;
    qevo::QEerrno registerChangeCallback(const qevo::QeLiveEditPath& path, const char* name, ChangeCallback callback,
                                         void* argument, const char* group) override;
    std::string text(const qevo::QeLiveEditPath& path) const { return paths[path.words[0]]; }

    struct Property {
        std::string path, name, group;
        void* address;
        uint32_t size;
    };
    struct Callback {
        std::string path, name, group;
        ChangeCallback callback;
        void* argument;
    };
    std::vector<std::string> paths;
    std::vector<Property> properties;
    std::vector<Callback> callbacks;
    qevo::QEerrno result = qevo::QE_OK;
};

// Reads a text document into a templates or instances asset through an XML reader on `pool`
// (the workspaces the factories use); the reader's or the asset's code.
qevo::QEerrno readTemplatesText(qevo::QeIAllocPool& pool, qevo::QeGameObjectTemplatesAsset& asset, const std::string& text);
qevo::QEerrno readInstancesText(qevo::QeIAllocPool& pool, qevo::QeGameObjectInstancesAsset& asset, const std::string& text);

} // namespace qetest
