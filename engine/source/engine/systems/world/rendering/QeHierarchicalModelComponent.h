// The hierarchical model component ("HierModel"): a tree of model pieces from a hierarchical
// model asset with up to five levels of detail. One QeRenderModel stands for the whole hierarchy;
// every piece of every level is a QeRenderMeshGroup placed by the component. The piece tree
// (names, parents, the order parents-first, the local matrices) comes from the level-0 asset,
// which the asset reader guarantees to be a forest. Update thread.
#pragma once
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeITransformListener.h"
#include "engine/systems/world/links/QePartLinkInterface.h"

#include <cstdint>

namespace qevo {

class QeExistComponent;
class QeHierarchicalModelAsset;
class QeIAllocPool;
class QeIRnInterface;
class QeRenderModel;
class QeWorldObjectComponent;
struct QeMatrix4;

class QeHierarchicalModelComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "HierModel", parent "GameComp"
    static const uint32_t kNameLength = 32;
    static const uint32_t kLevels = 5;

    QeHierarchicalModelComponent() : listener(*this), linkListener(*this) {}
    ~QeHierarchicalModelComponent() override;
    const QeObjectTypeInfo* getTypeInfo() const override;
    // The transform listener and the part-link listener that hears of the parent model's object.
    void* queryInterface(const QeObjectTypeInfo* type) override;

    // Reads the levels and builds the render interfaces: 22 when no level has an asset, 14 for a
    // piece whose name the level-0 table lacks or that is met twice, 5 when an interface cannot
    // be made, 12 out of memory.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // Drops the parent link first (the parent's model hears the detach), then frees everything.
    QEerrno release(QeComponentFactoryList& factories) override;
    // Shows every piece of every level; registers the parent link when initialise could not (the
    // object's Exist component had no id yet).
    QEerrno onActivate() override;
    QEerrno onDeactivate() override; // hides them
    // Group "transforms" on "update-thread": each piece's current local matrix by its name.
    QEerrno exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument) override;

    // `count` pieces from `pool` without an asset: names empty, matrices the identity, every
    // piece after the first a child of piece 0. 12 when the pool refuses (no pieces then). Earlier
    // pieces are freed.
    QEerrno setPieceCount(QeIAllocPool& pool, uint32_t count);
    // The pieces of the asset's model table (names, tree, matrices), as level 0 gives them; 12
    // when the pool refuses. Earlier pieces are freed.
    QEerrno setPieces(QeIAllocPool& pool, const QeHierarchicalModelAsset& asset);
    // Stores the name as the model asset does: a leading "x", digits and "_" are dropped; cut to 31.
    void setPieceName(uint32_t piece, const char* text);
    // The first piece whose stored name equals `text` without its "x<digits>_" prefix (exact
    // case); -1 when none.
    int32_t findPiece(const char* text) const;
    // The piece's current matrix relative to the object: its local matrix times those of its
    // ancestors up to piece 0. False and the identity for a piece that is not piece 0 or below it.
    bool getPieceTransform(int32_t piece, QeMatrix4* out) const;
    uint32_t getPieceCount() const { return pieceCount; }
    // Poses a piece: its current local matrix becomes the one that puts it at `objectMatrix`
    // relative to the object (its ancestors' current matrices divided out), so a later placement
    // draws it there. False, nothing changed, for a piece that is not piece 0 or below it, or
    // whose ancestors' matrices cannot be inverted.
    bool posePiece(int32_t piece, const QeMatrix4& objectMatrix);

    // Places every piece from `base` (the object's world matrix): each piece once, parents
    // first, then one bound command to the hierarchy model.
    void placePieces(const QeMatrix4& base);
    // The live-edit change callback: places the pieces from the object's current matrix.
    static void onTransformsEdited(void* self);

    // The parent model's object ("parentModel", read only when the object has an Exist component);
    // null when none is named.
    const uint8_t* getParentModel() const { return hasParent ? parentModel : nullptr; }
    bool isParentLinkRegistered() const { return parentRegistered; }
    bool isLinkedToParent() const { return linkedToParent; }

    QeMatrix4* pieceMatrices = nullptr; // pieceCount current local matrices, from the pool
    QeIRnInterface** levelPieces[kLevels] = {}; // per level pieceCount mesh groups (null: none)
    QeRenderModel* hierarchyModel = nullptr;

private:
    class Listener : public QeITransformListener {
    public:
        explicit Listener(QeHierarchicalModelComponent& owner) : owner(owner) {}
        void onTransformChanged(const float* worldMatrix) override;
        QeHierarchicalModelComponent& owner;
    };

    // While the parent model's object is present, the parent's hierarchy model holds this one:
    // command 5 when the link goes live, 6 when it ends.
    class LinkListener : public QePartLinkInterface {
    public:
        explicit LinkListener(QeHierarchicalModelComponent& owner) : owner(owner) {}
        QEerrno onPartLinked(QeGameComponent* part, const uint8_t watchName[16]) override;
        QEerrno onPartUnlinked(QeGameComponent* part, const uint8_t watchName[16]) override;
        QeHierarchicalModelComponent& owner;
    };

    QeExistComponent* findExist();
    void registerParentLink();
    void unregisterParentLink();
    void tellParent(QeGameComponent* part, const uint8_t watchName[16], bool linked);
    void freePieces();
    void freeInterfaces();
    QEerrno allocatePieces(QeIAllocPool& pool, uint32_t count);
    QEerrno buildLevel(uint32_t level, const QeHierarchicalModelAsset& asset, const char* objectName);
    void postAll(bool shown);

    Listener listener;
    LinkListener linkListener;
    uint8_t parentModel[16] = {};
    bool hasParent = false;        // a parent model is named and the object has an Exist component
    bool parentRegistered = false; // the event link to the parent's object is in the link table
    bool linkedToParent = false;   // the parent's hierarchy model holds this one
    QeIAllocPool* pool = nullptr;
    char (*pieceNames)[kNameLength] = nullptr; // pieceCount names, from the pool
    int32_t* pieceParents = nullptr;           // pieceCount; -1 for a root
    uint32_t* pieceOrder = nullptr;            // pieceCount, parents first
    QeMatrix4* initialMatrices = nullptr;      // pieceCount, as read from the level-0 asset
    QeMatrix4* placed = nullptr;               // pieceCount scratch of one placement pass
    uint32_t pieceCount = 0;
    uint32_t levelPieceCounts[kLevels] = {};
    QeWorldObjectComponent* object = nullptr; // owner; null when built outside a world object
};

// The factory of "HierModel" components.
extern QeComponentFactoryOf<QeHierarchicalModelComponent> g_hierarchicalModelComponentFactory;

// The text after a leading "x", any digits and "_"; the text itself when it has no such prefix.
const char* qeSkipNodePrefix(const char* text);

} // namespace qevo
