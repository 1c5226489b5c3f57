// The hierarchical model component ("HierModel"), least form: the piece (node) names and the
// current matrix of every piece relative to the object, with lookup by name. Showing the pieces
// through render interfaces, and reading them from the model asset, come with the model
// components. Update thread.
#pragma once
#include "engine/systems/world/QeGameComponent.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
struct QeMatrix4;

class QeHierarchicalModelComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "HierModel", parent "GameComp"
    static const uint32_t kNameLength = 32;

    QeHierarchicalModelComponent() = default;
    ~QeHierarchicalModelComponent() override;
    const QeObjectTypeInfo* getTypeInfo() const override;

    // `count` pieces from `pool`, names empty and matrices the identity; 12 when the pool refuses
    // (the component keeps no pieces then). Earlier pieces are freed.
    QEerrno setPieceCount(QeIAllocPool& pool, uint32_t count);
    // Stores the name as the model asset does: a leading "x", digits and "_" are dropped; cut to 31.
    void setPieceName(uint32_t piece, const char* text);
    // The first piece whose stored name equals `text` without its "x<digits>_" prefix (exact
    // case); -1 when none.
    int32_t findPiece(const char* text) const;
    // The piece's current matrix relative to the object; false and the identity for a bad index.
    bool getPieceTransform(int32_t piece, QeMatrix4* out) const;
    uint32_t getPieceCount() const { return pieceCount; }

    QeMatrix4* pieceMatrices = nullptr; // pieceCount current matrices, from the pool

private:
    void freePieces();

    QeIAllocPool* pool = nullptr;
    char (*pieceNames)[kNameLength] = nullptr; // pieceCount names, from the pool
    uint32_t pieceCount = 0;
};

// The text after a leading "x", any digits and "_"; the text itself when it has no such prefix.
const char* qeSkipNodePrefix(const char* text);

} // namespace qevo
