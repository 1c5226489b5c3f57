// The text table. Rendering goes through the checked marshal formatter, so an entry's format
// (which may come from a document) never reaches printf unchecked.
#include "architecture/high_level/ui/QeUIStringTable.h"

#include "architecture/high_level/ui/QeUIMarshalFormat.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"

#include <cstring>

namespace qevo {

// Looks up named values and puts them in place of tags in a text. The add functions and bindText
// go through addEntry, which stores the address of the value and not its content, so the value has
// to stay alive as long as its entry can be expanded. expand scans the source once, finds the
// entry of a tag by linear search and has it render into a bounded work buffer. Inserted text is
// not scanned again, so a tag inside a rendered value stays as written.
static constexpr uint32_t kInitialEntries = 15;

enum EntryKind : uint8_t { floatEntry, intEntry, textEntry };

// The value pointer is untyped and kind alone decides what render casts it to, so the two have to
// change together.
struct QeUIStringTable::Entry {
    uint8_t kind;
    QeUIString key;
    QeUIString format;
    const void* value;

    void render(QeUIString& out) const
    {
        // An entry added with a null format has no block here and renders as nothing. A format of
        // "" does have a block, so it is not empty in this sense and goes on to the formatter.
        if (format.isEmpty()) {
            out.assign("");
            return;
        }
        QeUIMarshalValue shown{};
        if (kind == floatEntry) {
            shown.kind = QeUIValueKind::floating;
            shown.f = *static_cast<const float*>(value);
        } else if (kind == intEntry) {
            shown.kind = QeUIValueKind::signedInteger;
            shown.i = *static_cast<const int32_t*>(value);
        } else {
            shown.kind = QeUIValueKind::text;
            shown.s = static_cast<const QeUIString*>(value)->c_str();
        }
        qeUIFormatMarshalValue(out, format.c_str(), shown);
    }
};

QeUIStringTable::QeUIStringTable(QeIAllocPool& pool) : allocator(&pool), entries(nullptr)
{
    entries = qeNewFromPool<QeArray<Entry*>>(&pool, pool);
    if (entries != nullptr)
        entries->reserve(kInitialEntries);
}

QeUIStringTable::~QeUIStringTable()
{
    clear();
    qeDeleteFromPool(allocator, entries);
}

QeUIStringTable::Entry* QeUIStringTable::find(const char* key) const
{
    for (uint32_t i = 0; entries != nullptr && i < entries->size(); ++i)
        if ((*entries)[i]->key.compare(key) == 0)
            return (*entries)[i];
    return nullptr;
}

bool QeUIStringTable::contains(const char* key) const
{
    return find(key) != nullptr;
}

QEerrno QeUIStringTable::addEntry(const char* key, const void* value, uint8_t kind, const char* format, bool rebind)
{
    if (key == nullptr || value == nullptr)
        return qeSetErrno(QE_EINVAL);
    if (Entry* existing = find(key)) {
        // Without rebind the existing entry stays untouched and the call still succeeds. With it
        // the entry keeps its stored format; the format passed in is not used.
        if (rebind) {
            existing->value = value;
            existing->kind = kind;
        }
        return QE_OK;
    }
    Entry* entry = qeNewFromPool<Entry>(allocator);
    if (entry == nullptr || entries == nullptr)
        return qeSetErrno(QE_ENOMEM);
    entry->kind = kind;
    entry->value = value;
    // The entry is listed last, once its key and format are stored, so a failure can delete it
    // without leaving a pointer in the list.
    if (!entry->key.assign(key) || (format != nullptr && !entry->format.assign(format)) ||
        entries->pushBack(entry) != QE_OK) {
        qeDeleteFromPool(allocator, entry);
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

QEerrno QeUIStringTable::addFloat(const char* key, const float* value, const char* format)
{
    return addEntry(key, value, floatEntry, format, false);
}

QEerrno QeUIStringTable::addInt(const char* key, const int32_t* value, const char* format)
{
    return addEntry(key, value, intEntry, format, false);
}

QEerrno QeUIStringTable::addText(const char* key, const QeUIString* value, const char* format)
{
    return addEntry(key, value, textEntry, format, false);
}

QEerrno QeUIStringTable::bindText(const char* key, const QeUIString* value, const char* format)
{
    return addEntry(key, value, textEntry, format, true);
}

void QeUIStringTable::clear()
{
    if (entries == nullptr)
        return;
    for (Entry* entry : *entries)
        qeDeleteFromPool(allocator, entry);
    entries->clear();
}

// Appends up to `length` bytes to the work buffer, never past its last byte.
static void put(char* work, uint32_t& used, const char* text, uint32_t length)
{
    // One byte is held back for the terminator. With used at 4090 the room is 4096 - 1 - 4090 = 5,
    // so a 10-byte text adds 5 bytes and used ends at 4095.
    const uint32_t room = QeUIStringTable::kMaxSource - 1 - used;
    const uint32_t n = length < room ? length : room;
    memcpy(work + used, text, n);
    used += n;
}

void QeUIStringTable::expand(const QeUIString& source, QeUIString& destination) const
{
    if (source.length() > kMaxSource)
        return;
    char work[kMaxSource];
    uint32_t used = 0;
    const char* at = source.c_str();
    while (*at != '\0') {
        if (*at != '[') {
            put(work, used, at++, 1);
            continue;
        }
        char key[kMaxKey + 1];
        uint32_t keyLength = 0;
        // Runs on to the closing bracket even when the key is full, so the rest of an overlong key
        // does not land in the output. A tag with no closing bracket takes the remaining source as
        // its key and is still looked up.
        for (++at; *at != '\0' && *at != ']'; ++at)
            if (keyLength < kMaxKey)
                key[keyLength++] = *at;
        key[keyLength] = '\0';
        if (*at == ']')
            ++at;
        if (const Entry* entry = find(key)) {
            QeUIString rendered;
            entry->render(rendered);
            put(work, used, rendered.c_str(), rendered.length());
        }
    }
    work[used] = '\0';
    // The source is read to its end before destination is written, so both may be the same string.
    destination.assign(work);
}

} // namespace qevo
