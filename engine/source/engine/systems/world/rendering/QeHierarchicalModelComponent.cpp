// The hierarchical model component: levels, pieces, placement and the piece tree walks. The
// piece tree is a forest listed parents-first in pieceOrder, so a placement pass visits each
// piece once and needs no recursion; a malformed table never reaches here (the asset refuses it).
#include "engine/systems/world/rendering/QeHierarchicalModelComponent.h"

#include "engine/systems/debug/QeLiveEditLink.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/attachments/QeAttachmentSystem.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/links/QeExistComponent.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeHierarchicalModelAsset.h"
#include "renderer/scene/interfaces/QeRenderMeshGroup.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/plugins/QeRnModelPlugin.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

namespace qevo {

// Draws one object as a tree of named pieces with up to five levels of detail. initialise takes
// the tree from level 0, creates the hierarchy model and gives each level a mesh group per drawn
// piece, matched by name. From then on a moved object or a live edit leads to placePieces, which
// multiplies down the tree and posts the result to the levels. Separately, an event link to a
// parent object attaches this hierarchy model to the parent's and detaches it again. release
// undoes the link before the models.
const QeObjectTypeInfo QeHierarchicalModelComponent::typeInfo("HierModel", "QeHierarchicalModelComponent",
                                                              &QeGameComponent::typeInfo);

// Its pool is also the fallback in initialise for a component that has not been given one.
QeComponentFactoryOf<QeHierarchicalModelComponent> g_hierarchicalModelComponentFactory("HierModel");

namespace {

// Both lists are indexed by level, so an entry here and the range at the same place belong
// together. Level 0 goes by "guid".
const char* const kLevelIds[QeHierarchicalModelComponent::kLevels] = {"guid", "lod1", "lod2", "lod3", "lod4"};
const char* const kRangeIds[QeHierarchicalModelComponent::kLevels] = {"range0", "range1", "range2", "range3",
                                                                      "range4"};

// The watch name of the event link to the parent model's object.
const char kParentWatch[16] = "parentModel";

// The name has 11 letters and the rest of its 16 bytes are zero. tellParent compares the whole
// field, so that padding is part of the name.
QeEventLinkWords parentWatchWords()
{
    QeEventLinkWords words;
    memcpy(words.words, kParentWatch, sizeof(words.words));
    return words;
}

// The first component of `type` in the tree under `component`, depth first; null when none.
QeGameComponent* findInTree(QeGameComponent* component, const QeObjectTypeInfo* type)
{
    // A node is tested before its children, and just a QeGameComponentHierarchy is searched
    // further down. A null component is allowed and finds nothing.
    if (component == nullptr)
        return nullptr;
    if (component->getTypeInfo()->isA(type))
        return component;
    if (!component->getTypeInfo()->isA(&QeGameComponentHierarchy::typeInfo))
        return nullptr;
    QeGameComponentHierarchy& node = *static_cast<QeGameComponentHierarchy*>(component);
    for (uint32_t i = 0; node.children != nullptr && i < node.count; ++i) {
        if (QeGameComponent* found = findInTree(node.children[i], type))
            return found;
    }
    return nullptr;
}

// Gives null without a manager, without the resource or when the id belongs to another type;
// buildLevel passes that null on to the mesh group.
QeRnMeshGroupResource* findMeshGroup(uint64_t id)
{
    QeRnProxyObjectManager* manager = qeRnGetProxyObjectManager();
    QeRnResource* resource = manager != nullptr ? manager->findResource(id) : nullptr;
    return resource != nullptr && resource->getTypeInfo()->isA(&QeRnMeshGroupResource::typeInfo)
               ? static_cast<QeRnMeshGroupResource*>(resource)
               : nullptr;
}

} // namespace

// Returns a pointer into `text`, not a copy. "x12_door" gives "door", and "x_door" does too, as
// the digits may be absent. "x12door" has no underscore after the digits and comes back whole, and
// null stays null.
const char* qeSkipNodePrefix(const char* text)
{
    if (text == nullptr || text[0] != 'x')
        return text;
    const char* p = text + 1;
    while (*p >= '0' && *p <= '9')
        ++p;
    return *p == '_' ? p + 1 : text;
}

// release has normally freed both already. Both calls leave null pointers behind, so the repeat
// does nothing.
QeHierarchicalModelComponent::~QeHierarchicalModelComponent()
{
    freeInterfaces();
    freePieces();
}

const QeObjectTypeInfo* QeHierarchicalModelComponent::getTypeInfo() const { return &typeInfo; }

// Types are compared by address, so a derived type does not match. The cast to the interface
// before the change to void* matters: the caller casts back to that interface and needs its exact
// address.
void* QeHierarchicalModelComponent::queryInterface(const QeObjectTypeInfo* type)
{
    if (type == &QeITransformListener::typeInfo)
        return static_cast<QeITransformListener*>(&listener);
    if (type == &QePartLinkInterface::typeInfo)
        return static_cast<QePartLinkInterface*>(&linkListener);
    return nullptr;
}

// The Exist component may sit in any branch of the object, so the search climbs to the root and
// then goes down. The result is looked up afresh at each call.
QeExistComponent* QeHierarchicalModelComponent::findExist()
{
    QeGameComponent* root = this;
    while (root->parent != nullptr)
        root = root->parent;
    return static_cast<QeExistComponent*>(findInTree(root, &QeExistComponent::typeInfo));
}

// Called from both initialise and onActivate; parentRegistered keeps the link from being added
// twice.
void QeHierarchicalModelComponent::registerParentLink()
{
    if (!hasParent || parentRegistered)
        return;
    QeExistComponent* exist = findExist();
    if (exist == nullptr || exist->getObjectId() == nullptr)
        return; // not initialised yet: activation tries again
    const QEerrno err = exist->addEventLink(parentModel, parentWatchWords());
    // Past these two the link is listed; other codes come from going live at once.
    if (err != QE_EFAULT && err != QE_ENOMEM)
        parentRegistered = true;
}

void QeHierarchicalModelComponent::unregisterParentLink()
{
    if (!parentRegistered)
        return;
    // Cleared before the removal, so a nested call arriving from it returns at once.
    parentRegistered = false;
    // Removing a live link detaches this model through the link listener.
    if (QeExistComponent* exist = findExist())
        exist->removeEventLink(parentModel, parentWatchWords());
}

// The listener also hears of the object's other links, so the watch name is checked first.
// linkedToParent pairs the posts: a second "linked" does not attach again, and an "unlinked"
// without an attach before it posts nothing.
void QeHierarchicalModelComponent::tellParent(QeGameComponent* part, const uint8_t watchName[16], bool linked)
{
    if (!hasParent || hierarchyModel == nullptr || memcmp(watchName, kParentWatch, sizeof(kParentWatch)) != 0)
        return;
    auto* parentModelComponent =
        static_cast<QeHierarchicalModelComponent*>(findInTree(part, &QeHierarchicalModelComponent::typeInfo));
    if (parentModelComponent == nullptr || parentModelComponent == this ||
        parentModelComponent->hierarchyModel == nullptr)
        return;
    if (linked && !linkedToParent) {
        parentModelComponent->hierarchyModel->postAttach(*hierarchyModel);
        linkedToParent = true;
    } else if (!linked && linkedToParent) {
        parentModelComponent->hierarchyModel->postDetach(*hierarchyModel);
        linkedToParent = false;
    }
}

// Reports QE_OK whatever tellParent found, so a parent object without a hierarchical model does
// not make the link fail.
QEerrno QeHierarchicalModelComponent::LinkListener::onPartLinked(QeGameComponent* part, const uint8_t watchName[16])
{
    owner.tellParent(part, watchName, true);
    return QE_OK;
}

QEerrno QeHierarchicalModelComponent::LinkListener::onPartUnlinked(QeGameComponent* part, const uint8_t watchName[16])
{
    owner.tellParent(part, watchName, false);
    return QE_OK;
}

// The pool pointer is kept, because freeInterfaces and a later initialise still use it.
void QeHierarchicalModelComponent::freePieces()
{
    if (pool != nullptr) {
        void* blocks[] = {pieceNames, pieceMatrices, pieceParents, pieceOrder, initialMatrices, placed};
        for (void* block : blocks)
            if (block != nullptr)
                pool->deallocate(block);
    }
    pieceNames = nullptr;
    pieceMatrices = initialMatrices = placed = nullptr;
    pieceParents = nullptr;
    pieceOrder = nullptr;
    pieceCount = 0;
}

void QeHierarchicalModelComponent::freeInterfaces()
{
    for (uint32_t level = 0; level < kLevels; ++level) {
        QeIRnInterface** pieces = levelPieces[level];
        if (pieces == nullptr)
            continue;
        for (uint32_t i = 0; i < levelPieceCounts[level]; ++i) {
            if (pieces[i] != nullptr) {
                // Hidden before it is deleted. The cast holds because buildLevel stores nothing
                // but QeRenderMeshGroup objects here.
                pieces[i]->postFlag(false);
                qeDeleteFromPool(pool, static_cast<QeRenderMeshGroup*>(pieces[i]));
            }
        }
        pool->deallocate(pieces);
        levelPieces[level] = nullptr;
        levelPieceCounts[level] = 0;
    }
    qeDeleteFromPoolAndNull(pool, hierarchyModel);
}

// Old blocks are freed before the pool is replaced, as they must go back to the pool they came
// from. Apart from the names the new arrays are left unset, and setPieceCount and setPieces fill
// them.
QEerrno QeHierarchicalModelComponent::allocatePieces(QeIAllocPool& newPool, uint32_t count)
{
    freePieces();
    pool = &newPool;
    if (count == 0)
        return QE_OK;
    const uint32_t matrixBytes = count * uint32_t(sizeof(QeMatrix4));
    pieceNames = static_cast<char(*)[kNameLength]>(newPool.allocate(count * kNameLength, 4));
    pieceMatrices = static_cast<QeMatrix4*>(newPool.allocate(matrixBytes, 16));
    initialMatrices = static_cast<QeMatrix4*>(newPool.allocate(matrixBytes, 16));
    placed = static_cast<QeMatrix4*>(newPool.allocate(matrixBytes, 16));
    pieceParents = static_cast<int32_t*>(newPool.allocate(count * 4, 4));
    pieceOrder = static_cast<uint32_t*>(newPool.allocate(count * 4, 4));
    if (pieceNames == nullptr || pieceMatrices == nullptr || initialMatrices == nullptr || placed == nullptr ||
        pieceParents == nullptr || pieceOrder == nullptr) {
        freePieces();
        return qeSetErrno(QE_ENOMEM);
    }
    memset(pieceNames, 0, count * kNameLength);
    // Set last: until all six arrays exist the count stays 0 and no loop over the pieces touches
    // them.
    pieceCount = count;
    return QE_OK;
}

// Makes a flat tree without an asset: piece 0 is the root and the others hang from it, so a count
// of 3 gives the parents -1, 0, 0. Index order is then already parents first. The names stay empty
// until setPieceName.
QEerrno QeHierarchicalModelComponent::setPieceCount(QeIAllocPool& newPool, uint32_t count)
{
    const QEerrno err = allocatePieces(newPool, count);
    if (err != QE_OK)
        return err;
    for (uint32_t i = 0; i < count; ++i) {
        qeMatrixIdentity(&pieceMatrices[i]);
        initialMatrices[i] = pieceMatrices[i];
        pieceParents[i] = i == 0 ? -1 : 0;
        pieceOrder[i] = i;
    }
    return QE_OK;
}

// Copies the asset's tables, so posing or editing a piece leaves the asset as it was.
// initialMatrices keeps the asset's own pose while pieceMatrices may change.
QEerrno QeHierarchicalModelComponent::setPieces(QeIAllocPool& newPool, const QeHierarchicalModelAsset& asset)
{
    const uint32_t count = asset.getPieceCount();
    const QEerrno err = allocatePieces(newPool, count);
    if (err != QE_OK)
        return err;
    const QeHierModelPiece* pieces = asset.getPieces();
    for (uint32_t i = 0; i < count; ++i) {
        memcpy(pieceNames[i], pieces[i].name, kNameLength);
        pieceMatrices[i] = initialMatrices[i] = pieces[i].matrix;
        pieceParents[i] = pieces[i].parent;
        pieceOrder[i] = asset.getPieceOrder()[i];
    }
    return QE_OK;
}

// An index out of range is ignored, null text gives an empty name, and a long name is cut to
// kNameLength - 1 characters.
void QeHierarchicalModelComponent::setPieceName(uint32_t piece, const char* text)
{
    if (piece < pieceCount)
        snprintf(pieceNames[piece], kNameLength, "%s", qeSkipNodePrefix(text != nullptr ? text : ""));
}

// The prefix is dropped from the wanted name because stored names have none: "x3_door" and "door"
// find the same piece. With repeated names the lowest index wins.
int32_t QeHierarchicalModelComponent::findPiece(const char* text) const
{
    if (text == nullptr)
        return -1;
    const char* wanted = qeSkipNodePrefix(text);
    for (uint32_t i = 0; i < pieceCount; ++i) {
        if (strncmp(pieceNames[i], wanted, kNameLength) == 0)
            return int32_t(i);
    }
    return -1;
}

bool QeHierarchicalModelComponent::getPieceTransform(int32_t piece, QeMatrix4* out) const
{
    // Set first, so the caller has a usable matrix even when the answer is false.
    qeMatrixIdentity(out);
    if (piece < 0 || uint32_t(piece) >= pieceCount)
        return false;
    // Walk up from the piece: M = L(piece) x L(parent) x ... x L(0). The bound only guards the
    // walk; the tables hold no cycle.
    QeMatrix4 m = pieceMatrices[piece];
    int32_t at = piece;
    // Success means the walk ended at piece 0. A piece under another root reaches parent -1 and
    // fails. For piece 4 under 2 under 0 the product is L(4) x L(2) x L(0); for piece 0 the loop
    // does not run and L(0) is the answer.
    for (uint32_t steps = 0; at != 0 && steps < pieceCount; ++steps) {
        at = pieceParents[at];
        if (at < 0)
            return false;
        qeMatrixMultiply(&m, m, pieceMatrices[at]);
    }
    if (at != 0)
        return false;
    *out = m;
    return true;
}

// Changes just the stored matrix: the piece moves on screen with the next placePieces. When it
// returns false nothing has been changed.
bool QeHierarchicalModelComponent::posePiece(int32_t piece, const QeMatrix4& objectMatrix)
{
    QeMatrix4 ancestors;
    // Called for its answer alone: a piece that does not lead up to piece 0 cannot be posed. It
    // also ensures that pieceParents[piece] below is a valid index.
    if (!getPieceTransform(piece, &ancestors))
        return false;
    if (piece == 0) {
        pieceMatrices[0] = objectMatrix;
        return true;
    }
    // The piece sits at L(piece) x A, A its parent's transform: L(piece) = objectMatrix x A^-1.
    QeMatrix4 inverse;
    if (!getPieceTransform(pieceParents[piece], &ancestors) || !qeMatrixInverse(&inverse, ancestors))
        return false;
    // With plain translations, a parent at x = 2 and a wanted x = 5 give a local x of 3.
    qeMatrixMultiply(&pieceMatrices[piece], objectMatrix, inverse);
    return true;
}

// Computes each piece's placement from its parent's and posts it to the levels. `base` is the
// object's placement and stands in for the parent of a root.
void QeHierarchicalModelComponent::placePieces(const QeMatrix4& base)
{
    if (pieceNames == nullptr || pieceMatrices == nullptr)
        return;
    for (uint32_t k = 0; k < pieceCount; ++k) {
        // Following pieceOrder means placed[parentIndex] already holds this pass's value. In plain
        // index order a child listed before its parent would use the previous placement.
        const uint32_t i = pieceOrder[k];
        const int32_t parentIndex = pieceParents[i];
        qeMatrixMultiply(&placed[i], pieceMatrices[i], parentIndex < 0 ? base : placed[parentIndex]);
        for (uint32_t level = 0; level < kLevels; ++level) {
            // Levels share level 0's piece index, so one matrix serves them all. An entry is null
            // where the level lacks the piece or draws nothing for it.
            if (levelPieces[level] != nullptr && i < levelPieceCounts[level] && levelPieces[level][i] != nullptr)
                levelPieces[level][i]->postVectors(0, 4, placed[i].row);
        }
    }
    // Posted once, after the pieces have their new matrices.
    if (hierarchyModel != nullptr)
        hierarchyModel->postBound();
}

void QeHierarchicalModelComponent::Listener::onTransformChanged(const float* worldMatrix)
{
    QeMatrix4 base;
    // Reads 16 floats, so worldMatrix must point at a full matrix.
    memcpy(&base, worldMatrix, sizeof(base));
    owner.placePieces(base);
}

// A live edit writes straight into pieceMatrices and does not move the object, so the pieces have
// to be placed again from here. `self` is the component registered in exposeToLiveEdit.
void QeHierarchicalModelComponent::onTransformsEdited(void* self)
{
    QeHierarchicalModelComponent& c = *static_cast<QeHierarchicalModelComponent*>(self);
    if (c.object == nullptr)
        return;
    QeMatrix4 base;
    memcpy(&base, c.object->worldMatrix, sizeof(base));
    // While attached, the attachment system holds the object's real placement.
    if (c.object->attachmentSystem != nullptr) {
        const QeAttachmentRecord* record = c.object->attachmentSystem->recordAt(c.object->attachmentIndex);
        // The index alone does not prove that the record is this object's, so its child is
        // compared before the matrix is used.
        if (record != nullptr && record->child == c.object)
            base = record->matrix;
    }
    c.placePieces(base);
}

// Gives one level its mesh groups. The array has an entry for each of the component's pieces, not
// the asset's: if "door" is record 0 of level 1 but piece 5 of the tree, its group goes to
// levelPieces[1][5].
QEerrno QeHierarchicalModelComponent::buildLevel(uint32_t level, const QeHierarchicalModelAsset& asset,
                                                 const char* objectName)
{
    (void)objectName; // the render side names mesh groups by resource, not by object
    const uint32_t count = asset.getPieceCount();
    if (count != 0 && pieceCount != 0) {
        levelPieces[level] = static_cast<QeIRnInterface**>(pool->allocate(pieceCount * uint32_t(sizeof(void*)), 8));
        if (levelPieces[level] == nullptr)
            return qeSetErrno(QE_ENOMEM);
        memset(levelPieces[level], 0, pieceCount * sizeof(void*));
        levelPieceCounts[level] = pieceCount;
    }
    const QeHierModelPiece* pieces = asset.getPieces();
    for (uint32_t j = 0; j < count; ++j) {
        const int32_t index = findPiece(pieces[j].name);
        // A level may leave out pieces but not add any, and a name whose slot is already filled is
        // refused, as a second group would displace the first.
        if (index < 0 || levelPieces[level] == nullptr || levelPieces[level][index] != nullptr) {
            qeTrace("QeHierarchicalModelComponent: level %u piece \"%s\" is unknown or repeated\n", level,
                    pieces[j].name);
            return qeSetErrno(QE_EFAULT);
        }
        if (pieces[j].modelId == 0)
            continue;
        QeRenderMeshGroup* group = qeNewFromPool<QeRenderMeshGroup>(pool, findMeshGroup(pieces[j].modelId), false,
                                                                    uint8_t(0), nullptr);
        // Groups made before a failure stay in levelPieces, where freeInterfaces finds them.
        if (group == nullptr)
            return qeSetErrno(QE_EIO);
        levelPieces[level][index] = group;
        // Starts the group at its piece's local matrix from the asset; placePieces later posts the
        // full placement.
        group->postVectors(0, 4, initialMatrices[index].row);
    }
    return QE_OK;
}

// The order matters: the piece tree has to exist before buildLevel looks names up, and the
// hierarchy model before the parent link and the rows.
QEerrno QeHierarchicalModelComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    const QeGameObjectScopeChain& chain = context.scopeChain;
    object = WorldObject::ownerOf(*this);
    QeIAllocPool* ownPool = pool != nullptr ? pool : g_hierarchicalModelComponentFactory.pool;
    if (ownPool == nullptr)
        return qeSetErrno(QE_EFAULT);
    pool = ownPool;

