// Base of every component of a game object. An object is a tree: the root is a world-object
// component, inner nodes are component hierarchies and leaves plain components. Components are
// made and freed by the factory registered under their type's short name; release never frees
// memory itself. All operations run on the update thread.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/values/QeValueTree.h"

#include <cstdint>

namespace qevo {

class QeComponentFactoryList;
class QeGameComponentHierarchy;
class QeGameObjectAssetResolver;
class QeGameObjectBuildContext;
class QeLengthValueSerialiser;
class QeLiveEditLink;
class QeObjectTypeInfo;
struct QeLiveEditPath;

class QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "GameComp", no parent

    QeGameComponent();
    virtual ~QeGameComponent();
    QeGameComponent(const QeGameComponent&) = delete;
    QeGameComponent& operator=(const QeGameComponent&) = delete;

    virtual const QeObjectTypeInfo* getTypeInfo() const;
    // The sub-object implementing the interface whose record is `type`; null when none.
    virtual void* queryInterface(const QeObjectTypeInfo* type);
    // Reads the component's properties; the base enters the component's own scope in the context.
    virtual QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver);
    // Hands the component to the factory of its own (most derived) type; 3 when none is registered
    // (the component stays as it is).
    virtual QEerrno release(QeComponentFactoryList& factories);
    virtual QEerrno onActivate();
    virtual QEerrno onDeactivate();
    // Reads state back (archive restore, network state reader).
    virtual QEerrno serialiseState(QeLengthValueSerialiser& visitor);
    // Writes state (archive, network state writer).
    virtual QEerrno writeState(QeLengthValueSerialiser& visitor);
    // Registers the component's editable properties under `path` (in and out).
    virtual QEerrno exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument);

    QeGameComponentHierarchy* parent; // owner; null for the root
    QeValueName name;                 // within its template; zero until the builder names it
};

} // namespace qevo
