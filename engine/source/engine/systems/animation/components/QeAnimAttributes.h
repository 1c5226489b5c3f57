// What the anim components read from their object while it is built: template attributes of the
// component's scope and the sibling components they work with.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeAnimClipAsset;
class QeEventComponent;
class QeGameComponent;
class QeGameObjectAssetResolver;
class QeGameObjectScopeChain;
class QeIPoseContainer;

// Each leaves *out alone and returns 87 when no scope has the attribute, 22 for another type.
QEerrno qeAnimReadAssetId(const QeGameObjectScopeChain& chain, const char* name, uint64_t* out);
QEerrno qeAnimReadInt(const QeGameObjectScopeChain& chain, const char* name, int32_t* out);
QEerrno qeAnimReadBool(const QeGameObjectScopeChain& chain, const char* name, bool* out);
QEerrno qeAnimReadFloat(const QeGameObjectScopeChain& chain, const char* name, float* out);

// The loaded clip of that id with one reference taken; null when none is loaded or the asset is
// of another kind.
QeAnimClipAsset* qeAnimAcquireClip(QeGameObjectAssetResolver& resolver, uint64_t assetId);

// The siblings of `component` in its object (all null without a parent).
struct QeAnimSiblings {
    QeEventComponent* events = nullptr;
    QeIPoseContainer* model = nullptr; // the first sibling that answers the pose interface
    QeGameComponent* camera = nullptr; // the animated camera ("AnimCamera")
    bool hierarchicalModel = false;    // a "HierModel" sibling publishes node properties
};
QeAnimSiblings qeAnimFindSiblings(const QeGameComponent& component);

} // namespace qevo
