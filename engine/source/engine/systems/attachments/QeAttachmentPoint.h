// Attachment points: named places on a parent object where a child hangs. An offset point is a
// fixed matrix; a bone point follows a bone of the object's pose; a node point follows a node of
// its hierarchical model. Points belong to a point set and live until the set is emptied.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeHierarchicalModelComponent;
class QeIAttachmentBoneSource;

enum QeAttachmentPointKind : uint32_t {
    QE_ATTACHMENT_POINT_OFFSET = 0,
    QE_ATTACHMENT_POINT_BONE = 1,
    QE_ATTACHMENT_POINT_NODE = 2,
};

class QeAttachmentPoint {
public:
    // The name is cut to 15 characters into zeroed 16 bytes.
    QeAttachmentPoint(const char* name, QeAttachmentPointKind kind);
    virtual ~QeAttachmentPoint();
    QeAttachmentPoint(const QeAttachmentPoint&) = delete;
    QeAttachmentPoint& operator=(const QeAttachmentPoint&) = delete;

    // The point's matrix relative to its object; returns `out`.
    virtual QeMatrix4* getMatrix(QeMatrix4* out) const = 0;
    // Bone and node points: the matrix is pre-multiplied by `offset` from now on. Offset points ignore it.
    virtual void setOffset(const QeMatrix4& offset);
    // Names compare as four 32-bit words (the name cut to 15 characters first).
    bool hasName(const char* text) const;

    char name[16];
    QeAttachmentPointKind kind;
};

class QeAttachmentOffsetPoint : public QeAttachmentPoint {
public:
    QeAttachmentOffsetPoint(const char* name, const QeMatrix4& matrix);
    QeMatrix4* getMatrix(QeMatrix4* out) const override;

    QeMatrix4 matrix;
};

// Bone and node points share the optional offset.
class QeAttachmentFollowPoint : public QeAttachmentPoint {
public:
    QeAttachmentFollowPoint(const char* name, QeAttachmentPointKind kind);
    void setOffset(const QeMatrix4& offset) override;

protected:
    // offset x `m` when the offset is set; returns `out` (which may alias `m`).
    QeMatrix4* applyOffset(QeMatrix4* out, const QeMatrix4& m) const;

public:
    QeMatrix4 offset; // identity until setOffset
    bool hasOffset;
};

class QeAttachmentBonePoint : public QeAttachmentFollowPoint {
public:
    // Looks the bone up in the source (null: no pose, bone -1).
    QeAttachmentBonePoint(const char* name, QeIAttachmentBoneSource* source, const char* boneName);
    QeMatrix4* getMatrix(QeMatrix4* out) const override; // identity without pose or bone

    int16_t boneIndex;               // -1 when the name was not found
    QeIAttachmentBoneSource* source; // the parent object's pose owner; lives as long as the object
};

class QeAttachmentNodePoint : public QeAttachmentFollowPoint {
public:
    QeAttachmentNodePoint(const char* name, QeHierarchicalModelComponent* model, const char* nodeName);
    QeMatrix4* getMatrix(QeMatrix4* out) const override; // identity without model or node

    QeHierarchicalModelComponent* model; // the parent object's model; lives as long as the object
    int32_t nodeIndex;                   // -1 when the node was not found
};

} // namespace qevo
