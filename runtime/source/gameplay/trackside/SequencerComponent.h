// The track's sequencer document: a "Sequencer" component names its document ("sequencerData",
// an XML asset) and, when built, has the sequencer read it into its sequence set (the set
// pieces already active bind to the new tracks). Released or deactivated, it unloads the whole
// sequence set and drops the document. Update thread only.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
class QeXmlAsset;
} // namespace qevo

namespace game {

class SequencerSystem;

class SequencerComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "Sequencer", parent "GameComp"
    static constexpr const char* kDocumentProperty = "sequencerData";
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    explicit SequencerComponent(SequencerSystem* system = nullptr) : system(system) {}
    ~SequencerComponent() override; // drops what release has not

    // The base's error as it is. A missing "sequencerData", an asset that is not an XML document
    // or no sequencer loads nothing and still answers 0.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno onDeactivate() override; // the sequence set unloaded, the document dropped
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override; // as deactivation, then the base's

    qevo::QeXmlAsset* getDocument() const { return document; }

private:
    void unload();

    SequencerSystem* system;              // not owned; null: nothing to load into
    qevo::QeXmlAsset* document = nullptr; // a reference is held while loaded
};

// Registers the "Sequencer" factory on `list`: its components come from `pool` and load into
// `system`; the list's add result.
qevo::QEerrno registerSequencerComponentFactory(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                                SequencerSystem* system);

} // namespace game
