// The attachment system's record array: insertion displaces one record per deeper level, moves
// take whole subtrees out into the stash and put them back level by level, and index changes
// are queued as remaps and applied in bulk after each step.
#include "engine/systems/attachments/QeAttachmentSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/attachments/QeAttachmentComponent.h"
#include "engine/systems/attachments/QeAttachmentPoint.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "renderer/device/debug/QeDebugTextScreen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qevo {

// Parent index of a record taken out for a move, until its slot is emptied.
static const int32_t kTaken = -2;

// The pointer leads into the record array and holds only until records are added, removed or
// moved. A root, with parent index -1, gives null.
QeAttachmentRecord* QeAttachmentRecord::parentRecord() const
{
    return system != nullptr ? system->recordAt(parentIndex) : nullptr;
}

// The registry's constructor only stores `this`, so it does not matter that the system is still
// being built.
QeAttachmentSystem::QeAttachmentSystem(QeIAllocPool& pool_)
    : registry(pool_, this), pool(pool_), records(pool_), levelEnds(pool_), remaps(pool_), stash(pool_)
{
}

QeAttachmentSystem::~QeAttachmentSystem() {}

QeAttachmentRecord* QeAttachmentSystem::recordAt(int32_t index)
{
    return index >= 0 ? records.at(uint32_t(index)) : nullptr;
}

const QeAttachmentRecord* QeAttachmentSystem::recordAt(int32_t index) const
{
    return index >= 0 ? records.at(uint32_t(index)) : nullptr;
}

int32_t QeAttachmentSystem::findRecord(const QeWorldObjectComponent* object) const
{
    if (object == nullptr)
        return -1;
    // attachmentIndex is a shortcut, believed only when the record it addresses names this object;
    // otherwise the whole array is searched.
    const QeAttachmentRecord* r = recordAt(object->attachmentIndex);
    if (r != nullptr && r->child == object)
        return object->attachmentIndex;
    for (uint32_t i = 0; i < records.size(); ++i) {
        if (records[i].child == object)
            return int32_t(i);
    }
    return -1;
}

int32_t QeAttachmentSystem::levelOf(int32_t index) const
{
    // Each entry of levelEnds is the last index of its level, so the first end not below the index
    // names the level. With ends {1, 4, 5}, index 3 is on level 1. An index beyond the last end
    // gives -1.
    for (uint32_t level = 0; level < levelEnds.size(); ++level) {
        if (index <= levelEnds[level])
            return int32_t(level);
    }
    return -1;
}

QeAttachmentRecord QeAttachmentSystem::makeRecord(QeWorldObjectComponent* child, QeAttachmentPoint* point,
                                                  int32_t parentIndex)
{
    QeAttachmentRecord r;
    r.child = child;
    r.point = point;
    r.parentIndex = parentIndex;
    // The matrix stays the identity until update or place composes it.
    qeMatrixIdentity(&r.matrix);
    r.system = this;
    return r;
}

