// Attachment points and the bone-source interface record.
#include "engine/systems/attachments/QeAttachmentPoint.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/attachments/QeIAttachmentBoneSource.h"
#include "engine/systems/world/rendering/QeHierarchicalModelComponent.h"

#include <cstring>

namespace qevo {

// Works out where a point lies relative to its object. An offset point returns its stored matrix;
// bone and node points turn a name into an index once, at construction, then read the current bone
// or node matrix on each getMatrix call and pass it through applyOffset. A failed lookup is
// therefore not retried later. Names are kept zero-padded in 16 bytes, which lets them be compared
// as plain memory.
const QeObjectTypeInfo QeIAttachmentBoneSource::typeInfo("IAttachBones", "QeIAttachmentBoneSource");

QeIAttachmentBoneSource::~QeIAttachmentBoneSource() {}

static void copyName(char out[16], const char* text)
{
    // The zeros end the string, since strncpy writes no terminator when it cuts, and make the
    // bytes after a short name equal. "left_hand_weapon_2" is kept as "left_hand_weapo"; null
    // gives the empty name.
    memset(out, 0, 16);
    if (text != nullptr)
        strncpy(out, text, 15);
}

QeAttachmentPoint::QeAttachmentPoint(const char* text, QeAttachmentPointKind kind_) : kind(kind_)
{
    copyName(name, text);
}

QeAttachmentPoint::~QeAttachmentPoint() {}

void QeAttachmentPoint::setOffset(const QeMatrix4&) {}

bool QeAttachmentPoint::hasName(const char* text) const
{
    char wanted[16];
    copyName(wanted, text);
    // Both sides went through copyName, so names that share their first 15 characters are equal
    // here.
    return memcmp(wanted, name, sizeof(name)) == 0;
}

QeAttachmentOffsetPoint::QeAttachmentOffsetPoint(const char* text, const QeMatrix4& m)
    : QeAttachmentPoint(text, QE_ATTACHMENT_POINT_OFFSET), matrix(m)
{
}

QeMatrix4* QeAttachmentOffsetPoint::getMatrix(QeMatrix4* out) const
{
    *out = matrix;
    return out;
}

QeAttachmentFollowPoint::QeAttachmentFollowPoint(const char* text, QeAttachmentPointKind kind_)
    : QeAttachmentPoint(text, kind_), hasOffset(false)
{
    qeMatrixIdentity(&offset);
}

void QeAttachmentFollowPoint::setOffset(const QeMatrix4& m)
{
    offset = m;
    hasOffset = true;
}

QeMatrix4* QeAttachmentFollowPoint::applyOffset(QeMatrix4* out, const QeMatrix4& m) const
{
    // With row vectors the offset acts first, in the space of the bone or node, and m after it.
    // Without an offset the copy is skipped when out is already m.
    if (hasOffset)
        qeMatrixMultiply(out, offset, m);
    else if (out != &m)
        *out = m;
    return out;
}

QeAttachmentBonePoint::QeAttachmentBonePoint(const char* text, QeIAttachmentBoneSource* source_, const char* boneName)
    : QeAttachmentFollowPoint(text, QE_ATTACHMENT_POINT_BONE), boneIndex(-1), source(source_)
{
    if (source != nullptr && boneName != nullptr) {
        // The lookup runs once; getMatrix uses the stored index from then on.
        const int32_t bone = source->findBone(boneName);
        // The index is kept in 16 bits; a larger skeleton's bone counts as not found.
        boneIndex = bone >= 0 && bone <= INT16_MAX ? int16_t(bone) : int16_t(-1);
    }
}

QeMatrix4* QeAttachmentBonePoint::getMatrix(QeMatrix4* out) const
{
    QeMatrix4 m;
    // The tests run left to right, so the source is asked only when it exists and the index is
    // valid. After a failure the identity replaces m, and the offset still applies to it.
    if (source == nullptr || boneIndex < 0 || !source->getBoneMatrix(boneIndex, &m))
        qeMatrixIdentity(&m);
    return applyOffset(out, m);
}

QeAttachmentNodePoint::QeAttachmentNodePoint(const char* text, QeHierarchicalModelComponent* model_, const char* nodeName)
    : QeAttachmentFollowPoint(text, QE_ATTACHMENT_POINT_NODE), model(model_), nodeIndex(-1)
{
    if (model != nullptr)
        nodeIndex = model->findPiece(nodeName);
}

QeMatrix4* QeAttachmentNodePoint::getMatrix(QeMatrix4* out) const
{
    QeMatrix4 m;
    if (model == nullptr)
        qeMatrixIdentity(&m);
    else
        model->getPieceTransform(nodeIndex, &m); // the identity for a missing node
    return applyOffset(out, m);
}

} // namespace qevo
