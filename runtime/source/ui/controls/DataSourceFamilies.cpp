// The four marshal families' selection and scroll rules.
#include "ui/controls/DataSourceFamilies.h"

#include "architecture/high_level/ui/QeUIBoundData.h"

#include <cstring>

namespace ui {

using qevo::QeUIDataBinding;

// Answers the moves, row reads and scroll queries of bound lists and toggles; the families differ
// in where the selection lives: in the marshal, in one slot per quadrant, in a bound 32-bit
// integer or in a bound QeSelection. When a step changes the value, the first three call
// onSelectionChanged after storing it, so the hook sees the new state, while the paged family
// leaves stepping to the QeSelection and does not call the hook. The lists read cells through a
// separate current row, so drawing a list leaves its selection alone. The item count is asked for
// again on each call that depends on it.
void GameDataSource::setContext(QeUIDataBinding&, uint32_t) {}

// Empty by default, so a marshal that needs no notice of a move can leave it out.
void GameDataSource::onSelectionChanged(QeUIDataBinding&, int32_t) {}

// ---- single-selection list

bool SingleSelectionListSource::increment(QeUIDataBinding& binding)
{
    const int32_t n = static_cast<int32_t>(getItemCount(binding));
    if (n == 0)
        return false;
    int32_t next = selected + 1;
    // Past the last item the step wraps to 0 or stays on the last: with n = 5 and selected = 4,
    // next is 5, which becomes 0 when wrapping and 4 otherwise.
    if (next >= n)
        next = wrapping ? 0 : n - 1;
    // Equal means the end was reached without wrapping, or a one-item list wrapped onto itself;
    // the hook stays silent.
    if (next == selected)
        return false;
    selected = next;
    onSelectionChanged(binding, selected);
    return true;
}

bool SingleSelectionListSource::decrement(QeUIDataBinding& binding)
{
    const int32_t n = static_cast<int32_t>(getItemCount(binding));
    if (n == 0)
        return false;
    // With n = 5, a selection of 3 gives 2, and 0 gives 4 when wrapping or stays 0. The -1 that
    // reset leaves on an empty list takes the second branch too.
    int32_t next = selected > 0 ? selected - 1 : (wrapping ? n - 1 : selected);
    if (next == selected)
        return false;
    selected = next;
    onSelectionChanged(binding, selected);
    return true;
}

bool SingleSelectionListSource::setIndex(QeUIDataBinding& binding, uint32_t row)
{
    const int32_t n = static_cast<int32_t>(getItemCount(binding));
    if (n == 0)
        return false;
    // Rows count from the top of the view: with firstVisible 10, row 2 reads item 12. The value is
    // stored even when it lands past the end, so the result must be checked before the row is
    // read.
    currentRow = firstVisible + static_cast<int32_t>(row);
    return currentRow < n;
}

bool SingleSelectionListSource::getIndex(QeUIDataBinding& binding, uint32_t* row)
{
    if (getItemCount(binding) == 0)
        return false;
    *row = static_cast<uint32_t>(selected - firstVisible);
    return true;
}

// One row further, but no further than the last page; true only when it moved a whole row.
static bool scrollOneRowDown(uint32_t n, uint32_t visibleRows, uint32_t* firstVisible)
{
    // Everything fits in the view, so there is nowhere to scroll; leaving here also keeps the
    // unsigned subtraction below from wrapping.
    if (visibleRows >= n)
        return false;
    const uint32_t last = n - visibleRows;
    // With n = 10 and visibleRows = 4, last is 6: a view at 5 moves to 6, and one at 6 stays. A
    // view beyond the last page, as after the list shrank, is pulled back to it but still answers
    // false.
    if (*firstVisible + 1 > last) {
        *firstVisible = last;
        return false;
    }
    ++*firstVisible;
    return true;
}

bool SingleSelectionListSource::scrollForward(QeUIDataBinding& binding, uint32_t visibleRows)
{
    uint32_t first = static_cast<uint32_t>(firstVisible);
    const bool moved = scrollOneRowDown(getItemCount(binding), visibleRows, &first);
    // Written back even when nothing moved, because the helper may have clamped the value.
    firstVisible = static_cast<int32_t>(first);
    return moved;
}

bool SingleSelectionListSource::scrollBack(QeUIDataBinding&, uint32_t)
{
    // The top is the one limit going up, so neither the item count nor the page size is consulted.
    if (firstVisible <= 0)
        return false;
    --firstVisible;
    return true;
}

void SingleSelectionListSource::getRange(QeUIDataBinding& binding, uint32_t visibleRows, uint32_t* position,
                                         uint32_t* maximum)
{
    // The maximum is the furthest first-visible row, not the last item: 10 items over 4 rows give
    // 6, the same limit scrollForward stops at.
    const uint32_t n = getItemCount(binding);
    *position = static_cast<uint32_t>(firstVisible);
    *maximum = n > visibleRows ? n - visibleRows : 0;
}

// An index past the end falls back to the last item, so 8 in a list of 5 selects 4. Unlike a step,
// this does not call onSelectionChanged.
void SingleSelectionListSource::reset(QeUIDataBinding& binding, uint32_t index)
{
    const uint32_t n = getItemCount(binding);
    if (index < n) {
        selected = firstVisible = static_cast<int32_t>(index);
        return;
    }
    // An empty list has no selection, and its view stays at the top for the items to come.
    selected = static_cast<int32_t>(n) - 1;
    firstVisible = n > 0 ? selected : 0;
}

// ---- per-quadrant list

bool QuadrantListSource::change(QeUIDataBinding& binding, int32_t index)
{
    // Choosing the item already selected is no change: the hook is not called and the caller gets
    // false.
    if (index == selected[quadrant])
        return false;
    selected[quadrant] = index;
    onSelectionChanged(binding, index);
    return true;
}

bool QuadrantListSource::increment(QeUIDataBinding& binding)
{
    const int32_t n = static_cast<int32_t>(getItemCount(binding));
    // The bound is tested before change runs, so at the last item nothing is stored and no hook is
    // called.
    return n > 0 && selected[quadrant] + 1 < n && change(binding, selected[quadrant] + 1);
}

bool QuadrantListSource::decrement(QeUIDataBinding& binding)
{
    return getItemCount(binding) > 0 && selected[quadrant] > 0 && change(binding, selected[quadrant] - 1);
}

bool QuadrantListSource::moveForward(QeUIDataBinding& binding, uint32_t steps)
{
    const int64_t n = getItemCount(binding);
    // Worked out in 64 bits, so a large step count cannot wrap round to a small index that looks
    // valid. The move is all or nothing: from 3 in a list of 6, two steps reach 5, while three are
    // refused, not clamped.
    const int64_t target = int64_t(selected[quadrant]) + steps;
    return n > 0 && target < n && change(binding, static_cast<int32_t>(target));
}

bool QuadrantListSource::moveBack(QeUIDataBinding& binding, uint32_t steps)
{
    const int64_t index = selected[quadrant];
    // A jump longer than the way to the top is refused whole: from 4, five steps leave the
    // selection at 4.
    return getItemCount(binding) > 0 && index >= int64_t(steps) && change(binding, static_cast<int32_t>(index - steps));
}

bool QuadrantListSource::select(QeUIDataBinding& binding, uint32_t index)
{
    if (getItemCount(binding) == 0)
        return false;
    // The index is stored as given, so callers must pass one inside the list. Unlike change, this
    // calls the hook even when the item is already selected.
    selected[quadrant] = static_cast<int32_t>(index);
    onSelectionChanged(binding, selected[quadrant]);
    return true;
}

bool QuadrantListSource::setIndex(QeUIDataBinding& binding, uint32_t row)
{
    const uint32_t n = getItemCount(binding);
    if (n == 0)
        return false;
    // There is no scroll offset in this family, so the row is the item index itself. It is kept
    // even when out of range; getCurrentIndex then refuses it.
    currentRow = static_cast<int32_t>(row);
    return row < n;
}

bool QuadrantListSource::getCurrentIndex(QeUIDataBinding& binding, uint32_t* row)
{
    const int32_t n = static_cast<int32_t>(getItemCount(binding));
    // currentRow is -1 until a first row is set, and the list may have shrunk since, so the row is
    // checked against the count of this moment.
    if (n == 0 || currentRow < 0 || currentRow >= n)
        return false;
    *row = static_cast<uint32_t>(currentRow);
    return true;
}

bool QuadrantListSource::getIndex(QeUIDataBinding& binding, uint32_t* row)
{
    if (getItemCount(binding) == 0)
        return false;
    *row = static_cast<uint32_t>(selected[quadrant]);
    return true;
}

void QuadrantListSource::setContext(QeUIDataBinding&, uint32_t newQuadrant)
{
    // The quadrant comes with a signal's attributes: another value names no player.
    if (newQuadrant < kQuadrants)
        quadrant = newQuadrant;
}

// ---- option toggle

bool OptionToggleSource::write(QeUIDataBinding& binding, int32_t value)
{
    // The option lives in the bound integer and is edited in place; the marshal keeps no copy. A
    // single option wrapping onto itself ends at the equality test, without a hook call.
    auto* stored = static_cast<int32_t*>(binding.value(sizeof(int32_t)));
    if (stored == nullptr || *stored == value)
        return false;
    *stored = value;
    onSelectionChanged(binding, value);
    return true;
}

bool OptionToggleSource::increment(QeUIDataBinding& binding)
{
    const auto* stored = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    const int32_t n = static_cast<int32_t>(getItemCount(binding));
    if (stored == nullptr || n == 0)
        return false;
    // With 3 options, 1 becomes 2, and 2 becomes 0 when wrapping or is refused otherwise.
    if (*stored + 1 < n)
        return write(binding, *stored + 1);
    return wrapping && write(binding, 0);
}

bool OptionToggleSource::decrement(QeUIDataBinding& binding)
{
    const auto* stored = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    const int32_t n = static_cast<int32_t>(getItemCount(binding));
    if (stored == nullptr || n == 0)
        return false;
    // A stored value of 0 or less counts as the first option: with 3 options it goes to 2 when
    // wrapping.
    if (*stored > 0)
        return write(binding, *stored - 1);
    return wrapping && write(binding, n - 1);
}

qevo::QEerrno OptionToggleSource::configure(const qevo::QeUIPropertySet& settings)
{
    double number = 0.0;
    char text[8] = {};
    // The setting may be a number or a text, tried in that order. With neither, wrapping keeps its
    // value, which lets a derived marshal set its own default before calling this.
    if (settings.getNumber("wrapping", &number))
        wrapping = number != 0.0;
    else if (settings.getText("wrapping", text, sizeof(text)))
        wrapping = std::strcmp(text, "true") == 0 || std::strcmp(text, "1") == 0;
    return qevo::QE_OK;
}

// ---- paged list

qevo::QeSelection* PagedListSource::selection(QeUIDataBinding& binding)
{
    return static_cast<qevo::QeSelection*>(binding.value(sizeof(qevo::QeSelection)));
}

uint32_t PagedListSource::getItemCount(QeUIDataBinding& binding)
{
    const qevo::QeSelection* chosen = selection(binding);
    // With nothing bound the list counts as empty, so scrolling and ranges need no null test of
    // their own.
    return chosen != nullptr ? chosen->count() : 0;
}

bool PagedListSource::increment(QeUIDataBinding& binding)
{
    qevo::QeSelection* chosen = selection(binding);
    return chosen != nullptr && chosen->count() > 0 && chosen->next();
}

bool PagedListSource::decrement(QeUIDataBinding& binding)
{
    qevo::QeSelection* chosen = selection(binding);
    return chosen != nullptr && chosen->count() > 0 && chosen->previous();
}

bool PagedListSource::setIndex(QeUIDataBinding& binding, uint32_t row)
{
    qevo::QeSelection* chosen = selection(binding);
    if (chosen == nullptr || chosen->count() == 0)
        return false;
    // The row being read is kept in the bound selection, not in the marshal. As in the other lists
    // it is stored even when past the end, and the result tells whether an item is there.
    chosen->currentRow = firstVisible + row;
    return chosen->currentRow < chosen->count();
}

bool PagedListSource::getIndex(QeUIDataBinding& binding, uint32_t* row)
{
    qevo::QeSelection* chosen = selection(binding);
    if (chosen == nullptr || chosen->count() == 0)
        return false;
    *row = chosen->getIndex() - firstVisible;
    return true;
}

bool PagedListSource::scrollForward(QeUIDataBinding& binding, uint32_t visibleRows)
{
    return scrollOneRowDown(getItemCount(binding), visibleRows, &firstVisible);
}

bool PagedListSource::scrollBack(QeUIDataBinding&, uint32_t)
{
    if (firstVisible == 0)
        return false;
    --firstVisible;
    return true;
}

bool PagedListSource::setScrollOffset(QeUIDataBinding& binding, uint32_t visibleRows, uint32_t position)
{
    if (position == firstVisible)
        return false;
    const uint32_t n = getItemCount(binding);
    const uint32_t last = n > visibleRows ? n - visibleRows : 0;
    // Clamped to the last page: with 10 items and 4 visible rows, position 9 becomes 6, and a list
    // that fits goes to 0.
    firstVisible = position < last ? position : last;
    return true;
}

void PagedListSource::getRange(QeUIDataBinding& binding, uint32_t visibleRows, uint32_t* position, uint32_t* maximum)
{
    const uint32_t n = getItemCount(binding);
    *position = firstVisible;
    *maximum = n > visibleRows ? n - visibleRows : 0;
}

void PagedListSource::reset(QeUIDataBinding& binding, uint32_t index)
{
    // The index goes to the bound selection alone; firstVisible is left where it was.
    if (qevo::QeSelection* chosen = selection(binding))
        chosen->setIndex(index);
}

} // namespace ui
