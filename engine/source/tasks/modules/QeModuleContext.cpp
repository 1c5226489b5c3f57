// Context sets and the context table. Listed sets keep their ids sorted ascending after a
// union or an intersection; a set parsed from one name holds that id alone.
#include "tasks/modules/QeModuleContext.h"

#include "base/core/containers/QeArray.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"

namespace qevo {

// Implements context sets and the table of declared context names. A set is none, all, or a listed
// array of ids, and the id array exists only for sets that needed one. The table turns text into
// sets: parseMask cuts a mask at each bar, lookupPiece finds the name, and unite merges its id
// into the output. The set operations settle the none and all modes first and compare ids only
// when both sides are listed. Arrays and name copies come from the pool given at construction, so
// that pool must outlive both types.
static const char* const ALWAYS = "ALWAYS";

QeModuleContextSet::QeModuleContextSet(QeIAllocPool* poolIn, Mode modeIn) : pool(poolIn), ids(nullptr), mode(modeIn)
{
}

// None and all carry no ids, so the mode alone copies them. A listed source gets a new array from
// the same pool, and the two sets never share ids.
QeModuleContextSet::QeModuleContextSet(const QeModuleContextSet& other) : pool(other.pool), ids(nullptr), mode(other.mode)
{
    if (other.mode == MODE_LISTED)
        setListed(other.ids != nullptr ? &(*other.ids)[0] : nullptr, other.count());
}

QeModuleContextSet& QeModuleContextSet::operator=(const QeModuleContextSet& other)
{
    // Without this check, assigning a set to itself would build a needless copy of its own ids.
    if (this == &other)
        return *this;
    // A set made without a pool adopts the source's, because a listed set needs a pool for its
    // array. A pool already set is kept, even when the source uses another.
    if (pool == nullptr)
        pool = other.pool;
    if (other.mode == MODE_LISTED) {
        // Copy through a scratch set so that an allocation failure leaves this set as it was.
        QeModuleContextSet copy(pool, MODE_NONE);
        if (copy.setListed(other.count() != 0 ? &(*other.ids)[0] : nullptr, other.count()) != QE_OK)
            return *this;
        clearIds();
        // Takes over the scratch set's array. It was made from this set's pool, so clearIds can
        // later free it there. The scratch pointer must then be nulled, or its destructor would
        // free the array just taken.
        ids = copy.ids;
        copy.ids = nullptr;
    } else {
        clearIds();
    }
    mode = other.mode;
    return *this;
}

QeModuleContextSet::~QeModuleContextSet()
{
    clearIds();
}

QeModuleContextSet QeModuleContextSet::single(QeIAllocPool* pool, uint32_t id)
{
    // Starts as none and becomes listed only when setListed succeeds, so a refused allocation
    // yields the none set.
    QeModuleContextSet set(pool, MODE_NONE);
    set.setListed(&id, 1);
    return set;
}

void QeModuleContextSet::clearIds()
{
    if (ids != nullptr) {
        qeDeleteFromPool(pool, ids);
        ids = nullptr;
    }
}

QEerrno QeModuleContextSet::setListed(const uint32_t* list, uint32_t n)
{
    // The array is made once and reused by later calls. A set without a pool cannot become listed
    // and ends here with QE_ENOMEM.
    if (ids == nullptr) {
        ids = pool != nullptr ? qeNewFromPool<QeArray<uint32_t>>(pool, *pool) : nullptr;
        if (ids == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    // The old ids go before the list is read, so the list must not point into this set's own
    // array.
    ids->clear();
    for (uint32_t i = 0; i < n; ++i) {
        const QEerrno err = ids->pushBack(list[i]);
        if (err != QE_OK)
            return err;
    }
    // Set only after every id is stored; a failure above leaves the earlier mode in place.
    mode = MODE_LISTED;
    return QE_OK;
}

uint32_t QeModuleContextSet::count() const
{
    return mode == MODE_LISTED && ids != nullptr ? ids->size() : 0;
}

uint32_t QeModuleContextSet::idAt(uint32_t index) const
{
    // Needs a listed set and an index below count(); neither is checked here.
    return (*ids)[index];
}

bool QeModuleContextSet::contains(uint32_t id) const
{
    // Only listed ids are searched. An all set counts 0 and so answers false here, which is why
    // meets and the set operations look at the mode first.
    for (uint32_t i = 0; i < count(); ++i) {
        if ((*ids)[i] == id)
            return true;
    }
    return false;
}

bool QeModuleContextSet::meets(const QeModuleContextSet& a, const QeModuleContextSet& b)
{
    // None is tested before all, so none meets nothing, not even all. A module with an empty mask
    // therefore stays off in every context.
    if (a.mode == MODE_NONE || b.mode == MODE_NONE)
        return false;
    if (a.mode == MODE_ALL || b.mode == MODE_ALL)
        return true;
    // Both sets are listed here and one shared id is enough: {3, 9} meets {5, 9} through 9, while
    // {3, 9} and {5, 7} do not meet.
    for (uint32_t i = 0; i < a.count(); ++i) {
        if (b.contains(a.idAt(i)))
            return true;
    }
    return false;
}

bool QeModuleContextSet::equals(const QeModuleContextSet& a, const QeModuleContextSet& b)
{
    // Modes other than listed have no ids, so equal modes mean equal sets.
    if (a.mode != MODE_LISTED && b.mode != MODE_LISTED)
        return a.mode == b.mode;
    if (a.mode != b.mode || a.ids == nullptr || b.ids == nullptr || a.count() != b.count())
        return false;
    // Compares position by position, which is right only because union and intersection sort their
    // ids. Code that adds ids in another order would make equal sets differ here.
    for (uint32_t i = 0; i < a.count(); ++i) {
        if (a.idAt(i) != b.idAt(i))
            return false;
    }
    return true;
}

// Sorts a small id list ascending (unsigned), in place.
static void sortIds(uint32_t* list, uint32_t n)
{
    // Insertion sort: larger ids move up one place until v fits. For {3, 9, 5}, 5 moves 9 up and
    // stops after 3, giving {3, 5, 9}. Lists of 0 or 1 ids skip the loop.
    for (uint32_t i = 1; i < n; ++i) {
        const uint32_t v = list[i];
        uint32_t j = i;
        for (; j > 0 && list[j - 1] > v; --j)
            list[j] = list[j - 1];
        list[j] = v;
    }
}

QEerrno QeModuleContextSet::makeUnion(const QeModuleContextSet& a, const QeModuleContextSet& b, QeModuleContextSet* out)
{
    // All absorbs any other set, so no ids need to be merged. The output's own pool is preferred,
    // with a's as the fallback for an output made without one.
    if (a.mode == MODE_ALL || b.mode == MODE_ALL) {
        *out = all(out->pool != nullptr ? out->pool : a.pool);
        return QE_OK;
    }
    if (a.mode == MODE_NONE) {
        *out = b;
        return QE_OK;
    }
    if (b.mode == MODE_NONE) {
        *out = a;
        return QE_OK;
    }
    // The union is built apart from *out, because out may be a or b, as in unite, and both are
    // still being read.
    QeModuleContextSet result(out->pool != nullptr ? out->pool : a.pool, MODE_NONE);
    QEerrno err = result.setListed(&(*a.ids)[0], a.count());
    for (uint32_t i = 0; err == QE_OK && i < b.count(); ++i) {
        // Ids already present are skipped, so the result holds no duplicates: {3, 9} with {5, 9}
        // gives {3, 9, 5}, sorted below to {3, 5, 9}.
        if (!result.contains(b.idAt(i)))
            err = result.ids->pushBack(b.idAt(i));
    }
    if (err != QE_OK)
        return err;
    sortIds(&(*result.ids)[0], result.count());
    *out = result;
    return QE_OK;
}

QEerrno QeModuleContextSet::makeIntersection(const QeModuleContextSet& a, const QeModuleContextSet& b,
                                             QeModuleContextSet* out)
{
    if (a.mode == MODE_NONE || b.mode == MODE_NONE) {
        *out = none(out->pool != nullptr ? out->pool : a.pool);
        return QE_OK;
    }
    // All is the neutral side of an intersection, so the other set is the answer.
    if (a.mode == MODE_ALL) {
        *out = b;
        return QE_OK;
    }
    if (b.mode == MODE_ALL) {
        *out = a;
        return QE_OK;
    }
    QeModuleContextSet result(out->pool != nullptr ? out->pool : a.pool, MODE_NONE);
    // Listing zero ids creates the array, which the loop needs because it pushes into result.ids
    // directly.
    QEerrno err = result.setListed(nullptr, 0);
    for (uint32_t i = 0; err == QE_OK && i < a.count(); ++i) {
        if (b.contains(a.idAt(i)))
            err = result.ids->pushBack(a.idAt(i));
    }
    if (err != QE_OK)
        return err;
    // An empty array has no first element to point at. Two listed sets without a common id give a
    // listed set of count 0, which meets nothing but for which isNone() is false.
    if (result.count() != 0)
        sortIds(&(*result.ids)[0], result.count());
    *out = result;
    return QE_OK;
}

QEerrno QeModuleContextSet::unite(const QeModuleContextSet& other)
{
    // Passing this as both input and output works because makeUnion writes the output only after
    // it has read both inputs.
    return makeUnion(*this, other, this);
}

QeModuleContextTable::QeModuleContextTable(QeIAllocPool* poolIn) : pool(poolIn), names(nullptr)
{
}

QeModuleContextTable::~QeModuleContextTable()
{
    // The array is made by the first declare, so a null one means there are no name copies to
    // free.
    if (names == nullptr)
        return;
    for (uint32_t i = 0; i < names->size(); ++i)
        pool->deallocate((*names)[i].name);
    qeDeleteFromPool(pool, names);
}

uint32_t QeModuleContextTable::idOf(const char* name)
{
    return qeHashDjb2(name, qeStringLength(name));
}

uint32_t QeModuleContextTable::count() const
{
    return names != nullptr ? names->size() : 0;
}

const char* QeModuleContextTable::nameAt(uint32_t index) const
{
    return (*names)[index].name;
}

QEerrno QeModuleContextTable::declare(const char* name)
{
    // A null name is refused with the same code as a duplicate. ALWAYS is reserved because
    // lookupPiece tests it before the declared names, so a context of that name could never be
    // found.
    if (name == nullptr || qeStringCompare(name, ALWAYS) == 0)
        return qeSetErrno(QE_EALREADY);
    for (uint32_t i = 0; i < count(); ++i) {
        if (qeStringCompare((*names)[i].name, name) == 0)
            return qeSetErrno(QE_EALREADY);
    }
    if (names == nullptr) {
        names = qeNewFromPool<QeArray<Entry>>(pool, *pool);
        if (names == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    const uint32_t length = qeStringLength(name);
    // One byte more than the length, for the terminator. The table keeps its own copy, since the
    // caller's text may be gone when the name is looked up.
    char* copy = static_cast<char*>(pool->allocate(length + 1, 1));
    if (copy == nullptr)
        return qeSetErrno(QE_ENOMEM);
    qeStringCopy(copy, name, length + 1);
    const QEerrno err = names->pushBack(Entry{copy, idOf(name)});
    // The entry was not stored, so the destructor would not find this copy; it has to be freed
    // here.
    if (err != QE_OK)
        pool->deallocate(copy);
    return err;
}

QEerrno QeModuleContextTable::lookup(const char* name, QeModuleContextSet* out) const
{
    if (name == nullptr)
        return qeSetErrno(QE_ENOENT);
    return lookupPiece(name, qeStringLength(name), out);
}

// True when the first `length` characters of `piece` are exactly `name`.
static bool pieceIs(const char* piece, uint32_t length, const char* name)
{
    // The piece ends at a bar or the terminator, so the length decides. For "GAME|MENU" and length
    // 4, "GAME" matches, while "GAMEPLAY" fails because its character at 4 is not the terminator.
    // That character is read only when the first `length` characters agree.
    return qeStringCompareN(piece, name, length) == 0 && name[length] == '\0';
}

QEerrno QeModuleContextTable::lookupPiece(const char* piece, uint32_t length, QeModuleContextSet* out) const
{
    if (pieceIs(piece, length, ALWAYS)) {
        *out = QeModuleContextSet::all(pool);
        return QE_OK;
    }
    for (uint32_t i = 0; i < count(); ++i) {
        if (pieceIs(piece, length, (*names)[i].name)) {
            *out = QeModuleContextSet::single(pool, (*names)[i].id);
            return QE_OK;
        }
    }
    return qeSetErrno(QE_ENOENT);
}

// The ids are added to whatever *out already holds, so a caller wanting just the mask passes a
// none set. When a later name is undeclared, the names before it stay in *out.
QEerrno QeModuleContextTable::parseMask(const char* text, QeModuleContextSet* out) const
{
    if (text == nullptr || text[0] == '\0') {
        *out = QeModuleContextSet::none(pool);
        return QE_OK;
    }
    const char* piece = text;
    while (*piece != '\0') {
        const char* end = piece;
        while (*end != '\0' && *end != '|')
            ++end;
        const uint32_t length = static_cast<uint32_t>(end - piece);
        // Leading, doubled and trailing bars produce empty pieces: "A||B" and "A|B|" both give the
        // ids of A and B.
        if (length != 0) {
            QeModuleContextSet one(pool);
            const QEerrno err = lookupPiece(piece, length, &one);
            if (err != QE_OK)
                return err;
            const QEerrno uniteErr = out->unite(one);
            if (uniteErr != QE_OK)
                return uniteErr;
        }
        // Steps over a bar, but stays on the terminator so that the loop ends instead of reading
        // past the text.
        piece = *end == '|' ? end + 1 : end;
    }
    return QE_OK;
}

} // namespace qevo
