// The track's AI object's link to its racing lines: the component names the AI spline document
// ("splineDataAsset", an XML asset) and, when built, hands it to the AI world's spline set;
// released, it unloads the lines again. Update thread only.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
class QeXmlAsset;
} // namespace qevo

namespace game {

class AISplineSet;

class AISplineDataComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AISplineData", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    explicit AISplineDataComponent(AISplineSet* set = nullptr) : splines(set) {}
    ~AISplineDataComponent() override; // drops what release has not

    // The base's error as it is; 87 without "splineDataAsset". A document that is missing or not
    // an XML asset, or a set that is missing, loads nothing and still answers 0.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // Drops the document, unloads the lines, then the base release.
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;

    qevo::QeXmlAsset* getDocument() const { return document; }

private:
    AISplineSet* splines;                 // the AI world's; not owned
    qevo::QeXmlAsset* document = nullptr; // a reference is held while loaded
};

// The factory "AISplineData" on `list`, its components from `pool`, each given `set`.
qevo::QEerrno registerAISplineDataComponentType(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                                AISplineSet* set);
// Components made after `set` is gone load nothing (called when its owner frees it).
void forgetAISplineDataSet(const AISplineSet* set);

} // namespace game
