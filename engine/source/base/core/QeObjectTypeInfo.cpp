// Type records and the list of every record, built by static initialisers before main.
#include "base/core/QeObjectTypeInfo.h"

#include <cstring>

namespace qevo {

// Constant-initialised, so it is valid before any record's dynamic initialiser runs.
static const QeObjectTypeInfo* s_firstRecord = nullptr;

// Its parent is its own address, so a walk up the chain must stop at this record explicitly or it
// would never end.
const QeObjectTypeInfo QeObjectTypeInfo::nullClass("NoOtiInfo", "QeOtiNullClass", &QeObjectTypeInfo::nullClass);
const QeObjectTypeInfo QeObjectTypeInfo::typeInfo("ObjectTypeInfo", "QeObjectTypeInfo", &QeObjectTypeInfo::nullClass);

// The old head is stored in nextRecord before this record becomes the head, which puts it at the
// front of the list.
QeObjectTypeInfo::QeObjectTypeInfo(const char* shortName_, const char* className_, const QeObjectTypeInfo* parent_)
    : className(className_), parent(parent_), nextRecord(s_firstRecord)
{
    setShortName(shortName_);
    s_firstRecord = this;
}

// init leaves the list link alone, so linking is done here and init can refill a listed record.
QeObjectTypeInfo::QeObjectTypeInfo(const char* shortName_, const char* className_)
    : className(nullptr), parent(nullptr), nextRecord(s_firstRecord)
{
    init(shortName_, className_);
    s_firstRecord = this;
}

QeObjectTypeInfo::~QeObjectTypeInfo()
{
    // link points at the pointer that leads to the record, so the head and a middle record are
    // unlinked the same way.
    for (const QeObjectTypeInfo** link = &s_firstRecord; *link != nullptr; link = &(*link)->nextRecord) {
        if (*link == this) {
            *link = nextRecord;
            break;
        }
    }
}

void QeObjectTypeInfo::setShortName(const char* name)
{
    // The zero fill supplies the terminator, since strncpy adds none when it copies the full 15
    // characters.
    memset(shortName, 0, sizeof(shortName));
    if (name != nullptr)
        strncpy(shortName, name, sizeof(shortName) - 1);
}

void QeObjectTypeInfo::init(const char* shortName_, const char* className_)
{
    setShortName(shortName_);
    className = className_;
    parent = nullptr;
}

bool QeObjectTypeInfo::isA(const QeObjectTypeInfo* target) const
{
    // Interface records end the walk with a null parent, class records at nullClass. A null target
    // gives false.
    for (const QeObjectTypeInfo* r = this; r != nullptr && r != &nullClass; r = r->parent) {
        if (r == target)
            return true;
    }
    return false;
}

const QeObjectTypeInfo* qeFindTypeInfo(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const QeObjectTypeInfo* r = s_firstRecord; r != nullptr; r = r->nextRecord) {
        // When names repeat, the newest record wins. A short name that was cut matches only in its
        // cut form.
        if ((r->className != nullptr && strcmp(r->className, name) == 0) || strcmp(r->shortName, name) == 0)
            return r;
    }
    return nullptr;
}

void qeForEachTypeInfo(void (*visit)(const QeObjectTypeInfo* record, void* context), void* context)
{
    // The link is read after visit returns, so visit must not destroy the record it is given.
    for (const QeObjectTypeInfo* r = s_firstRecord; r != nullptr; r = r->nextRecord)
        visit(r, context);
}

} // namespace qevo
