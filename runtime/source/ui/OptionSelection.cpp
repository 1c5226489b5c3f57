// Array selections and option selections.
#include "ui/OptionSelection.h"

#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"

namespace ui {

uint32_t ArraySelection::count() const
{
    return array != nullptr ? array->size() : 0;
}

// On success *out is the address of the array's own slot, not the pointer stored there, so it is
// good only while the array keeps its storage in place.
bool ArraySelection::itemAt(uint32_t index, void* const** out) const
{
    if (array == nullptr || index >= array->size())
        return false;
    *out = &(*array)[index];
    return true;
}

bool ArraySelection::currentItem(void* const** out) const
{
    return itemAt(getIndex(), out);
}

bool ArraySelection::rowItem(void* const** out) const
{
    return itemAt(currentRow, out);
}

const void* ArraySelection::getCurrent() const
{
    void* const* item = nullptr;
    return currentItem(&item) ? item : nullptr;
}

// The selection is built from `options`, which works because the class declares `options` before
// `selection`; swapping the two members would hand it an uninitialised pointer.
OptionSelection::OptionSelection(qevo::QeIAllocPool& from)
    : pool(&from), options(qevo::qeNewFromPool<qevo::QeArray<void*>>(&from, from)), selection(options)
{
}

OptionSelection::~OptionSelection()
{
    value.bind(nullptr);
    qevo::qeDeleteFromPool(pool, options);
}

qevo::QEerrno OptionSelection::addOption(void* text)
{
    if (options == nullptr || options->pushBack(text) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    return qevo::QE_OK;
}

uint32_t OptionSelection::getOptionCount() const
{
    return options != nullptr ? options->size() : 0;
}

int32_t OptionSelection::refresh()
{
    const int32_t current = value.read();
    // A negative value turns into a huge unsigned index, so -1 ends up clamped like an index past
    // the end.
    selection.setIndex(static_cast<uint32_t>(current));
    return current;
}

void OptionSelection::select(uint32_t index)
{
    selection.setIndex(index);
    // The index is read back after clamping: with three options, select(7) stores 2.
    value.set(static_cast<int32_t>(selection.getIndex()));
}

} // namespace ui
