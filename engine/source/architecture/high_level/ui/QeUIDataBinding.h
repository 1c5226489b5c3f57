// Data bindings and marshals. A binding pairs a bound-data block name with a marshal: the typed
// data source (QeUIDataSource) that turns the block's raw value into text, an index or a range,
// and steps it when the user presses a control. Every marshal operation of a binding runs only
// while the binding is resolved and has a marshal; otherwise it answers false without effect
// (count -1, range zeros, text unchanged). Update thread, but for resolving, which the registry
// does under its lock.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeUIBoundDataRegistry;
class QeUIDataBinding;
class QeUIMarshalFactory;
class QeUIMarshalRegistry;
class QeUIString;
struct QeUIBoundDataBlock;

// A node's or marshal's named settings, as the layout reader gives them.
class QeUIPropertySet {
public:
    virtual ~QeUIPropertySet();
    // The text of `key` cut to capacity - 1 bytes; false (out untouched) when absent.
    virtual bool getText(const char* key, char* out, uint32_t capacity) const = 0;
    // A number of `key`; false (out untouched) when absent or not a number.
    virtual bool getNumber(const char* key, double* out) const = 0;
};

class QeUIDataSource {
public:
    virtual ~QeUIDataSource();
    virtual void getText(QeUIString& out, QeUIDataBinding& binding, uint32_t context);
    virtual void getObject(uint32_t* out, QeUIDataBinding& binding, uint32_t context);
    virtual bool increment(QeUIDataBinding& binding);
    virtual bool decrement(QeUIDataBinding& binding);
    virtual bool moveForward(QeUIDataBinding& binding, uint32_t n);
    virtual bool moveBack(QeUIDataBinding& binding, uint32_t n);
    virtual void adjustEnabled(QeUIDataBinding& binding, uint32_t context, bool* enabled);
    virtual void adjustVisible(QeUIDataBinding& binding, uint32_t context, bool* visible);
    virtual bool setIndex(QeUIDataBinding& binding, uint32_t index);
    virtual bool getCurrentIndex(QeUIDataBinding& binding, uint32_t* index);
    virtual bool select(QeUIDataBinding& binding, uint32_t index);
    virtual bool getIndex(QeUIDataBinding& binding, uint32_t* index);
    virtual bool scrollForward(QeUIDataBinding& binding, uint32_t rows);
    virtual bool scrollBack(QeUIDataBinding& binding, uint32_t rows);
    virtual bool setScrollOffset(QeUIDataBinding& binding, uint32_t visibleRows, uint32_t offset);
    virtual void getRange(QeUIDataBinding& binding, uint32_t visibleRows, uint32_t* first, uint32_t* count);
    virtual void reset(QeUIDataBinding& binding, uint32_t index);
    virtual int32_t count(QeUIDataBinding& binding);
    virtual const char* typeName() const = 0;
    virtual QEerrno configure(const QeUIPropertySet& settings);
    virtual void notifyChanged(QeUIDataBinding& binding, void* value);
};

// Moves on whenever any binding's block or marshal changes (a block published, replaced or
// withdrawn, a binding given a marshal or freed): what a reader took from a binding holds while
// the count stays the same. Never 0. Read on the update thread, moved under the registry's lock.
extern uint32_t qeUIBindingCount; // moved only by qeUINoteBindingsChanged
inline uint32_t qeUIBindingGeneration()
{
    return __atomic_load_n(&qeUIBindingCount, __ATOMIC_ACQUIRE);
}
void qeUINoteBindingsChanged();

class QeUIDataBinding {
public:
    static constexpr uint32_t kMaxName = 63;

    explicit QeUIDataBinding(const char* blockName);
    const char* getName() const { return name; }
    // The block's value when resolved and at least `bytes` long; null otherwise.
    void* value(uint32_t bytes) const;
    uint32_t valueSize() const; // the block's size when resolved; 0 otherwise
    bool isResolved() const { return block != nullptr; }
    QeUIDataSource* getMarshal() const { return marshal; }
    // Attaches a marshal; one made by `factory` is destroyed through it with the binding.
    void setMarshal(QeUIDataSource* source, QeUIMarshalFactory* factory)
    {
        marshal = source;
        marshalFactory = factory;
        owned = factory != nullptr;
        qeUINoteBindingsChanged();
    }
    bool ownsMarshal() const { return owned; }
    // Nothing when a marshal is attached or "type" is absent; otherwise an instance of the
    // factory named by "type" (none when no factory has the name), configured from `settings`.
    void createMarshal(QeUIMarshalRegistry& marshals, const QeUIPropertySet& settings);
    uint32_t getReferences() const { return references; }

    // The guarded marshal calls.
    void getText(QeUIString& out, uint32_t context);
    void getObject(uint32_t* out, uint32_t context);
    bool increment();
    bool decrement();
    bool moveForward(uint32_t n);
    bool moveBack(uint32_t n);
    bool setIndex(uint32_t index);
    bool getCurrentIndex(uint32_t* index);
    bool getIndex(uint32_t* index);
    void getRange(uint32_t visibleRows, uint32_t* first, uint32_t* count);
    int32_t count();

private:
    friend class QeUIBoundDataRegistry;
    bool ready() const { return marshal != nullptr && block != nullptr; }

    char name[kMaxName + 1];
    const QeUIBoundDataBlock* block = nullptr; // set while the block of that name is published
    QeUIDataSource* marshal = nullptr;
    QeUIMarshalFactory* marshalFactory = nullptr;
    bool owned = false;
    uint32_t references = 0;
};

// A node's "property" set: the binding of its "name" and "type" (64 characters each) with its
// marshal made; null (12) when no binding can be had.
QeUIDataBinding* qeUIReadDataBinding(QeUIBoundDataRegistry& registry, QeUIMarshalRegistry& marshals,
                                     const QeUIPropertySet& settings);

} // namespace qevo
