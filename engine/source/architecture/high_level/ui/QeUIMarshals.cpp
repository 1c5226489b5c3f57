// Marshal factories, their registry and the built-in marshal types. Numeric steps saturate at
// the value type's limits: an increment never wraps a counter or overflows a signed value.
#include "architecture/high_level/ui/QeUIMarshals.h"

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIMarshalFormat.h"
#include "architecture/high_level/ui/QeUIStringTable.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "base/core/threads/QeReadWriteLock.h"

#include <cfloat>
#include <cstring>
#include <limits>
#include <new>

namespace qevo {

// Turns data bound to the UI into text and lets the UI change it. A factory, found by name in the
// registry, places a marshal in pool memory, and configure can then replace its defaults. From
// there the marshal keeps no value of its own: getText, the steps and the index calls fetch the
// address from the binding and work on the bound memory directly. The array types do this through
// a bound QeSelection. Factories must be registered before they can be found, and must outlive
// their instances, which go back through destroyInstance and may hold the factory's name pointer.
QeUIMarshalFactory::QeUIMarshalFactory(QeIAllocPool& pool, const char* factoryName) : allocator(&pool)
{
    // A longer name is cut at kMaxName characters, and the cut name is what the registry uses as
    // key. The buffer needs one more character for the terminator written below.
    const size_t n = factoryName != nullptr ? strnlen(factoryName, kMaxName) : 0;
    memcpy(name, factoryName, n);
    name[n] = '\0';
}

QeUIMarshalFactory::~QeUIMarshalFactory() {}

// Raw memory of instanceSize() bytes comes from the pool and construct() builds the marshal in it,
// so the two overrides of a factory must describe the same type. A failed allocation gives null
// and leaves the count as it was.
QeUIDataSource* QeUIMarshalFactory::createInstance()
{
    void* place = allocator->allocate(instanceSize(), 16);
    if (place == nullptr)
        return nullptr;
    ++instances;
    return construct(place);
}

// An instance must return to the factory that made it, because the count and the pool belong to
// that factory. The destructor runs by hand since the object was built with placement new;
// deallocating first would destroy an object in memory already given back.
void QeUIMarshalFactory::destroyInstance(QeUIDataSource* instance)
{
    if (instance == nullptr)
        return;
    --instances;
    instance->~QeUIDataSource();
    allocator->deallocate(instance);
}

// Either allocation can fail and a constructor cannot report it, so add, find and remove test both
// pointers before using them.
QeUIMarshalRegistry::QeUIMarshalRegistry(QeIAllocPool& pool) : map(nullptr), lock(nullptr), allocator(&pool)
{
    map = qeNewFromPool<Map>(&pool, pool);
    lock = qeNewFromPool<QeReadWriteLock>(&pool);
}

// Only the map and the lock go here. The factories belong to whoever added them, as
// qeUIUnregisterBuiltInMarshals shows by deleting them itself.
QeUIMarshalRegistry::~QeUIMarshalRegistry()
{
    qeDeleteFromPool(allocator, map);
    qeDeleteFromPool(allocator, lock);
}

// Stores the pointer without taking ownership: after an error the caller still has to delete the
// factory. The first factory of a name stays, and a second one gets QE_EALREADY.
QEerrno QeUIMarshalRegistry::add(QeUIMarshalFactory* factory)
{
    if (factory == nullptr || factory->getName()[0] == '\0')
        return qeSetErrno(QE_EINVAL);
    if (map == nullptr || lock == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const QeFixedString<32> key(factory->getName());
    lock->lockWrite();
    // The test and the insert share one write lock, so two threads adding the same name cannot
    // both find it free.
    QEerrno err = map->contains(key) ? QE_EALREADY : map->insert(key, factory);
    lock->unlockWrite();
    // Whatever else the map's insert reports is folded into QE_ENOMEM, so callers need to handle
    // just QE_EINVAL, QE_EALREADY and QE_ENOMEM.
    if (err != QE_OK && err != QE_EALREADY)
        err = QE_ENOMEM;
    return err == QE_OK ? QE_OK : qeSetErrno(err);
}

// The lock covers the lookup, not the use of the result. A caller must make sure by other means
// that the factory is not removed and deleted while it holds the pointer.
QeUIMarshalFactory* QeUIMarshalRegistry::find(const char* name) const
{
    if (map == nullptr || lock == nullptr || name == nullptr)
        return nullptr;
    const QeFixedString<32> key(name);
    lock->lockRead();
    QeUIMarshalFactory* const* found = map->findValue(key);
    // findValue points into the map, so the factory pointer is copied out before the lock is
    // released and a writer can change the map.
    QeUIMarshalFactory* factory = found != nullptr ? *found : nullptr;
    lock->unlockRead();
    if (factory == nullptr)
        qeSetErrno(QE_ESRCH);
    return factory;
}

QEerrno QeUIMarshalRegistry::remove(QeUIMarshalFactory* factory)
{
    if (factory == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (map == nullptr || lock == nullptr)
        return qeSetErrno(QE_ESRCH);
    const QeFixedString<32> key(factory->getName());
    lock->lockWrite();
    Map::Node* node = map->find(key);
    // The pointer is compared as well as the name, so a factory that was refused as a duplicate
    // cannot remove the registered one of the same name.
    const bool held = node != map->end() && node->value.value == factory;
    if (held)
        map->erase(node);
    lock->unlockWrite();
    return held ? QE_OK : qeSetErrno(QE_ESRCH);
}

uint32_t QeUIMarshalRegistry::size() const
{
    return map != nullptr ? map->size() : 0;
}

// The value kinds of the numeric types: how they print and which limits they have.
template <class T>
struct NumericTraits;
// kind and put belong together: the formatter picks the union member by kind, so put must fill
// that same member (u here) or another type's bits would be printed.
template <>
struct NumericTraits<uint32_t> {
    static constexpr QeUIValueKind kind = QeUIValueKind::unsignedInteger;
    static constexpr uint32_t lowest = 0, highest = 4294967295u;
    static void put(QeUIMarshalValue& v, uint32_t x) { v.u = x; }
};
template <>
struct NumericTraits<int32_t> {
    static constexpr QeUIValueKind kind = QeUIValueKind::signedInteger;
    // Written as a subtraction because 2147483648, without its sign, does not fit a 32-bit int.
    static constexpr int32_t lowest = -2147483647 - 1, highest = 2147483647;
    static void put(QeUIMarshalValue& v, int32_t x) { v.i = x; }
};
// A float is widened into the double member, which is what the printf floating conversions take.
template <>
struct NumericTraits<float> {
    static constexpr QeUIValueKind kind = QeUIValueKind::floating;
    static constexpr float lowest = FLT_MIN, highest = FLT_MAX;
    static void put(QeUIMarshalValue& v, float x) { v.f = x; }
};
template <>
struct NumericTraits<double> {
    static constexpr QeUIValueKind kind = QeUIValueKind::floating;
    static constexpr double lowest = DBL_MIN, highest = DBL_MAX;
    static void put(QeUIMarshalValue& v, double x) { v.f = x; }
};

// Copies the bytes instead of dereferencing a T pointer, so the bound address needs no particular
// alignment.
template <class T>
static T readValue(const void* at)
{
    T value;
    memcpy(&value, at, sizeof(T));
    return value;
}

template <class T>
static void writeValue(void* at, T value)
{
    memcpy(at, &value, sizeof(T));
}

// value + step, held at the type's limits (long double holds every 32-bit and float value).
template <class T>
static T saturatedAdd(T value, T step, bool subtract)
{
    // The sum is formed in the wider type and compared before it is narrowed. For uint32_t, 3 - 5
    // gives -2 and returns 0; for int32_t, 2147483647 + 1 returns 2147483647. Doing the sum in T
    // would wrap the first and be undefined for the second.
    const long double wide = subtract ? (long double)value - (long double)step : (long double)value + (long double)step;
    if (wide > (long double)std::numeric_limits<T>::max())
        return std::numeric_limits<T>::max();
    if (wide < (long double)std::numeric_limits<T>::lowest())
        return std::numeric_limits<T>::lowest();
    return T(wide);
}

// A setting's number as a T, held at T's limits (a negative "min" of an unsigned type is 0).
template <class T>
static T fromNumber(double number)
{
    // Both tests are negated so that a NaN, which fails every ordered comparison, ends here as the
    // lowest value instead of reaching the cast. Casting an out-of-range double to an integer is
    // undefined, so 1e10 for a uint32_t becomes 4294967295; a number in range loses its fraction,
    // 2.9 becoming 2.
    if (!(number > (double)std::numeric_limits<T>::lowest()))
        return std::numeric_limits<T>::lowest();
    if (!(number < (double)std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(number);
}

// The numeric settings shared by the scalar and array types.
template <class T>
struct NumericSettings {
    T min = NumericTraits<T>::lowest;
    T max = NumericTraits<T>::highest;
    T increment = T(1);
    T decrement = T(1);
    char format[QE_UI_MAX_MARSHAL_FORMAT + 1] = {};

    // Starts from the kind's default format, so a marshal whose configure is not called still
    // prints.
    NumericSettings() { strcpy(format, qeUIDefaultMarshalFormat(NumericTraits<T>::kind)); }
    // The lower limit is tested first, which decides the result when the settings give min above
    // max: with min 10 and max 5, 7 gives 10 and 12 gives 5.
    T clamp(T v) const { return v < min ? min : (v > max ? max : v); }
    // `steps` is false for the array types: they move from item to item, so "increment" and
    // "decrement" have no meaning there and are not read. The format is taken as it is and checked
    // when a value is shown.
    void read(const QeUIPropertySet& settings, bool steps)
    {
        double number = 0;
        if (settings.getNumber("min", &number))
            min = fromNumber<T>(number);
        if (settings.getNumber("max", &number))
            max = fromNumber<T>(number);
        if (steps && settings.getNumber("increment", &number))
            increment = fromNumber<T>(number);
        if (steps && settings.getNumber("decrement", &number))
            decrement = fromNumber<T>(number);
        settings.getText("format", format, sizeof(format));
    }
    // Clamps only what is printed; the bound value keeps its contents. With max 100 a stored 150
    // shows as 100. A format that does not fit the kind falls back to the default inside
    // qeUIFormatMarshalValue, which traces it at each call.
    void show(QeUIString& out, T value) const
    {
        QeUIMarshalValue shown{};
        shown.kind = NumericTraits<T>::kind;
        NumericTraits<T>::put(shown, clamp(value));
        qeUIFormatMarshalValue(out, format, shown);
    }
};

// One class serves the four scalar number types. `type` is a borrowed pointer to the factory's
// name, not a copy, so the factory has to stay alive as long as the marshal.
template <class T>
class NumericMarshal final : public QeUIDataSource {
public:
    explicit NumericMarshal(const char* type) : type(type) {}
    const char* typeName() const override { return type; }
    QEerrno configure(const QeUIPropertySet& settings) override
    {
        settings_.read(settings, true);
        return QE_OK;
    }
    void getText(QeUIString& out, QeUIDataBinding& binding, uint32_t) override
    {
        // Without a bound value `out` is left as it was, not cleared.
        if (const void* at = binding.value(sizeof(T)))
            settings_.show(out, readValue<T>(at));
    }
    bool increment(QeUIDataBinding& binding) override { return step(binding, false); }
    bool decrement(QeUIDataBinding& binding) override { return step(binding, true); }

private:
    // Returns whether the stored value changed, so a step up from a value already at max gives
    // false. A step that vanishes in floating-point rounding gives false too.
    bool step(QeUIDataBinding& binding, bool down)
    {
        void* at = binding.value(sizeof(T));
        if (at == nullptr)
            return false;
        const T value = readValue<T>(at);
        T next = value;
        if (!down && value < settings_.max)
            next = saturatedAdd(value, settings_.increment, false);
        else if (down && value > settings_.min)
            next = saturatedAdd(value, settings_.decrement, true);
        // The value is written back even when it did not move, so the bound memory has to be
        // writable.
        writeValue(at, next);
        return next != value;
    }
    const char* type;
    NumericSettings<T> settings_;
};

class BoolMarshal final : public QeUIDataSource {
public:
    const char* typeName() const override { return "MarshalBool"; }
    void getText(QeUIString& out, QeUIDataBinding& binding, uint32_t) override
    {
        // Just the byte 1 reads as "True"; the others read as "False".
        if (const uint8_t* at = static_cast<const uint8_t*>(binding.value(1)))
            out.assign(*at == 1 ? "True" : "False");
    }
    bool increment(QeUIDataBinding& binding) override { return flip(binding); }
    bool decrement(QeUIDataBinding& binding) override { return flip(binding); }

private:
    // A non-zero byte becomes 0 and 0 becomes 1, so the byte holds 0 or 1 afterwards. Up and down
    // do the same, as there are only two states.
    static bool flip(QeUIDataBinding& binding)
    {
        uint8_t* at = static_cast<uint8_t*>(binding.value(1));
        if (at == nullptr)
            return false;
        *at = *at == 0 ? 1 : 0;
        return true;
    }
};

class StringMarshal final : public QeUIDataSource {
public:
    const char* typeName() const override { return "MarshalString"; }
    void getText(QeUIString& out, QeUIDataBinding& binding, uint32_t) override
    {
        // The bound memory is the string object itself, used in place; compare
        // ConstCharPtrMarshal, where it holds a pointer to the characters.
        if (const void* at = binding.value(sizeof(QeStringBase)))
            out.assign(static_cast<const QeStringBase*>(at)->c_str());
    }
};

class ConstCharPtrMarshal final : public QeUIDataSource {
public:
    const char* typeName() const override { return "MarshalConstCharPtr"; }
    void getText(QeUIString& out, QeUIDataBinding& binding, uint32_t) override
    {
        if (const void* at = binding.value(sizeof(const char*)))
            out.assign(readValue<const char*>(at));
    }
};

// Unlike the other marshals, this one takes `out` as input too: the text already in it is the
// markup that the bound string table expands.
class MarkupParserMarshal final : public QeUIDataSource {
public:
    const char* typeName() const override { return "MarshalMarkupParser"; }
    void getText(QeUIString& out, QeUIDataBinding& binding, uint32_t) override
    {
        if (const void* at = binding.value(sizeof(QeUIStringTable))) {
            // expand reads its source while producing `out`, so the source has to be a separate
            // copy.
            QeUIString source(out);
            static_cast<const QeUIStringTable*>(at)->expand(source, out);
        }
    }
};

// How an array marshal shows its current item.
enum class ItemKind : uint8_t { number, engineText, engineTextPointer, textPointer };

// The shared behaviour of the array types: stepping and indexes through the bound QeSelection.
class ArrayMarshalBase : public QeUIDataSource {
public:
    bool increment(QeUIDataBinding& binding) override
    {
        QeSelection* s = selection(binding);
        return s != nullptr && s->next();
    }
    bool decrement(QeUIDataBinding& binding) override
    {
        QeSelection* s = selection(binding);
        return s != nullptr && s->previous();
    }
    // The four moves return what the selection answers, and false when nothing is bound.
    bool moveForward(QeUIDataBinding& binding, uint32_t n) override
    {
        QeSelection* s = selection(binding);
        return s != nullptr && s->moveForward(n);
    }
    bool moveBack(QeUIDataBinding& binding, uint32_t n) override
    {
        QeSelection* s = selection(binding);
        return s != nullptr && s->moveBack(n);
    }
    bool setIndex(QeUIDataBinding& binding, uint32_t index) override
    {
        QeSelection* s = selection(binding);
        if (s == nullptr)
            return false;
        // The index goes to the selection unchecked, and the answer is true whatever the index
        // was: it says that a selection was bound.
        s->setIndex(index);
        return true;
    }
    bool getCurrentIndex(QeUIDataBinding& binding, uint32_t* index) override { return getIndex(binding, index); }
    // `*index` is written only when the answer is true, so a caller must not read it after false.
    bool getIndex(QeUIDataBinding& binding, uint32_t* index) override
    {
        QeSelection* s = selection(binding);
        if (s == nullptr)
            return false;
        *index = s->getIndex();
        return true;
    }

protected:
    // Gives the bound selection itself, not a copy, so moves made through it change the owner's
    // data. Null when the binding has no value, which the callers test first.
    static QeSelection* selection(QeUIDataBinding& binding)
    {
        return static_cast<QeSelection*>(binding.value(sizeof(QeSelection)));
    }
};

template <class T>
class NumericArrayMarshal final : public ArrayMarshalBase {
public:
    explicit NumericArrayMarshal(const char* type) : type(type) {}
    const char* typeName() const override { return type; }
    QEerrno configure(const QeUIPropertySet& settings) override
    {
        settings_.read(settings, false);
        return QE_OK;
    }
    // An item with an address is read from memory as a T. A selection whose list gives no address
    // is asked for the number at the current index instead, but only when the list has items. With
    // neither, `out` is unchanged.
    void getText(QeUIString& out, QeUIDataBinding& binding, uint32_t) override
    {
        const QeSelection* s = selection(binding);
        const void* item = s != nullptr ? s->getCurrent() : nullptr;
        if (item != nullptr)
            settings_.show(out, readValue<T>(item));
        else if (s != nullptr && s->hasList() && s->count() != 0)
            settings_.show(out, T(s->getList().numberAt(s->getIndex())));
    }

private:
    const char* type;
    NumericSettings<T> settings_;
};

// Shows the current item as text. `kind` says what lies at the item's address and matters only
// there; items fetched through the list arrive as text already.
class TextArrayMarshal final : public ArrayMarshalBase {
public:
    TextArrayMarshal(const char* type, ItemKind kind) : type(type), kind(kind) {}
    const char* typeName() const override { return type; }
    void getText(QeUIString& out, QeUIDataBinding& binding, uint32_t) override
    {
        const QeSelection* s = selection(binding);
        const void* item = s != nullptr ? s->getCurrent() : nullptr;
        if (item == nullptr) {
            // The game's option lists give their items through the list, not by address.
            if (s != nullptr && s->hasList() && s->count() != 0)
                out.format("%s", s->getList().textAt(s->getIndex()));
            return;
        }
        const char* text = nullptr;
        if (kind == ItemKind::engineText) {
            text = static_cast<const QeStringBase*>(item)->c_str();
        } else if (kind == ItemKind::engineTextPointer) {
            // Two steps: the item holds a pointer to the string object, which may be null, while
            // engineText has the object at the address itself.
            const QeStringBase* pointed = readValue<const QeStringBase*>(item);
            text = pointed != nullptr ? pointed->c_str() : nullptr;
        } else {
            text = readValue<const char*>(item);
        }
        // A null text leaves `out` alone. The text goes in as an argument of "%s", so percent
        // signs in it are printed and not taken as conversions.
        if (text != nullptr)
            out.format("%s", text);
    }

private:
    const char* type;
    ItemKind kind;
};

// An index and a count, two u32.
class SliderMarshal final : public QeUIDataSource {
public:
    const char* typeName() const override { return "MarshalSlider"; }
    // No items: no range to move in, so nothing changes and the answer is false.
    bool increment(QeUIDataBinding& binding) override { return slide(binding, true); }
    bool decrement(QeUIDataBinding& binding) override { return slide(binding, false); }

private:
    // Works on a local copy: slider[0] is the index and slider[1] the count, and the index moves
    // by one between 0 and count - 1. With a count of 5, up from 3 gives 4, and up from 4 stays at
    // 4.
    bool slide(QeUIDataBinding& binding, bool up)
    {
        void* at = binding.value(2 * sizeof(uint32_t));
        if (at == nullptr)
            return true;
        uint32_t slider[2];
        memcpy(slider, at, sizeof(slider));
        // Must come before the test below: with a count of 0, the unsigned count - 1 would wrap to
        // 4294967295 and let the index climb.
        if (slider[1] == 0)
            return false;
        if (up && slider[0] < slider[1] - 1)
            ++slider[0];
        else if (!up && slider[0] > 0)
            --slider[0];
        memcpy(at, slider, sizeof(slider));
        // Sent after the write, so a listener reading the bound memory finds the new index. It is
        // also sent when the index was already at its end and stayed there.
        notifyChanged(binding, at);
        return true;
    }
};

// One factory type for all built-ins: a constructor and the instance size.
class BuiltInFactory final : public QeUIMarshalFactory {
public:
    typedef QeUIDataSource* (*Make)(void* place, const char* type);
    BuiltInFactory(QeIAllocPool& pool, const char* name, uint32_t size, Make make)
        : QeUIMarshalFactory(pool, name), size(size), make(make)
    {
    }
    uint32_t instanceSize() const override { return size; }

protected:
    // Hands on the factory's own name pointer, which the named marshals keep; this ties their
    // lifetime to the factory's.
    QeUIDataSource* construct(void* place) override { return make(place, getName()); }

private:
    uint32_t size;
    Make make;
};

template <class M>
static QeUIDataSource* makeNamed(void* place, const char* type)
{
    return new (place) M(type);
}
// For types whose typeName() returns a literal, so the factory name is dropped. That literal has
// to match the name in kBuiltIns, or the marshal would report another type than it was registered
// under.
template <class M>
static QeUIDataSource* makePlain(void* place, const char*)
{
    return new (place) M();
}
// The item kind is a template argument because Make has no parameter for it; each kind gets a
// function of its own with the common signature.
template <ItemKind K>
static QeUIDataSource* makeTextArray(void* place, const char* type)
{
    return new (place) TextArrayMarshal(type, K);
}

struct BuiltIn {
    const char* name;
    uint32_t size;
    BuiltInFactory::Make make;
};

// The size and the make function of a row must name the same class: createInstance allocates the
// size and make builds into it, so too small a size would let the constructor write past the
// block.
static const BuiltIn kBuiltIns[] = {
    {"MarshalUInt", sizeof(NumericMarshal<uint32_t>), &makeNamed<NumericMarshal<uint32_t>>},
    {"MarshalInt", sizeof(NumericMarshal<int32_t>), &makeNamed<NumericMarshal<int32_t>>},
    {"MarshalFloat", sizeof(NumericMarshal<float>), &makeNamed<NumericMarshal<float>>},
    {"MarshalDouble", sizeof(NumericMarshal<double>), &makeNamed<NumericMarshal<double>>},
    {"MarshalBool", sizeof(BoolMarshal), &makePlain<BoolMarshal>},
    {"MarshalString", sizeof(StringMarshal), &makePlain<StringMarshal>},
    {"MarshalConstCharPtr", sizeof(ConstCharPtrMarshal), &makePlain<ConstCharPtrMarshal>},
    {"MarshalMarkupParser", sizeof(MarkupParserMarshal), &makePlain<MarkupParserMarshal>},
    {"MarshalUIntArray", sizeof(NumericArrayMarshal<uint32_t>), &makeNamed<NumericArrayMarshal<uint32_t>>},
    {"MarshalIntArray", sizeof(NumericArrayMarshal<int32_t>), &makeNamed<NumericArrayMarshal<int32_t>>},
    {"MarshalFloatArray", sizeof(NumericArrayMarshal<float>), &makeNamed<NumericArrayMarshal<float>>},
    {"MarshalDoubleArray", sizeof(NumericArrayMarshal<double>), &makeNamed<NumericArrayMarshal<double>>},
    {"MarshalStringArray", sizeof(TextArrayMarshal), &makeTextArray<ItemKind::engineText>},
    {"MarshalStringPtrArray", sizeof(TextArrayMarshal), &makeTextArray<ItemKind::engineTextPointer>},
    {"MarshalConstCharPtrArray", sizeof(TextArrayMarshal), &makeTextArray<ItemKind::textPointer>},
    {"MarshalSlider", sizeof(SliderMarshal), &makePlain<SliderMarshal>},
};

// Counted from kBuiltIns but used with the name list below, so a new marshal needs an entry in
// both, in the same order. A name missing below would let a loop over this count run past the
// list's end.
const uint32_t qeUIBuiltInMarshalCount = sizeof(kBuiltIns) / sizeof(kBuiltIns[0]);
const char* const qeUIBuiltInMarshals[] = {
    "MarshalUInt",      "MarshalInt",        "MarshalFloat",       "MarshalDouble",
    "MarshalBool",      "MarshalString",     "MarshalConstCharPtr", "MarshalMarkupParser",
    "MarshalUIntArray", "MarshalIntArray",   "MarshalFloatArray",  "MarshalDoubleArray",
    "MarshalStringArray", "MarshalStringPtrArray", "MarshalConstCharPtrArray", "MarshalSlider",
};

// Stops at the first failure and leaves the factories added before it registered. A second call on
// a filled registry therefore ends at "MarshalUInt" with QE_EALREADY.
QEerrno qeUIRegisterBuiltInMarshals(QeUIMarshalRegistry& registry, QeIAllocPool& allocator)
{
    for (const BuiltIn& b : kBuiltIns) {
        BuiltInFactory* factory = qeNewFromPool<BuiltInFactory>(&allocator, allocator, b.name, b.size, b.make);
        if (factory == nullptr)
            return qeSetErrno(QE_ENOMEM);
        const QEerrno err = registry.add(factory);
        if (err != QE_OK) {
            // The registry did not take this factory, so nobody else would free it.
            qeDeleteFromPool(&allocator, factory);
            return err;
        }
    }
    return QE_OK;
}

// Needs the same pool that was used for registering, since the factories are deleted into it. Call
// it when their instances are gone. A missing name ends the loop and leaves the later ones
// registered.
QEerrno qeUIUnregisterBuiltInMarshals(QeUIMarshalRegistry& registry, QeIAllocPool& allocator)
{
    for (const BuiltIn& b : kBuiltIns) {
        QeUIMarshalFactory* factory = registry.find(b.name);
        // The error is set here as well because find returns null without setting one when the
        // registry has no map or lock.
        const QEerrno err = factory != nullptr ? registry.remove(factory) : qeSetErrno(QE_ESRCH);
        if (err != QE_OK)
            return err;
        // Deleted only after remove has succeeded, so the map is not left holding a pointer to
        // freed memory.
        qeDeleteFromPool(&allocator, factory);
    }
    return QE_OK;
}

} // namespace qevo
