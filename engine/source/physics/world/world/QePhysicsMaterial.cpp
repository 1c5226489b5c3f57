// Material table, material documents and user blocks.
#include "physics/world/world/QePhysicsMaterial.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlDocument.h"

#include <cstddef>
#include <cstring>

namespace qevo {

// Turns material documents into one contiguous table of fixed-stride entries and lets other
// systems append their own data to each entry. User blocks must be registered before the first
// read, because their total size sets the stride; that read sizes the table, fills entries in
// document order, runs the create callbacks and closes the list. A later reload finds entries by
// name and rewrites them in place, so pointers already handed out stay valid. Contact callbacks
// sit in a small array shared by the table, and an entry stores just a slot number into it.
static const char* const MATERIALS_ROOT = "MATERIALS";
static const char* const MATERIAL_ELEMENT = "MATERIAL";

// 20 becomes 32, while 0 and 32 stay as they are.
static uint32_t roundUp16(uint32_t value)
{
    return (value + 15u) & ~15u;
}

// Leaves callbackSlot alone, so a reload that starts from the defaults keeps the contact callback
// set on the entry.
void QePhysicsMaterial::setDefaults()
{
    code = 0;
    restitution = 0.0f;
    friction = 0.4f;
    cfm = 0.01f;
    correctionVel = 1.0f;
    minBounceVel = 0.0f;
    minSoftK = 0.0f;
    minSoftS = 0.0f;
    maxSoftK = 0.0f;
    maxSoftS = 0.0f;
    speedForMaxSoftness = 0.0f;
    dynamicScale = 0.0f;
    dynamicThreshold = 10.0f;
    colour = 0xb4ffffffu;
    sheet = 0;
}

QePhysicsMaterialCode qePhysicsReadMaterialCode(const char* text)
{
    // A bound of 5 is enough to tell exactly four characters from a longer text without scanning
    // all of it.
    if (qeStringLengthBounded(text, 5) != 4)
        return 0;
    // Unsigned bytes keep characters above 127 from sign-extending over the other three when
    // combined. "WOOD" packs to 0x444f4f57.
    const uint8_t* c = reinterpret_cast<const uint8_t*>(text);
    return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
}

// Unlike qePhysicsReadMaterialCode, which gives 0 for "GRASS", this cuts it to "GRAS".
bool qePhysicsMaterialCodeFromName(const char* text, char* out, uint32_t outSize)
{
    if (text == nullptr)
        return false;
    // The fifth byte is never written, so the text is terminated even when all four characters are
    // used.
    char four[5] = {};
    std::memcpy(four, text, qeStringLengthBounded(text, 4));
    qeStringCopy(out, four, outSize);
    return true;
}

// A missing attribute leaves the field untouched, so the caller must have put a default there
// first.
static void readFloatAttribute(const QeIXmlTreeNode& element, const char* name, float* field)
{
    QeTextValueReader value;
    if (element.getAttribute(name, &value) == QE_OK)
        value.readFloat(field); // malformed: the default stays
}

// Channels are read signed so that "-5" clamps to 0 instead of wrapping to a large value.
static uint32_t readChannel(const QeIXmlTreeNode& element, const char* name, uint32_t byDefault)
{
    QeTextValueReader value;
    int32_t channel = 0;
    if (element.getAttribute(name, &value) != QE_OK || value.readInt(&channel) != QE_OK)
        return byDefault;
    // The result has to fit in 8 bits: the caller shifts the channels together, and an unclamped
    // 300 would spill into the next one.
    return channel < 0 ? 0 : channel > 255 ? 255 : uint32_t(channel);
}

// Starting from the defaults means an attribute dropped from the document goes back to its default
// on reload instead of keeping its earlier value.
void qePhysicsReadMaterialElement(QePhysicsMaterial* m, const QeIXmlTreeNode& element)
{
    m->setDefaults();
    // Pairs each attribute with the byte offset of its float field. A new float needs a row here
    // and a value in setDefaults.
    static const struct {
        const char* name;
        size_t offset;
    } floats[] = {
        {"restitution", offsetof(QePhysicsMaterial, restitution)},
        {"friction", offsetof(QePhysicsMaterial, friction)},
        {"cfm", offsetof(QePhysicsMaterial, cfm)},
        {"correctionVel", offsetof(QePhysicsMaterial, correctionVel)},
        {"minBounceVel", offsetof(QePhysicsMaterial, minBounceVel)},
        {"minSoftK", offsetof(QePhysicsMaterial, minSoftK)},
        {"minSoftS", offsetof(QePhysicsMaterial, minSoftS)},
        {"maxSoftK", offsetof(QePhysicsMaterial, maxSoftK)},
        {"maxSoftS", offsetof(QePhysicsMaterial, maxSoftS)},
        {"speedForMaxSoftness", offsetof(QePhysicsMaterial, speedForMaxSoftness)},
        {"dynamicScale", offsetof(QePhysicsMaterial, dynamicScale)},
        {"dynamicThreshold", offsetof(QePhysicsMaterial, dynamicThreshold)},
    };
    for (const auto& f : floats)
        readFloatAttribute(element, f.name, reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(m) + f.offset));
    QeTextValueReader sheet;
    bool sheetValue = false;
    if (element.getAttribute("sheet", &sheet) == QE_OK && sheet.readBool(&sheetValue) == QE_OK)
        m->sheet = sheetValue ? 1 : 0;
    // With no channel attributes this gives 0xb4ffffff, the same colour as setDefaults; the two
    // sets of defaults must agree.
    m->colour = readChannel(element, "red", 255) | readChannel(element, "green", 255) << 8 |
                readChannel(element, "blue", 255) << 16 | readChannel(element, "alpha", 180) << 24;
    m->code = qePhysicsReadMaterialCode(element.getAttributeValue("name"));
}

