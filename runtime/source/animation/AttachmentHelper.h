// A world object's attachment helper: its named attachment points (the object's "Attachment" set)
// and the attach and detach of other objects at them, through the engine's attachment system.
// Point indexes are positions in the set and stay valid while the set lives. Update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeAttachmentPoint;
class QeAttachmentPointSet;
class QeAttachmentSystem;
class QeWorldObjectComponent;
class QeWorldObjectRecord;
} // namespace qevo

namespace game {

class AttachmentHelper {
public:
    static constexpr qevo::QEerrno kNoSuchPoint = qevo::QE_ENOENT;

    // `system` and `owner` outlive the helper; `points` may be null (an object without a set).
    AttachmentHelper(qevo::QeAttachmentSystem* system, qevo::QeWorldObjectComponent* owner,
                     qevo::QeAttachmentPointSet* points)
        : system(system), owner(owner), points(points)
    {
    }
    virtual ~AttachmentHelper();
    AttachmentHelper(const AttachmentHelper&) = delete;
    AttachmentHelper& operator=(const AttachmentHelper&) = delete;

    bool hasPointList() const { return points != nullptr; }
    // The index of the point of that name, compared without case and cut to the points' 15
    // characters; -1 when absent.
    int32_t findPointIndex(const char* name) const;
    // Null for an index outside the list.
    qevo::QeAttachmentPoint* getPoint(int32_t index) const;
    // Hang `object` at the named or indexed point: kNoSuchPoint when there is none, else the
    // attachment system's code.
    qevo::QEerrno attachToPoint(const char* name, qevo::QeWorldObjectRecord* object);
    virtual qevo::QEerrno attachToPointIndex(int32_t index, qevo::QeWorldObjectRecord* object);
    // Takes the object out of whatever it hangs from; the attachment system's code.
    virtual qevo::QEerrno detachObject(qevo::QeWorldObjectRecord* object);
    // Tells an attached object now where it hangs, which the attachment system's pass would tell
    // it only next frame; the attachment system's code.
    virtual qevo::QEerrno placeAttached(qevo::QeWorldObjectRecord* object);

    qevo::QeWorldObjectComponent* getOwner() const { return owner; }
    const qevo::QeAttachmentPointSet* getPointSet() const { return points; }

private:
    qevo::QeAttachmentSystem* system;
    qevo::QeWorldObjectComponent* owner;
    qevo::QeAttachmentPointSet* points;
};

} // namespace game