    uint32_t maxModels = 0;
    chain.getSized("maxModelsInHierarchy", &maxModels, 4);
    // Only an object that can be linked (it has an Exist component) hangs under a parent model.
    static const uint8_t kNoParent[16] = {};
    hasParent = findExist() != nullptr && chain.getValue("parentModel", parentModel) == QE_OK &&
                memcmp(parentModel, kNoParent, sizeof(kNoParent)) != 0;
    float ranges[kLevels];
    for (uint32_t level = 0; level < kLevels; ++level) {
        ranges[level] = 0.0f;
        chain.getFloat(kRangeIds[level], &ranges[level]);
        if (ranges[level] == 0.0f)
            ranges[level] = FLT_MAX; // the level never hands over to the next
    }

    const QeHierarchicalModelAsset* assets[kLevels] = {};
    QeRnModelLevelDesc found[kLevels];
    uint32_t foundCount = 0;
    for (uint32_t level = 0; level < kLevels; ++level) {
        uint64_t id = 0;
        chain.getSized(kLevelIds[level], &id, 8);
        if (id == 0)
            continue;
        const QeHierarchicalModelAsset* asset = qeFindHierarchicalModelAsset(resolver, id);
        // An id that gives no hierarchical model is traced and skipped, not fatal, as long as some
        // other level is found.
        if (asset == nullptr) {
            qeTrace("QeHierarchicalModelComponent: %s 0x%016llx is no hierarchical model\n", kLevelIds[level],
                    static_cast<unsigned long long>(id));
            qeSetErrno(QE_EFAULT);
            continue;
        }
        assets[level] = asset;
        // Missing levels leave no gap: with levels 0 and 2 present, level 2 becomes found[1]. The
        // rows below are counted in the same way.
        found[foundCount++] = QeRnModelLevelDesc{asset->getPieceCount(), ranges[level]};
        // Later levels are matched against these names, so a piece that level 0 lacks makes
        // buildLevel fail.
        if (level != 0)
            continue;
        // The piece tree, names and matrices come from level 0 only.
        err = setPieces(*pool, *asset);
        if (err != QE_OK)
            return err;
    }
    if (foundCount == 0)
        return qeSetErrno(QE_EINVAL);

