// Hierarchical model component, least form: piece names and matrices with lookup by name.
#include "engine/systems/world/QeHierarchicalModelComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstdio>
#include <cstring>

namespace qevo {

// Keeps a name and a matrix for each piece of a model in two parallel arrays that share one index.
// setPieceCount allocates both and must come before names or matrices are set; findPiece then
// turns a name into the index that getPieceTransform takes. Names lose their node prefix both when
// stored and when looked up, so either spelling finds the piece.
const QeObjectTypeInfo QeHierarchicalModelComponent::typeInfo("HierModel", "QeHierarchicalModelComponent",
                                                              &QeGameComponent::typeInfo);

// "x12_wheel" and "x_wheel" both give "wheel", since the digits are optional; "x12wheel" has no
// underscore after the digits and comes back whole. Null comes back as null.
const char* qeSkipNodePrefix(const char* text)
{
    if (text == nullptr || text[0] != 'x')
        return text;
    const char* p = text + 1;
    while (*p >= '0' && *p <= '9')
        ++p;
    return *p == '_' ? p + 1 : text;
}

QeHierarchicalModelComponent::~QeHierarchicalModelComponent() { freePieces(); }

const QeObjectTypeInfo* QeHierarchicalModelComponent::getTypeInfo() const { return &typeInfo; }

void QeHierarchicalModelComponent::freePieces()
{
    if (pool != nullptr) {
        if (pieceNames != nullptr)
            pool->deallocate(pieceNames);
        if (pieceMatrices != nullptr)
            pool->deallocate(pieceMatrices);
    }
    pieceNames = nullptr;
    pieceMatrices = nullptr;
    pieceCount = 0;
}

QEerrno QeHierarchicalModelComponent::setPieceCount(QeIAllocPool& newPool, uint32_t count)
{
    // Must run before the pool is replaced, because the old arrays go back to the pool they came
    // from.
    freePieces();
    pool = &newPool;
    if (count == 0)
        return QE_OK;
    void* names = newPool.allocate(count * kNameLength, 4);
    void* matrices = newPool.allocate(count * uint32_t(sizeof(QeMatrix4)), 16);
    // The members are set only after both allocations succeed, so a failure frees whichever block
    // was obtained and leaves the component with no pieces.
    if (names == nullptr || matrices == nullptr) {
        if (names != nullptr)
            newPool.deallocate(names);
        if (matrices != nullptr)
            newPool.deallocate(matrices);
        return qeSetErrno(QE_ENOMEM);
    }
    memset(names, 0, count * kNameLength);
    pieceNames = static_cast<char(*)[kNameLength]>(names);
    pieceMatrices = static_cast<QeMatrix4*>(matrices);
    for (uint32_t i = 0; i < count; ++i)
        qeMatrixIdentity(&pieceMatrices[i]);
    pieceCount = count;
    return QE_OK;
}

void QeHierarchicalModelComponent::setPieceName(uint32_t piece, const char* text)
{
    // An index out of range is ignored, and a null text stores an empty name.
    if (piece < pieceCount)
        snprintf(pieceNames[piece], kNameLength, "%s", qeSkipNodePrefix(text != nullptr ? text : ""));
}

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
    // The sign is tested before the cast, so a -1 from findPiece can be passed straight in and
    // yields the identity.
    if (piece < 0 || uint32_t(piece) >= pieceCount) {
        qeMatrixIdentity(out);
        return false;
    }
    *out = pieceMatrices[piece];
    return true;
}

} // namespace qevo