// Room for `extra` more records, as many new levels and a remap per level, so that the steps
// that follow cannot fail half-way.
static QEerrno reserveFor(QeArray<QeAttachmentRecord>& records, QeArray<int32_t>& levelEnds,
                          QeArray<QeAttachmentRemap>& remaps, QeArray<QeAttachmentStashEntry>& stash, uint32_t extra)
{
    // An insertion moves at most one record per level, so remaps are sized by levels and the stash
    // by records. With 5 records on 3 levels and 2 extra, this asks for 7 records, 5 levels, 5
    // remaps and 7 stash entries.
    if (records.reserve(records.size() + extra) != QE_OK || levelEnds.reserve(levelEnds.size() + extra) != QE_OK ||
        remaps.reserve(levelEnds.size() + extra) != QE_OK || stash.reserve(records.size() + extra) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    return QE_OK;
}

// Keeps the child's attachmentIndex in step with its slot, so the record must have a child. A new
// record passes -1 as fromIndex, since nothing refers to it by an old index yet.
void QeAttachmentSystem::placeRecord(int32_t index, const QeAttachmentRecord& record, int32_t fromIndex)
{
    records[uint32_t(index)] = record;
    records[uint32_t(index)].child->attachmentIndex = index;
    if (fromIndex >= 0)
        remaps.pushBack(QeAttachmentRemap{fromIndex, index}); // room reserved by the caller
}

// Needs level <= levelEnds.size() and no emptied records in the array. Inserting on level 0 with
// ends {0, 2, 4}: the new record takes slot 1, old record 1 goes to slot 3, and old record 3 goes
// to slot 5 at the end, which gives ends {1, 3, 5} and the remaps 1 to 3 and 3 to 5. The new
// record's parent lies one level up and is not displaced, so its parentIndex stays right.
QEerrno QeAttachmentSystem::insertAtLevelEnd(uint32_t level, const QeAttachmentRecord& record, int32_t* outIndex)
{
    const uint32_t levels = levelEnds.size();
    QeAttachmentRecord carry = record;
    int32_t carryFrom = -1;
    for (uint32_t l = level;; ++l) {
        if (l + 1 >= levels) {
            // The last level (or a new one): the carried record goes on the end of the array.
            const int32_t slot = int32_t(records.size());
            QEerrno err = records.pushBack(carry);
            if (err != QE_OK)
                return err;
            // Beyond the last level the record opens a new one, whose end is its own slot.
            if (l >= levels)
                err = levelEnds.pushBack(slot);
            else
                levelEnds[l] = slot;
            if (err != QE_OK) {
                // Without an end covering it the record would belong to no level, so it is taken
                // off again.
                records.eraseAt(uint32_t(slot));
                return err;
            }
            placeRecord(slot, carry, carryFrom);
            // Only the first record placed is the one asked for; later rounds place displaced
            // ones.
            if (l == level)
                *outIndex = slot;
            break;
        }
        // The first record of the next level gives up its slot and goes to that level's end.
        const int32_t slot = levelEnds[l] + 1;
        // The copy must be made before placeRecord overwrites the slot.
        const QeAttachmentRecord displaced = records[uint32_t(slot)];
        placeRecord(slot, carry, carryFrom);
        levelEnds[l] = slot;
        if (l == level)
            *outIndex = slot;
        carry = displaced;
        // Children of the displaced record still name this slot as their parent; the remap
        // corrects them.
        carryFrom = slot;
    }
    applyRemaps();
    return QE_OK;
}

// Rewrites parent indices in one pass over the records. With the remaps 1 to 3 and 3 to 5, a
// parent index of 1 has to become 3 and stop there; following it on to 5 would give the child the
// wrong parent.
void QeAttachmentSystem::applyRemaps()
{
    if (remaps.isEmpty())
        return;
    for (uint32_t i = 0; i < records.size(); ++i) {
        QeAttachmentRecord& r = records[i];
        for (uint32_t k = 0; k < remaps.size(); ++k) {
            if (remaps[k].oldIndex == r.parentIndex) {
                r.parentIndex = remaps[k].newIndex;
                break; // one replacement: remaps are applied after every step, so none chain
            }
        }
    }
    remaps.clear();
}

// Empties a record but leaves its slot, so indices and level ends stay valid while a caller is
// still walking the array. removeEmptyRecords closes the gaps later.
void QeAttachmentSystem::clearRecord(int32_t index)
{
    QeAttachmentRecord& r = records[uint32_t(index)];
    if (r.child != nullptr) {
        QeWorldObjectComponent* child = r.child;
        // The index is reset first, so the object no longer counts as attached when its own matrix
        // is set again.
        child->attachmentIndex = -1;
        child->setWorldMatrix(child->worldMatrix, nullptr);
    }
    r.child = nullptr;
    r.point = nullptr;
    r.parentIndex = -1;
}

// Shifts the later records down by one. The record must have no children left, because a
// parentIndex equal to the removed index is not changed and would then name the next record.
void QeAttachmentSystem::removeRecord(int32_t index)
{
    // Queued remaps use the indices from before the shift, so they have to be applied first.
    applyRemaps();
    // The level has to be read while the ends still match the array.
    const int32_t level = levelOf(index);
    clearRecord(index);
    records.eraseAt(uint32_t(index));
    for (uint32_t i = uint32_t(index); i < records.size(); ++i) {
        QeAttachmentRecord& r = records[i];
        if (r.parentIndex > index)
            --r.parentIndex;
        if (r.child != nullptr)
            r.child->attachmentIndex = int32_t(i);
    }
    for (uint32_t l = uint32_t(level); l < levelEnds.size(); ++l)
        --levelEnds[l];
    // A level whose end now equals the previous level's end is empty.
    for (uint32_t l = levelEnds.size(); l-- > 0;) {
        // Removing index 0 from ends {0, 2} first gives {-1, 1}; level 0 is then empty and goes,
        // which leaves {1}.
        const int32_t previous = l > 0 ? levelEnds[l - 1] : -1;
        if (levelEnds[l] <= previous)
            levelEnds.eraseAt(l);
    }
}

void QeAttachmentSystem::removeEmptyRecords()
{
    applyRemaps();
    // Going backwards, a removal shifts only records already visited, and emptied children go
    // before their emptied parents.
    for (uint32_t i = records.size(); i-- > 0;) {
        if (records[i].child == nullptr)
            removeRecord(int32_t(i));
    }
}

bool QeAttachmentSystem::hasChildren(int32_t index) const
{
    const int32_t level = levelOf(index);
    if (level < 0 || uint32_t(level) + 1 >= levelEnds.size())
        return false;
    // Children can only be on the next level, so the search stops at its end. Emptied records do
    // not count.
    for (int32_t i = levelEnds[uint32_t(level)] + 1; i <= levelEnds[uint32_t(level) + 1]; ++i) {
        if (records[uint32_t(i)].parentIndex == index && records[uint32_t(i)].child != nullptr)
            return true;
    }
    return false;
}

// Records whose parent was taken out go too, level by level (parents come first in the array).
static void takeOutDescendants(QeArray<QeAttachmentRecord>& records, QeArray<QeAttachmentStashEntry>& stash)
{
    // One forward pass is enough: a parent is marked before its children are reached, so a whole
    // subtree follows its marked root.
    for (uint32_t j = 0; j < records.size(); ++j) {
        QeAttachmentRecord& r = records[j];
        if (r.child == nullptr || r.parentIndex < 0)
            continue;
        const QeAttachmentRecord& parent = records[uint32_t(r.parentIndex)];
        if (parent.parentIndex != kTaken || parent.child == nullptr)
            continue;
        // The parent is remembered as an object, because its index will be different when the
        // record goes back. The copy is made before the record is marked.
        stash.pushBack(QeAttachmentStashEntry{0, parent.child, r}); // room reserved by the caller
        r.parentIndex = kTaken;
    }
}

QEerrno QeAttachmentSystem::reinsertStash()
{
    // Taken slots become empty; the array closes up, then every stashed record goes back under
    // its parent (stash order puts parents first).
    for (uint32_t j = 0; j < records.size(); ++j) {
        QeAttachmentRecord& r = records[j];
        if (r.parentIndex == kTaken) {
            // The fields are reset directly instead of through clearRecord, so setWorldMatrix is
            // not called for objects that are only being moved.
            r.child->attachmentIndex = -1;
            r.child = nullptr;
            r.point = nullptr;
            r.parentIndex = -1;
        }
    }
    // Emptied slots must be gone before the insertions, which write through the child pointer of
    // records they displace.
    removeEmptyRecords();
    QEerrno result = QE_OK;
    for (uint32_t k = 0; k < stash.size(); ++k) {
        QeAttachmentStashEntry& e = stash[k];
        // The parent is looked up by object, since each insertion may move it. A null parent gives
        // -1 and makes the record a root, which has no point.
        const int32_t parentIndex = findRecord(e.parentObject);
        QeAttachmentRecord r = e.record;
        r.parentIndex = parentIndex;
        if (parentIndex < 0)
            r.point = nullptr;
        const uint32_t level = parentIndex < 0 ? 0 : uint32_t(levelOf(parentIndex) + 1);
        e.targetLevel = int32_t(level);
        int32_t index = -1;
        const QEerrno err = insertAtLevelEnd(level, r, &index); // room reserved: cannot fail
        // A failure does not stop the loop; the remaining records are still put back and the last
        // error is returned.
        if (err != QE_OK)
            result = err;
    }
    stash.clear();
    return result;
}

QEerrno QeAttachmentSystem::moveSubtree(int32_t index, uint32_t, QeWorldObjectComponent* newParent)
{
    stash.clear();
    QeAttachmentRecord& r = records[uint32_t(index)];
    // The subtree's root goes in first, so it is back in the array when its children look for it.
    // Its copy already carries the point that attach has set.
    stash.pushBack(QeAttachmentStashEntry{0, newParent, r});
    r.parentIndex = kTaken;
    takeOutDescendants(records, stash);
    return reinsertStash();
}

// Puts child under parent, adding either one when it is not in the tree yet. A child already in
// the tree is re-linked in place and moves with its descendants only if its level no longer fits.
QEerrno QeAttachmentSystem::attach(QeWorldObjectComponent* parent, QeWorldObjectComponent* child,
                                   QeAttachmentPoint* point)
{
    if (parent == child || parent == nullptr || child == nullptr)
        return qeSetErrno(QE_EPERM);
    int32_t ci = findRecord(child);
    int32_t pi = findRecord(parent);
    if (ci >= 0 && pi >= 0) {
        // Under its own descendant would make a cycle.
        for (int32_t up = pi, steps = 0; up >= 0 && steps <= int32_t(records.size()); ++steps) {
            if (up == ci)
                return qeSetErrno(QE_EPERM);
            // Climbs from the new parent towards its root; meeting the child on the way means the
            // parent hangs below it. The step count bounds the climb.
            up = records[uint32_t(up)].parentIndex;
        }
    }
    // Done before the first change, so a failure here leaves the tree as it was. The 2 covers a
    // parent and a child that are both new.
    QEerrno err = reserveFor(records, levelEnds, remaps, stash, 2);
    if (err != QE_OK)
        return err;
    // Kept as an object, because the insertion below can change its index.
    QeWorldObjectComponent* oldParent = nullptr;
    if (ci >= 0 && records[uint32_t(ci)].parentIndex >= 0)
        oldParent = records[uint32_t(records[uint32_t(ci)].parentIndex)].child;
    if (pi < 0) {
        err = insertAtLevelEnd(0, makeRecord(parent, nullptr, -1), &pi);
        if (err != QE_OK)
            return err;
        // The new root may have displaced the child: with ends {0, 1} it takes slot 1 and the
        // child there moves to slot 2.
        ci = findRecord(child);
    }
    if (ci < 0) {
        const uint32_t level = uint32_t(levelOf(pi) + 1);
        return insertAtLevelEnd(level, makeRecord(child, point, pi), &ci);
    }
    records[uint32_t(ci)].point = point;
    records[uint32_t(ci)].parentIndex = pi;
    if (oldParent != nullptr && oldParent != parent) {
        const int32_t oi = findRecord(oldParent);
        // A root is in the tree only for its children. The child already names its new parent, so
        // it no longer counts for the old one.
        if (oi >= 0 && records[uint32_t(oi)].parentIndex < 0 && !hasChildren(oi)) {
            removeRecord(oi);
            // The removal shifted the records behind it, so both indices are looked up again.
            ci = findRecord(child);
            pi = findRecord(parent);
        }
    }
    if (levelOf(ci) == levelOf(pi) + 1)
        return QE_OK;
    return moveSubtree(ci, uint32_t(levelOf(pi) + 1), parent);
}

// Takes the child out, together with a root parent that it leaves without children. In a chain A,
// B, C, D, detaching B also removes A, and C becomes a root with D below it. In a chain A, B, C
// the tree ends up empty, as C has no children to stay for.
QEerrno QeAttachmentSystem::detach(QeWorldObjectComponent* child)
{
    if (child == nullptr)
        return qeSetErrno(QE_EFAULT);
    const int32_t ci = findRecord(child);
    // Returned without setting errno, unlike the refusal of a root below.
    if (ci < 0)
        return QE_EPERM;
    const int32_t pi = records[uint32_t(ci)].parentIndex;
    if (pi < 0)
        return qeSetErrno(QE_EPERM);
    QEerrno err = reserveFor(records, levelEnds, remaps, stash, 0);
    if (err != QE_OK)
        return err;
    // clearRecord moves nothing, so ci, pi and this level stay valid until the emptied records are
    // removed.
    const int32_t level = levelOf(ci);
    clearRecord(ci);
    // A parent that has a parent itself stays, even without children.
    if (records[uint32_t(pi)].parentIndex < 0 && !hasChildren(pi))
        clearRecord(pi);
    // The child's own children: those with children become roots, the others leave.
    stash.clear();
    if (uint32_t(level) + 1 < levelEnds.size()) {
        for (int32_t i = levelEnds[uint32_t(level)] + 1; i <= levelEnds[uint32_t(level) + 1]; ++i) {
            QeAttachmentRecord& g = records[uint32_t(i)];
            // Only the detached record was emptied; its children still carry its index and are
            // recognised by it.
            if (g.parentIndex != ci || g.child == nullptr)
                continue;
            if (hasChildren(i)) {
                // The null parent object makes reinsertStash put this record back as a root.
                stash.pushBack(QeAttachmentStashEntry{0, nullptr, g});
                g.parentIndex = kTaken;
            } else {
                clearRecord(i);
            }
        }
    }
    if (!stash.isEmpty()) {
        // Collects everything below the new roots; reinsertStash then also removes the records
        // emptied above.
        takeOutDescendants(records, stash);
        return reinsertStash();
    }
    removeEmptyRecords();
    return QE_OK;
}

QEerrno QeAttachmentSystem::detachObject(QeWorldObjectRecord* record)
{
    // A null record, or a root of another type, gives null here, which detach answers with
    // QE_EFAULT.
    QeWorldObjectComponent* root =
        record != nullptr ? qeSafeCast<QeWorldObjectComponent>(record->root) : nullptr;
    if (root == nullptr)
        qeSetErrno(QE_EPERM);
    return detach(root);
}

// Takes an object out whatever its place: a child is detached, a root loses its children one by
// one, and an object not in the tree is a success.
QEerrno QeAttachmentSystem::removeObject(QeWorldObjectComponent* object)
{
    int32_t index = findRecord(object);
    if (index < 0)
        return QE_OK;
    if (records[uint32_t(index)].parentIndex >= 0)
        return detach(object);
    // A root goes when its last child does.
    for (uint32_t guard = records.size(); index >= 0 && guard > 0; --guard) {
        QeWorldObjectComponent* child = nullptr;
        const int32_t level = levelOf(index);
        if (uint32_t(level) + 1 < levelEnds.size()) {
            for (int32_t i = levelEnds[uint32_t(level)] + 1; i <= levelEnds[uint32_t(level) + 1]; ++i) {
                if (records[uint32_t(i)].parentIndex == index) {
                    // Any child will do, since the search starts again after each detach.
                    child = records[uint32_t(i)].child;
                    break;
                }
            }
        }
        if (child == nullptr)
            break;
        // Each success removes at least the child's record, so the record count taken at the start
        // is enough rounds. An error leaves the remaining children attached.
        const QEerrno err = detach(child);
        if (err != QE_OK)
            return err;
        // Detaching can shift the root, and detaching its last child removes it; the lookup then
        // gives -1 and ends the loop.
        index = findRecord(object);
    }
    return QE_OK;
}

void QeAttachmentSystem::clear()
{
    // Going through clearRecord resets each object's index and sets its own matrix again before
    // the arrays are emptied. The point sets in the registry are not touched.
    for (uint32_t i = 0; i < records.size(); ++i) {
        if (records[i].child != nullptr)
            clearRecord(int32_t(i));
    }
    records.clear();
    levelEnds.clear();
    remaps.clear();
    stash.clear();
}

// Composes all matrices in one forward pass. Parents lie before their children, so a parent's
// matrix is already this pass's when a child reads it. The array must not change during the pass,
// because its address and size are read once.
void QeAttachmentSystem::update()
{
    const uint32_t n = records.size();
    if (n == 0)
        return;
    QeAttachmentRecord* r = records.at(0);
    for (uint32_t i = 0; i < n; ++i) {
        QeAttachmentRecord& rec = r[i];
        QeWorldObjectComponent* child = rec.child;
        if (rec.system == nullptr || rec.parentIndex < 0) {
            // A root's composed matrix is its own world matrix; its listeners are not told here.
            memcpy(&rec.matrix, child->worldMatrix, sizeof(rec.matrix));
            continue;
        }
        composeChild(rec, r[rec.parentIndex].matrix);
    }
}

void QeAttachmentSystem::composeChild(QeAttachmentRecord& rec, const QeMatrix4& parentMatrix)
{
    QeMatrix4 local;
    // An attached object's worldMatrix acts as its placement relative to the point, or to the
    // parent when there is no point.
    memcpy(&local, rec.child->worldMatrix, sizeof(local));
    if (rec.point != nullptr) {
        QeMatrix4 pointMatrix;
        rec.point->getMatrix(&pointMatrix);
        qeMatrixMultiply(&local, local, pointMatrix);
    }
    // The product is child x point x parent, for row vectors. It goes to the record and the
    // listeners but not into worldMatrix, where the next update would apply the parent a second
    // time.
    qeMatrixMultiply(&rec.matrix, local, parentMatrix);
    rec.child->tellListeners(&rec.matrix.row[0].x, nullptr);
}

// Composes one child at once, without waiting for update.
QEerrno QeAttachmentSystem::place(QeWorldObjectComponent* child)
{
    if (child == nullptr)
        return qeSetErrno(QE_EFAULT);
    const int32_t ci = findRecord(child);
    if (ci < 0 || records[uint32_t(ci)].parentIndex < 0)
        return QE_EPERM;
    QeAttachmentRecord& rec = records[uint32_t(ci)];
    const QeAttachmentRecord& parent = records[uint32_t(rec.parentIndex)];
    QeMatrix4 parentMatrix;
    // A root may have moved since the last update, so its live matrix is read. Any other parent
    // gives the matrix last composed for it, so a chain has to be placed from the top down.
    if (parent.parentIndex < 0)
        memcpy(&parentMatrix, parent.child->worldMatrix, sizeof(parentMatrix));
    else
        parentMatrix = parent.matrix;
    composeChild(rec, parentMatrix);
    return QE_OK;
}

// A line of at most 128 characters; text beyond is cut.
struct QeTreeLine {
    // 128 characters and the terminator; `used` counts the characters written.
    char text[129];
    uint32_t used;
    void append(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (used >= sizeof(text) - 1)
            return;
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(text + used, sizeof(text) - used, format, args);
        va_end(args);
        // vsnprintf returns the length the text would have needed, so the sum is capped: at 126
        // used, a piece of 6 gives 128, not 132, and later appends return at once.
        if (n > 0)
            used = used + uint32_t(n) < sizeof(text) - 1 ? used + uint32_t(n) : uint32_t(sizeof(text) - 1);
    }
};

void QeAttachmentSystem::printTree(QeDebugTextScreen& screen) const
{
    const QeDebugTextStyle style = {1.0f, 0xFFFFFFFFu, 0};
    const float x = 0.04097656f;
    // The 11 is the length of the label; append writes from there on, so the two must change
    // together.
    QeTreeLine line = {"Nodes     :", 11};
    for (uint32_t j = 0; j < records.size(); ++j)
        line.append("%2d:%2d|", int(j), int(records[j].parentIndex));
    screen.drawText(line.text, x, 0.7982639f, &style);

    line = {"Indexer   :", 11};
    for (uint32_t j = 0; j < levelEnds.size(); ++j)
        line.append("%2d:%2d,", int(j), int(levelEnds[j]));
    screen.drawText(line.text, x, 0.7782639f, &style);

    line = {"Node/Level:", 11};
    uint32_t level = 0;
    for (uint32_t j = 0; j < records.size(); ++j) {
        // A record past the current level's end opens the next one. With ends {1, 3} the line
        // reads " 0: 0, 1; 1: 2, 3". One step per record is enough because no level is empty.
        if (level >= levelEnds.size() || int32_t(j) > levelEnds[level]) {
            line.append(";%2d:%2d", int(level + 1), int(j));
            ++level;
        } else if (j == 0) {
            line.append("%2d:%2d", 0, 0);
        } else {
            line.append(",%2d", int(j));
        }
    }
    screen.drawText(line.text, x, 0.7582639f, &style);
}

QeAttachmentPoint* QeAttachmentSystem::findPoint(QeWorldObjectRecord* record, const char* name) const
{
    QeGameComponentHierarchy* root =
        record != nullptr ? qeSafeCast<QeGameComponentHierarchy>(record->root) : nullptr;
    // The cast relies on findComponent having searched by this component's type.
    QeAttachmentComponent* component =
        root != nullptr ? static_cast<QeAttachmentComponent*>(root->findComponent(&QeAttachmentComponent::typeInfo))
                        : nullptr;
    if (component == nullptr) {
        // Only a missing component sets errno; a name that is not in the set just gives null.
        qeSetErrno(QE_EPERM);
        return nullptr;
    }
    return component->findPoint(name);
}

// Checks the rules that hold between operations, not in the middle of one, when slots may be
// emptied or taken.
bool QeAttachmentSystem::validate() const
{
    const uint32_t n = records.size();
    // Records and levels are empty together, and the last level ends at the last record.
    if ((n == 0) != levelEnds.isEmpty() || (n > 0 && levelEnds[levelEnds.size() - 1] != int32_t(n) - 1))
        return false;
    for (uint32_t l = 0; l < levelEnds.size(); ++l) {
        if (levelEnds[l] <= (l > 0 ? levelEnds[l - 1] : -1))
            return false; // empty level
    }
    for (uint32_t i = 0; i < n; ++i) {
        const QeAttachmentRecord& r = records[i];
        // Object and record must point at each other, with no emptied slot left.
        if (r.child == nullptr || r.child->attachmentIndex != int32_t(i) || r.system != this)
            return false;
        const int32_t level = levelOf(int32_t(i));
        // A root must have a child, and the parent index of any deeper record must fall on the
        // level just above.
        if (level == 0 ? (r.parentIndex != -1 || !hasChildren(int32_t(i)))
                       : levelOf(r.parentIndex) != level - 1)
            return false;
    }
    // Both lists hold work only during an operation; entries left over would disturb the next one.
    return remaps.isEmpty() && stash.isEmpty();
}

} // namespace qevo