    hierarchyModel = qeNewFromPool<QeRenderModel>(pool, foundCount, found, hasParent, maxModels);
    if (hierarchyModel == nullptr)
        return qeSetErrno(QE_EIO);
    // Adding the link may make it live at once, and tellParent ignores it while hierarchyModel is
    // null, so the model is made first.
    registerParentLink();

    // Counts just the levels found, to agree with the order of `found`.
    uint32_t row = 0;
    for (uint32_t level = 0; level < kLevels; ++level) {
        if (assets[level] == nullptr)
            continue;
        err = buildLevel(level, *assets[level], context.getInstanceName());
        if (err != QE_OK)
            return err;
        // The hierarchy model's rows follow the asset's own piece order.
        const uint32_t count = assets[level]->getPieceCount();
        QeIRnInterface** rowPieces =
            count != 0 ? static_cast<QeIRnInterface**>(pool->allocate(count * uint32_t(sizeof(void*)), 8)) : nullptr;
        if (count != 0 && rowPieces == nullptr)
            return qeSetErrno(QE_ENOMEM);
        for (uint32_t j = 0; j < count; ++j) {
            const int32_t index = findPiece(assets[level]->getPieces()[j].name);
            // Goes back from the asset's order to the tree's index: for the "door" above, row
            // entry 0 is taken from levelPieces[1][5]. A piece without a model leaves null in the
            // row.
            rowPieces[j] = index >= 0 && levelPieces[level] != nullptr ? levelPieces[level][index] : nullptr;
        }
        hierarchyModel->postRowValues(row++, count, rowPieces);
        if (rowPieces != nullptr)
            pool->deallocate(rowPieces);
    }
    return QE_OK;
}

