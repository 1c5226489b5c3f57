// Data bindings and the marshal base's defaults.
#include "architecture/high_level/ui/QeUIDataBinding.h"

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIMarshals.h"

#include <cstring>

namespace qevo {

// Connects named data blocks to the marshals that interpret them. qeUIReadDataBinding looks a
// binding up from a property set and has createMarshal attach an instance from the factory that
// the set's type names. Text, index, range and movement requests on the binding then pass ready()
// and go on to the marshal, with the binding itself as an argument. QeUIDataSource supplies the
// neutral answers for whatever a marshal does not override.
uint32_t qeUIBindingCount = 1;

// At the wrap, a count of 4294967295 becomes 0 on the first add and 1 on the second.
void qeUINoteBindingsChanged()
{
    // 0 stands for "never taken" in the readers' copies, so the count steps over it.
    if (__atomic_add_fetch(&qeUIBindingCount, 1, __ATOMIC_ACQ_REL) == 0)
        __atomic_add_fetch(&qeUIBindingCount, 1, __ATOMIC_ACQ_REL);
}

QeUIPropertySet::~QeUIPropertySet() {}

QeUIDataSource::~QeUIDataSource() {}
// Like the other void defaults apart from getRange, this leaves its output as it was, so a caller
// must set a starting value first.
void QeUIDataSource::getText(QeUIString&, QeUIDataBinding&, uint32_t) {}
void QeUIDataSource::getObject(uint32_t*, QeUIDataBinding&, uint32_t) {}
bool QeUIDataSource::increment(QeUIDataBinding&) { return false; }
bool QeUIDataSource::decrement(QeUIDataBinding&) { return false; }
bool QeUIDataSource::moveForward(QeUIDataBinding&, uint32_t) { return false; }
bool QeUIDataSource::moveBack(QeUIDataBinding&, uint32_t) { return false; }
void QeUIDataSource::adjustEnabled(QeUIDataBinding&, uint32_t, bool*) {}
void QeUIDataSource::adjustVisible(QeUIDataBinding&, uint32_t, bool*) {}
bool QeUIDataSource::setIndex(QeUIDataBinding&, uint32_t) { return false; }
bool QeUIDataSource::getCurrentIndex(QeUIDataBinding&, uint32_t*) { return false; }
bool QeUIDataSource::select(QeUIDataBinding&, uint32_t) { return false; }
bool QeUIDataSource::getIndex(QeUIDataBinding&, uint32_t*) { return false; }
bool QeUIDataSource::scrollForward(QeUIDataBinding&, uint32_t) { return false; }
bool QeUIDataSource::scrollBack(QeUIDataBinding&, uint32_t) { return false; }
bool QeUIDataSource::setScrollOffset(QeUIDataBinding&, uint32_t, uint32_t) { return false; }
void QeUIDataSource::getRange(QeUIDataBinding&, uint32_t, uint32_t* first, uint32_t* count)
{
    *first = 0;
    *count = 0;
}
void QeUIDataSource::reset(QeUIDataBinding&, uint32_t) {}
// -1 keeps "no count to give" apart from 0, an empty list. QeUIDataBinding::count() answers the
// same when the binding is not ready.
int32_t QeUIDataSource::count(QeUIDataBinding&) { return -1; }
QEerrno QeUIDataSource::configure(const QeUIPropertySet&) { return QE_OK; }
void QeUIDataSource::notifyChanged(QeUIDataBinding&, void*) {}

QeUIDataBinding::QeUIDataBinding(const char* blockName)
{
    // Longer names are cut to kMaxName characters, which puts the terminator at index kMaxName at
    // the latest.
    const size_t n = blockName != nullptr ? strnlen(blockName, kMaxName) : 0;
    memcpy(name, blockName, n);
    name[n] = '\0';
}

void* QeUIDataBinding::value(uint32_t bytes) const
{
    // The block must hold at least the bytes asked for: with a size of 4, value(4) gives the data
    // and value(8) gives null. A larger block is accepted, so this does not prove that the type
    // matches.
    return block != nullptr && block->size >= bytes ? block->data : nullptr;
}

uint32_t QeUIDataBinding::valueSize() const
{
    return block != nullptr ? block->size : 0;
}

void QeUIDataBinding::getText(QeUIString& out, uint32_t context)
{
    if (ready())
        marshal->getText(out, *this, context);
}

void QeUIDataBinding::getObject(uint32_t* out, uint32_t context)
{
    if (ready())
        marshal->getObject(out, *this, context);
}

bool QeUIDataBinding::increment()
{
    return ready() && marshal->increment(*this);
}

bool QeUIDataBinding::decrement()
{
    return ready() && marshal->decrement(*this);
}

bool QeUIDataBinding::moveForward(uint32_t n)
{
    return ready() && marshal->moveForward(*this, n);
}

bool QeUIDataBinding::moveBack(uint32_t n)
{
    return ready() && marshal->moveBack(*this, n);
}

bool QeUIDataBinding::setIndex(uint32_t index)
{
    return ready() && marshal->setIndex(*this, index);
}

bool QeUIDataBinding::getCurrentIndex(uint32_t* index)
{
    return ready() && marshal->getCurrentIndex(*this, index);
}

bool QeUIDataBinding::getIndex(uint32_t* index)
{
    return ready() && marshal->getIndex(*this, index);
}

void QeUIDataBinding::getRange(uint32_t visibleRows, uint32_t* first, uint32_t* count)
{
    *first = 0;
    *count = 0;
    // The outputs are already zero here, so a binding that is not ready reports an empty range.
    if (ready())
        marshal->getRange(*this, visibleRows, first, count);
}

int32_t QeUIDataBinding::count()
{
    return ready() ? marshal->count(*this) : -1;
}

void QeUIDataBinding::createMarshal(QeUIMarshalRegistry& marshals, const QeUIPropertySet& settings)
{
    char type[QeUIMarshalFactory::kMaxName + 1];
    // Runs at most once to the end per binding: an attached marshal or an earlier attempt stops
    // it. Settings without a type leave owned false, so a later call that has one can still attach
    // a marshal.
    if (marshal != nullptr || owned || !settings.getText("type", type, sizeof(type)))
        return;
    QeUIMarshalFactory* factory = marshals.find(type);
    QeUIDataSource* instance = factory != nullptr ? factory->createInstance() : nullptr;
    // The factory is passed along only when it produced an instance, so a failed creation records
    // neither.
    setMarshal(instance, instance != nullptr ? factory : nullptr);
    // Set even when no factory matched or none could create an instance, so a failed type is not
    // tried again on the next read.
    owned = true;
    if (instance != nullptr)
        instance->configure(settings);
}

QeUIDataBinding* qeUIReadDataBinding(QeUIBoundDataRegistry& registry, QeUIMarshalRegistry& marshals,
                                     const QeUIPropertySet& settings)
{
    char name[QeUIDataBinding::kMaxName + 1] = "";
    char type[QeUIDataBinding::kMaxName + 1] = "";
    settings.getText("name", name, sizeof(name));
    settings.getText("type", type, sizeof(type));
    // The type goes to the registry here, and createMarshal reads the same property again to
    // choose the factory. A binding that already has its marshal comes back unchanged, so several
    // readers can share it.
    QeUIDataBinding* binding = registry.getBinding(name, type);
    if (binding != nullptr)
        binding->createMarshal(marshals, settings);
    return binding;
}

} // namespace qevo