// The root element when it is "MATERIALS" of a document that parsed whole, else null.
static const QeIXmlTreeNode* materialsRoot(const QeXmlDocument& document)
{
    if (document.getParseResult() != QE_OK) {
        qeTrace("physics: material document did not parse (%d), nothing read\n", int(document.getParseResult()));
        return nullptr;
    }
    const QeIXmlTreeNode* root = document.rootElement();
    if (root == nullptr || root->getValue() == nullptr || qeStringCompare(root->getValue(), MATERIALS_ROOT) != 0) {
        qeTrace("physics: material document without a MATERIALS root, nothing read\n");
        return nullptr;
    }
    return root;
}

QePhysicsMaterialTable::QePhysicsMaterialTable(QePhysicsDynamicsWorld* core, QeIAllocPool* allocator)
    : core(core), allocator(allocator), entries(nullptr), count(0), entrySize(0), made(0), callbacks(), builtIn()
{
    // The rest of the buffer was zeroed by the initialiser, so user blocks behind the built-in
    // entry read as zeros.
    reinterpret_cast<QePhysicsMaterial*>(builtIn)->setDefaults();
}

QePhysicsMaterialTable::~QePhysicsMaterialTable()
{
    if (entries != nullptr)
        allocator->deallocate(entries);
}

// Replaces entries without freeing an earlier block, so the caller checks isMade first.
QEerrno QePhysicsMaterialTable::make(uint32_t entryCount, uint32_t newEntrySize)
{
    // The product is taken in 64 bits so that a large count cannot wrap to a small allocation.
    uint64_t bytes = uint64_t(entryCount) * newEntrySize;
    if (bytes > 0x7FFFFFFFu)
        return qeSetErrno(QE_ENOMEM);
    entries = static_cast<uint8_t*>(allocator->allocate(uint32_t(bytes), 16));
    if (entries == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Zeroing gives every entry callbackSlot 0, which setDefaults does not write, and clears the
    // user blocks before their callbacks run.
    std::memset(entries, 0, size_t(bytes));
    count = entryCount;
    entrySize = newEntrySize;
    for (uint32_t i = 0; i < count; ++i)
        getEntry(i)->setDefaults();
    made = 1;
    return QE_OK;
}

QePhysicsMaterial* QePhysicsMaterialTable::getEntry(uint32_t index)
{
    // The stride is entrySize, not the size of the struct: with 96-byte entries, index 3 starts at
    // byte 288.
    return index < count ? reinterpret_cast<QePhysicsMaterial*>(entries + size_t(index) * entrySize) : nullptr;
}

QePhysicsMaterial* QePhysicsMaterialTable::findByCode(QePhysicsMaterialCode code)
{
    for (uint32_t i = 0; i < count; ++i) {
        QePhysicsMaterial* entry = getEntry(i);
        if (entry->code == code)
            return entry;
    }
    // Code 0 means no material was asked for, so falling back to the first entry is not recorded
    // as an error.
    if (code != 0)
        qeSetErrno(QE_ENOENT);
    return count != 0 ? getEntry(0) : reinterpret_cast<QePhysicsMaterial*>(builtIn);
}

QePhysicsMaterial* QePhysicsMaterialTable::findByName(const char* name)
{
    QePhysicsMaterialCode code = qePhysicsReadMaterialCode(name);
    // Entries without a valid name hold code 0; refusing it here keeps a bad name from matching
    // one of them.
    if (made == 0 || code == 0)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (getEntry(i)->code == code)
            return getEntry(i);
    return nullptr;
}

QePhysicsMaterialContactCallback QePhysicsMaterialTable::getContactCallback(const QePhysicsMaterial* entry) const
{
    uint32_t slot = entry->callbackSlot;
    return slot == 0 || slot > QE_PHYSICS_MATERIAL_CALLBACKS ? nullptr : callbacks[slot - 1];
}

QePhysicsMaterialList::QePhysicsMaterialList(QePhysicsMaterialTable* table, QeIAllocPool* allocator, int32_t capacity)
    : capacity(0), count(0), runningTotal(0), items(nullptr), closed(0), allocator(allocator), table(table)
{
    if (capacity <= 0)
        return;
    items = static_cast<Item*>(allocator->allocate(uint32_t(capacity) * uint32_t(sizeof(Item)), 16));
    if (items == nullptr)
        return; // every registration is then refused
    // The member stays 0 until the allocation has succeeded, and registerUserBlock relies on that
    // to refuse.
    this->capacity = capacity;
    for (int32_t i = 0; i < capacity; ++i)
        items[i] = Item{0, nullptr, nullptr};
}

QePhysicsMaterialList::~QePhysicsMaterialList()
{
    reset();
}

// Clears the pointers as well, so the destructor can run it again. Without a table, read, reload
// and setContactCallback return without doing anything.
void QePhysicsMaterialList::reset()
{
    if (items != nullptr)
        allocator->deallocate(items);
    items = nullptr;
    capacity = count = 0;
    runningTotal = 0;
    table = nullptr;
    closed = 0;
}

// Blocks of 20 and 40 bytes take 32 and 48, giving 64 + 80 = 144. A multiple of 16 keeps each
// entry aligned, not just the first.
uint32_t QePhysicsMaterialList::getEntrySize() const
{
    return roundUp16(QE_PHYSICS_MATERIAL_SIZE + runningTotal);
}

uint32_t QePhysicsMaterialList::getOffset(int32_t index) const
{
    // 0 cannot be mistaken for a real offset, since the first block starts at 64.
    return index >= 0 && index < count ? items[index].offset : 0;
}

int32_t QePhysicsMaterialList::registerUserBlock(uint32_t size, BlockCallback onCreate, BlockCallback onReload)
{
    if (closed != 0 || count >= capacity || onCreate == nullptr)
        return -1;
    // The size is tested alone first, because rounding a value near the 32-bit limit would wrap to
    // a small number and pass the sum.
    if (size > QE_PHYSICS_MATERIAL_MAX_ENTRY || QE_PHYSICS_MATERIAL_SIZE + runningTotal + roundUp16(size) >
                                                    QE_PHYSICS_MATERIAL_MAX_ENTRY)
        return -1;
    // The offset is taken before the total grows: after a first block of 20 bytes at 64, the next
    // starts at 96.
    items[count] = Item{QE_PHYSICS_MATERIAL_SIZE + runningTotal, onCreate, onReload};
    runningTotal += roundUp16(size);
    return count++;
}

QEerrno QePhysicsMaterialList::read(const QeXmlDocument& document)
{
    if (closed != 0 || table == nullptr)
        return QE_OK;
    const QeIXmlTreeNode* root = materialsRoot(document);
    // A document that parsed but has another root gives 0 here. The list stays open, so a later
    // read can still fill the table.
    if (root == nullptr)
        return document.getParseResult();
    // Counted in a separate pass because the table is allocated once and never grows.
    uint32_t elements = 0;
    for (const QeIXmlTreeNode* e = root->firstChildElement(MATERIAL_ELEMENT); e != nullptr;
         e = e->nextSiblingElement(MATERIAL_ELEMENT))
        ++elements;
    if (!table->isMade()) {
        // An empty document still makes one entry of defaults, so no geometry goes without.
        QEerrno err = table->make(elements != 0 ? elements : 1, getEntrySize());
        if (err != QE_OK)
            return err;
    }
    uint32_t index = 0;
    // The bound on count matters when the table was already made: elements beyond its size are
    // skipped.
    for (const QeIXmlTreeNode* e = root->firstChildElement(MATERIAL_ELEMENT); e != nullptr && index < table->count;
         e = e->nextSiblingElement(MATERIAL_ELEMENT), ++index) {
        QePhysicsMaterial* entry = table->getEntry(index);
        qePhysicsReadMaterialElement(entry, *e);
        for (int32_t i = 0; i < count; ++i)
            items[i].onCreate(reinterpret_cast<uint8_t*>(entry) + items[i].offset, e);
    }
    // From here the stride is fixed, and a block registered later would have no room in the
    // entries.
    closed = 1;
    return QE_OK;
}

void QePhysicsMaterialList::reload(const QeXmlDocument& document)
{
    if (closed == 0 || table == nullptr)
        return;
    const QeIXmlTreeNode* root = materialsRoot(document);
    if (root == nullptr)
        return;
    for (const QeIXmlTreeNode* e = root->firstChildElement(MATERIAL_ELEMENT); e != nullptr;
         e = e->nextSiblingElement(MATERIAL_ELEMENT)) {
        // Matching is by name, so the document may list materials in another order or only some of
        // them. New names are skipped, and entries it does not name keep their values.
        QePhysicsMaterial* entry = table->findByName(e->getAttributeValue("name"));
        if (entry == nullptr)
            continue;
        qePhysicsReadMaterialElement(entry, *e);
        for (int32_t i = 0; i < count; ++i)
            if (items[i].onReload != nullptr)
                items[i].onReload(reinterpret_cast<uint8_t*>(entry) + items[i].offset, e);
    }
}

QEerrno QePhysicsMaterialList::setContactCallback(QePhysicsMaterialCode code, QePhysicsMaterialContactCallback callback)
{
    if (table == nullptr || !table->isMade())
        return QE_OK;
    uint8_t slot = 0;
    if (callback != nullptr) {
        uint32_t i = 0;
        // Slots fill from the front and are never cleared, so the first null ends the used ones
        // and no duplicate can lie beyond it.
        while (i < QE_PHYSICS_MATERIAL_CALLBACKS && table->callbacks[i] != nullptr && table->callbacks[i] != callback)
            ++i;
        if (i == QE_PHYSICS_MATERIAL_CALLBACKS)
            return qeSetErrno(QE_ENOMEM);
        table->callbacks[i] = callback;
        // Stored one higher than the index, because 0 means no callback. A null callback skips
        // this block and detaches the entries, while the function keeps its slot in the table.
        slot = uint8_t(i + 1);
    }
    // Several entries may share a code, so the loop does not stop at the first match.
    for (uint32_t i = 0; i < table->count; ++i)
        if (table->getEntry(i)->code == code)
            table->getEntry(i)->callbackSlot = slot;
    return QE_OK;
}

} // namespace qevo