// The link goes first, because detaching from the parent still needs hierarchyModel, which
// freeInterfaces deletes.
QEerrno QeHierarchicalModelComponent::release(QeComponentFactoryList& factories)
{
    unregisterParentLink();
    freeInterfaces();
    freePieces();
    return QeGameComponent::release(factories);
}

void QeHierarchicalModelComponent::postAll(bool shown)
{
    for (uint32_t level = 0; level < kLevels; ++level) {
        for (uint32_t i = 0; levelPieces[level] != nullptr && i < levelPieceCounts[level]; ++i) {
            if (levelPieces[level][i] != nullptr)
                levelPieces[level][i]->postFlag(shown);
        }
    }
}

// Tries the parent link again in case the Exist component had no object id yet during initialise;
// if it is registered already, the call does nothing.
QEerrno QeHierarchicalModelComponent::onActivate()
{
    registerParentLink();
    postAll(true);
    return QE_OK;
}

// Hides the pieces but keeps the parent link, which lasts until release.
QEerrno QeHierarchicalModelComponent::onDeactivate()
{
    postAll(false);
    return QE_OK;
}

// The fields point straight into pieceMatrices, so they hold just as long as the piece arrays do.
// A failure does not stop the loop, and the last error met is the one returned.
QEerrno QeHierarchicalModelComponent::exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t)
{
    static const char* const kGroup = "update-thread";
    QEerrno result = link.registerChangeCallback(path, "transforms", &onTransformsEdited, this, kGroup);
    for (uint32_t i = 0; i < pieceCount; ++i) {
        // The extra 16 bytes hold ".position" and its terminator, so a name of full length still
        // fits.
        char position[kNameLength + 16];
        snprintf(position, sizeof(position), "%s.position", pieceNames[i]);
        // Each piece appears twice: its whole matrix of 64 bytes, and the 16 bytes of row 3, the
        // translation, for moving it alone.
        const QeLiveEditField fields[2] = {{pieceNames[i], &pieceMatrices[i], 64},
                                           {position, &pieceMatrices[i].row[3], 16}};
        const QEerrno err = link.registerProperties(path, fields, 2, kGroup);
        if (err != QE_OK)
            result = err;
    }
    return result;
}

} // namespace qevo
