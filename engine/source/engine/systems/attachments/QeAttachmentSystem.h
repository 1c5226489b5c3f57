// The attachment system: one record per attached world object in a flat array ordered by depth,
// so one pass from the start updates every parent before its children.
// Invariants after every public operation: records are grouped by level (level L holds the
// records from levelEnds[L-1] + 1 to levelEnds[L]) and no level is empty; a level-0 record is a
// root (parent -1) and any other record's parent is in the level above; every record's child has
// its attachment index equal to the record's index and no record is empty; a root has at least
// one child. No lock: the update, the console commands and object building and release must not
// use it at the same time (all on the update thread).
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/attachments/QeAttachmentPointRegistry.h"

#include <cstdint>

namespace qevo {

class QeAttachmentPoint;
class QeAttachmentSystem;
class QeDebugTextScreen;
class QeIAllocPool;
class QeWorldObjectComponent;
class QeWorldObjectRecord;

struct alignas(16) QeAttachmentRecord {
    QeWorldObjectComponent* child; // null in an empty slot
    QeAttachmentPoint* point;      // of the parent; null for the parent's origin
    int32_t parentIndex;           // -1 for a root
    QeMatrix4 matrix;              // the child's world matrix, computed by update
    QeAttachmentSystem* system;

    // The record at the parent index; null for a root or an index beyond the array.
    QeAttachmentRecord* parentRecord() const;
};

struct QeAttachmentRemap {
    int32_t oldIndex;
    int32_t newIndex;
};

// A record taken out while its subtree moves; its parent is kept as the parent's object, since
// the parent's index changes while the records are out.
struct alignas(16) QeAttachmentStashEntry {
    int32_t targetLevel;
    QeWorldObjectComponent* parentObject; // null: the record becomes a root
    QeAttachmentRecord record;
};

class QeAttachmentSystem {
public:
    explicit QeAttachmentSystem(QeIAllocPool& pool); // arrays empty, from pool, no maximum
    ~QeAttachmentSystem();
    QeAttachmentSystem(const QeAttachmentSystem&) = delete;
    QeAttachmentSystem& operator=(const QeAttachmentSystem&) = delete;

    // Hangs `child` from `parent` at `point` (null: the parent's origin); a child attached
    // elsewhere moves with everything that hangs from it. 1 for the same object, a cycle or a
    // missing object; 12 when an array cannot grow.
    QEerrno attach(QeWorldObjectComponent* parent, QeWorldObjectComponent* child, QeAttachmentPoint* point);
    // Takes the child out: it is told its own world matrix again; a parent left childless that
    // is a root leaves too; the child's children with children of their own become roots, the
    // others leave. 14 for null, 1 when the child has no record or is a root.
    QEerrno detach(QeWorldObjectComponent* child);
    // detach of the record's root component; with none the thread's error is 1 and the result 14.
    QEerrno detachObject(QeWorldObjectRecord* record);
    // Takes the object out whatever its place: a root loses all its children (see detach) and
    // with them its record. For an object that is going away; 0 when it had no record.
    QEerrno removeObject(QeWorldObjectComponent* object);
    // Every child leaves (attachment index -1, told its own world matrix); all arrays emptied.
    void clear();
    // Every record in index order: a root takes its child's world matrix; any other record
    // child x point x parent (row vectors), and the child's transform listeners hear it.
    void update();
    // The child's record matrix computed and told to its listeners at once, as update does, from
    // the parent's matrix as it stands (a root's own world matrix, else the parent's record of
    // the last update): an object attached after this frame's update would otherwise stand a
    // frame at its own matrix. 14 for null, 1 when the child has no record or is a root.
    QEerrno place(QeWorldObjectComponent* child);
    // Three debug lines (records and parents, level ends, records by level).
    void printTree(QeDebugTextScreen& screen) const;
    // The point of that name of the object's "Attachment" component; null (thread error 1)
    // without a root or such a component, null when no point has the name.
    QeAttachmentPoint* findPoint(QeWorldObjectRecord* record, const char* name) const;

    // The index of the object's record; -1 when it has none.
    int32_t findRecord(const QeWorldObjectComponent* object) const;
    QeAttachmentRecord* recordAt(int32_t index);
    const QeAttachmentRecord* recordAt(int32_t index) const;
    uint32_t getRecordCount() const { return records.size(); }
    uint32_t getLevelCount() const { return levelEnds.size(); }
    int32_t getLevelEnd(uint32_t level) const { return levelEnds[level]; }
    int32_t levelOf(int32_t index) const; // -1 beyond the last level
    // True when every invariant holds (a test and debug check).
    bool validate() const;

    QeAttachmentPointRegistry registry;

private:
    QeAttachmentRecord makeRecord(QeWorldObjectComponent* child, QeAttachmentPoint* point, int32_t parentIndex);
    QEerrno insertAtLevelEnd(uint32_t level, const QeAttachmentRecord& record, int32_t* outIndex);
    QEerrno reserveOne();
    void removeRecord(int32_t index);
    void clearRecord(int32_t index);
    void removeEmptyRecords();
    void applyRemaps();
    bool hasChildren(int32_t index) const;
    QEerrno moveSubtree(int32_t index, uint32_t targetLevel, QeWorldObjectComponent* newParent);
    QEerrno reinsertStash();
    void placeRecord(int32_t index, const QeAttachmentRecord& record, int32_t fromIndex);
    // rec.matrix = child x point x parentMatrix; the child's listeners hear it.
    static void composeChild(QeAttachmentRecord& rec, const QeMatrix4& parentMatrix);

    QeIAllocPool& pool;
    QeArray<QeAttachmentRecord> records;
    QeArray<int32_t> levelEnds;              // last record index of each level
    QeArray<QeAttachmentRemap> remaps;        // moves not yet applied to parent indices
    QeArray<QeAttachmentStashEntry> stash;    // records out during a subtree move
};

} // namespace qevo
