// Exposed items: ids, parameter copies and the variant encoding of their values.
#include "engine/systems/debug/exposure/QeExposedItem.h"

#include "base/core/hashing/QeUniqueId.h"
#include "base/core/memory/QeAllocPool.h"

#include "dnet_exposure.pb-c.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace qevo {

// The value types' four-character codes, read as little-endian words.
static constexpr uint32_t fourCc(char a, char b, char c, char d)
{
    // The first character lands in the lowest byte: 's', 'i', '3', '2' gives 0x32336973. The
    // uint8_t casts stop a negative char from spreading its sign into the upper bytes.
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Declared but not defined in general, so an item of a type without a code fails to compile
// instead of being sent without one.
template <class T>
struct ValueCode;
template <>
struct ValueCode<int> {
    static constexpr uint32_t code = fourCc('s', 'i', '3', '2');
};
template <>
struct ValueCode<float> {
    static constexpr uint32_t code = fourCc('f', 'p', '3', '2');
};
template <>
struct ValueCode<bool> {
    static constexpr uint32_t code = fourCc('b', 'o', 'o', 'l');
};

// The serialised value lives here until the next item is serialised: the manager packs each
// message before serialising the next, under its lock.
static uint8_t s_valueScratch[512];
static Qevo__Proto__Variant__VariantValue s_variantScratch;

// A pool copy of a non-empty text; null for an empty one or when the pool refuses.
static char* copyText(QeIAllocPool& pool, const char* text)
{
    const size_t length = text != nullptr ? strlen(text) : 0;
    // The upper bound keeps length + 1 within 32 bits, where 0xFFFFFFFF would wrap to 0.
    if (length == 0 || length >= 0xFFFFFFFFu)
        return nullptr;
    char* copy = static_cast<char*>(pool.allocate(uint32_t(length + 1), 1));
    if (copy != nullptr)
        memcpy(copy, text, length + 1);
    return copy;
}

// The three texts are copied, so the caller's strings may go away afterwards. The pool is kept for
// the destructor and must outlive the item.
QeExposedItemBase::QeExposedItemBase(QeIAllocPool& itemPool, uint32_t type, QeExposedItemType display,
                                     QeExposureUIElement element, const char* itemName, const char* itemDescription,
                                     const char* params)
    : pool(&itemPool), id(0), exposedType(type), displayType(display), uiElement(element),
      name(copyText(itemPool, itemName)), description(copyText(itemPool, itemDescription)),
      paramString(copyText(itemPool, params))
{
    qeNextUniqueId(&id);
}

QeExposedItemBase::~QeExposedItemBase()
{
    // Empty texts were never copied and are null here.
    for (char* text : {name, description, paramString})
        if (text != nullptr)
            pool->deallocate(text);
}

// The message borrows the item's texts instead of copying them, so it must be packed while the
// item still exists. The casts are needed because protobuf-c declares its strings as plain char
// pointers; packing only reads them.
QEerrno QeExposedItemBase::serialise(Qevo__Proto__Exposure__ExposeClassItem& message)
{
    message.itemuid = id;
    message.itemname = const_cast<char*>(getName());
    message.itemdisplaytype = displayType;
    message.itemtype = Qevo__Proto__Exposure__ExposeClassItem__ExposedType(exposedType);
    message.uiedittype = uiElement;
    message.description = const_cast<char*>(getDescription());
    message.paramstring = const_cast<char*>(getParamString());
    return QE_OK;
}

// The base accepts a change and ignores it, since it has no value to set.
QEerrno QeExposedItemBase::deserialise(const Qevo__Proto__Exposure__ClassItemChanged&)
{
    return QE_OK;
}

// The item keeps the pointer, so the variable must be live now and outlive the item. Starting
// lastValue from it makes a new item count as unchanged.
template <class T>
QeExposedItem<T>::QeExposedItem(QeIAllocPool& itemPool, T* value, const char* itemName, const char* itemDescription,
                                const char* params, QeExposedItemType display, QeExposureUIElement element)
    : QeExposedItemBase(itemPool, QE_EXPOSED_VARIANT, display, element, itemName, itemDescription, params),
      variable(value), lastValue(*value)
{
}

template <class T>
QeExposedItem<T>::~QeExposedItem() = default;

// Compares with the value at the last update, not with each step between: a variable that went
// from 3 to 5 and back to 3 counts as unchanged.
template <class T>
bool QeExposedItem<T>::hasChanged()
{
    return *variable != lastValue; // for float a NaN is never equal, so always changed
}

// The base fills the common fields, then the value is attached as raw bytes in host byte order:
// sizeof(T) of them, tagged with the type's code. The message only points at the shared scratch.
template <class T>
QEerrno QeExposedItem<T>::serialise(Qevo__Proto__Exposure__ExposeClassItem& message)
{
    QeExposedItemBase::serialise(message);
    T value = *variable;
    memcpy(s_valueScratch, &value, sizeof(T));
    qevo__proto__variant__variant_value__init(&s_variantScratch);
    s_variantScratch.typeuid = ValueCode<T>::code;
    s_variantScratch.valuebuffer.data = s_valueScratch;
    s_variantScratch.valuebuffer.len = sizeof(T);
    message.variant = &s_variantScratch;
    return QE_OK;
}

template <class T>
static void readValue(const uint8_t* bytes, T* out)
{
    memcpy(out, bytes, sizeof(T));
}

template <>
void readValue<bool>(const uint8_t* bytes, bool* out)
{
    *out = bytes[0] != 0; // a byte from the wire may hold anything; a bool holds 0 or 1
}

// A message without a variant is a success that changes nothing. lastValue is left alone, so a new
// value set from here shows in hasChanged until update is called.
template <class T>
QEerrno QeExposedItem<T>::deserialise(const Qevo__Proto__Exposure__ClassItemChanged& message)
{
    if (message.variant == nullptr)
        return QE_OK;
    // Too few bytes are refused before any are read, leaving the variable as it was; surplus bytes
    // are ignored.
    if (message.variant->valuebuffer.len < sizeof(T) || message.variant->valuebuffer.data == nullptr)
        return qeSetErrno(QE_EIO);
    T value;
    readValue(message.variant->valuebuffer.data, &value);
    *variable = value;
    return QE_OK;
}

template <class T>
void QeExposedItem<T>::update()
{
    lastValue = *variable;
}

template <class T>
T QeExposedItem<T>::getValue() const
{
    return *variable;
}

// Sets both copies, so unlike deserialise a value set here does not show up as a change, NaN
// aside.
template <class T>
void QeExposedItem<T>::setValue(const T& value)
{
    lastValue = value;
    *variable = value;
}

// The member bodies are defined in this file, so other files can link only against the types
// instantiated here. A further type needs a ValueCode and a line here.
template class QeExposedItem<int>;
template class QeExposedItem<float>;
template class QeExposedItem<bool>;

// The begin and end markers differ only in their type. The empty description and null parameters
// are stored as null, with no pool memory taken.
QeExposedGroupMarker::QeExposedGroupMarker(QeIAllocPool& itemPool, const char* groupName, bool begin)
    : QeExposedItemBase(itemPool, begin ? QE_EXPOSED_GROUP_BEGIN : QE_EXPOSED_GROUP_END, 0, QE_EXPOSURE_UI_GROUP,
                        groupName, "", nullptr)
{
}

QeExposedFunction::QeExposedFunction(QeIAllocPool& itemPool, const char* functionName, const char* functionDescription)
    : QeExposedItemBase(itemPool, QE_EXPOSED_FUNCTION, 0, QE_EXPOSURE_UI_FUNCTION, functionName, functionDescription,
                        nullptr)
{
}

} // namespace qevo
