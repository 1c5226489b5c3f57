// Lists, grids, sliders and the scroll bar: controls that move a marshal's cursor and show where
// it is; the items stay with the marshal.
#include "architecture/high_level/ui/QeUINodeClasses.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/elements/QeUICamera.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/elements/QeUIElementKinds.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "architecture/high_level/ui/player_input/QeUIInput.h"
#include "base/core/QeObjectTypeInfo.h"

#include <cmath>
#include <cstring>

namespace qevo {

namespace {

constexpr QeStringId kActivated{"activated"};
constexpr QeStringId kReleased{"released"};
constexpr QeStringId kHeld{"held"};
constexpr QeStringId kBackPressed{"back_pressed"};
constexpr QeStringId kScrollUp{"scroll_up"};
constexpr QeStringId kScrollDown{"scroll_down"};
constexpr QeStringId kScrollDataChanged{"scroll_data_changed"};
constexpr QeStringId kInvalidMove{"invalid_move"};
constexpr QeStringId kSlideLeft{"slide_left"};
constexpr QeStringId kSlideRight{"slide_right"};
constexpr QeStringId kActivate{"activate"};
constexpr QeStringId kDeactivate{"deactivate"};
constexpr QeStringId kReset{"reset"};
constexpr QeStringId kDisableNode{"disable_node"};
constexpr QeStringId kIsFocusedChildEnabled{"isFocusedChildEnabled"};
constexpr QeStringId kChildEnabled{"child_enabled"};
constexpr QeStringId kChildDisabled{"child_disabled"};
constexpr QeStringId kDataIndex{"data_index"};
// Indexed by the Part values in findParts, so the order here has to follow that enum.
constexpr QeStringId kScrollBarParts[] = {QeStringId("bar_move"), QeStringId("bar_scale1"), QeStringId("bar_scale2"),
                                         QeStringId("bg_scale1"), QeStringId("bg_scale2")};

// The pin's "data_index" (signed or unsigned 32-bit); -1 when the pin carries none.
int64_t dataIndexOf(const QeUIPin& pin)
{
    // The result is 64 bits wide so that the full unsigned range fits beside the -1 for a missing
    // index: 4294967295 stays a large positive number, which a caller's bounds check then refuses.
    if (pin.attributes == nullptr)
        return -1;
    if (const uint8_t* at = qeUIFindAttribute(pin.attributes, kDataIndex.hash, QeUIAttributeType::si32)) {
        // Copied byte by byte because nothing here promises that the attribute's data is aligned
        // for a 32-bit read.
        int32_t value;
        memcpy(&value, at, sizeof value);
        return value;
    }
    if (const uint8_t* at = qeUIFindAttribute(pin.attributes, kDataIndex.hash, QeUIAttributeType::ui32)) {
        uint32_t value;
        memcpy(&value, at, sizeof value);
        return value;
    }
    return -1;
}

// A fresh press and an auto-repeat both count as one step, so holding a direction keeps moving the
// cursor.
constexpr uint8_t kStep = QeUIActionState::pressed | QeUIActionState::repeated;

bool stepped(const QeUIInput& input, QeUIMenuAction action)
{
    return (input.getActionState(action).flags & kStep) != 0;
}

bool has(const QeUIInput& input, QeUIMenuAction action, uint8_t bit)
{
    return (input.getActionState(action).flags & bit) != 0;
}

// Accepts a flag stored as a boolean or as a number and reduces it to 0 or 1, so 5 reads as 1. The
// callers pass the field's present value as fallback, which keeps the default when the key is
// absent.
uint8_t readByte(const QeUIPropertyReader& reader, const char* key, uint8_t fallback)
{
    bool on = false;
    if (reader.getBool(key, &on) == QE_OK)
        return on ? 1 : 0;
    uint32_t value = 0;
    if (reader.getUInt(key, &value) == QE_OK)
        return value != 0 ? 1 : 0;
    return fallback;
}

QeUIDataBinding* boundOf(const QeUINodeBase& node)
{
    const QeUIBoundDataRef* ref = node.getBoundData();
    return ref != nullptr ? ref->binding : nullptr;
}

// Null when there is no binding, when its block is not published, or when it has no marshal.
// Callers ask each time they need it, because a binding can lose its block between two calls.
QeUIDataSource* marshalOf(QeUIDataBinding* binding)
{
    return binding != nullptr && binding->isResolved() ? binding->getMarshal() : nullptr;
}

QeUIElementBase* elementOf(const QeUINodeBase& node)
{
    const QeUIElementBinding* binding = node.getElementBinding();
    return binding != nullptr ? static_cast<QeUIElementBase*>(binding->element) : nullptr;
}

bool isShownAndEnabled(const QeUINodeBase& node)
{
    return node.isEffectivelyEnabled() && node.isShown();
}

} // namespace

// --- list ---------------------------------------------------------------------------------

QeUIList::QeUIList(QeUIOwner* owner) : QeUIControl(owner)
{
    setFlag(highlightOnFocus, true);
    setFlag(highlightChildren, false);
}

QeUIDataBinding* QeUIList::binding() const
{
    return boundOf(*this);
}

QEerrno QeUIList::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    // The first four characters form the tag, first character in the lowest byte: "abcd" becomes
    // 0x64636261. Shorter text leaves the default row type. The casts through uint8_t keep bytes
    // above 127 from spreading their sign into the upper bits.
    char type[16] = {};
    if (reader.readString("row_type", type, sizeof type) == QE_OK && strlen(type) >= 4)
        rowType = uint32_t(uint8_t(type[0])) | uint32_t(uint8_t(type[1])) << 8 | uint32_t(uint8_t(type[2])) << 16 |
                  uint32_t(uint8_t(type[3])) << 24; // as qeFourCC packs a tag
    autoFocus = readByte(reader, "autoFocus", autoFocus);
    funcAutoFocus = readByte(reader, "funcAutoFocus", funcAutoFocus);
    scrollOnly = readByte(reader, "scrollOnly", scrollOnly);
    return QE_OK;
}

// Collects the children of the row type in child order, so a row's number counts only matching
// children, not other ones in between. Rows past kMaxRows are left out. The count restarts at 0,
// so a second run rebuilds the table.
void QeUIList::initialise()
{
    QeUIControl::initialise();
    rowCount = 0;
    for (uint32_t i = 0; i < getChildCount() && rowCount < kMaxRows; ++i) {
        QeUINodeBase* child = getChild(i);
        if (child->typeTag() != rowType)
            continue;
        // Only a real QeUIListRow has these two fields. Rows of another type are still highlighted
        // by the list, but do not select their own item in update.
        if (child->typeTag() == QeUIListRow::kTag) {
            static_cast<QeUIListRow*>(child)->rowIndex = int32_t(rowCount);
            static_cast<QeUIListRow*>(child)->list = this;
        }
        rows[rowCount++] = child;
    }
}

bool QeUIList::selectRowItem(uint32_t row)
{
    QeUIDataSource* marshal = marshalOf(binding());
    return marshal != nullptr && marshal->setIndex(*binding(), row);
}

void QeUIListRow::update(float frameTime)
{
    // The rows share their list's binding: set before all rows' children read it, every row would
    // show the last row's item.
    if (list != nullptr && getParent() == list && rowIndex >= 0) {
        // Must come before QeUIControl::update below, where this row's children read the shared
        // binding. The answer is kept in hasItem, false for a row with no item behind it or when
        // the marshal is gone.
        hasItem = list->selectRowItem(uint32_t(rowIndex));
        if (!hasItem)
            refreshChildren();
    }
    QeUIControl::update(frameTime);
}

void QeUIList::update(float frameTime)
{
    QeUIDataSource* marshal = marshalOf(binding());
    QeUIControl::update(frameTime);
    // Starts from an empty range, so losing the marshal counts as a change and raises the signal
    // once. Comparing with the stored pair keeps an unmoved list silent: going from first 0, count
    // 8 to first 1, count 8 emits once, then nothing until the next move.
    uint32_t first = 0, count = 0;
    if (marshal != nullptr)
        marshal->getRange(*binding(), rowCount, &first, &count);
    if (first != rangeFirst || count != rangeCount) {
        rangeFirst = first;
        rangeCount = count;
        emitSignal(kScrollDataChanged.hash);
    }
}

void QeUIList::getRange(uint32_t* first, uint32_t* count) const
{
    *first = 0;
    *count = 0;
    if (QeUIDataSource* marshal = marshalOf(binding()))
        marshal->getRange(*binding(), rowCount, first, count);
}

// Takes the cursor from the marshal, so coming back to a list resumes at the item the game holds.
// Does nothing when already entered or when there is no index to read.
void QeUIList::enter()
{
    QeUIDataSource* marshal = marshalOf(binding());
    uint32_t index = 0;
    if (entered != 0 || marshal == nullptr || !marshal->getIndex(*binding(), &index))
        return;
    entered = 1;
    // A scroll-only list moves its window and has no current row. In the other kind the cursor may
    // lie past the rows; then no row is lit, and later uses of it check the bound.
    if (scrollOnly == 0) {
        if (index < rowCount)
            rows[index]->setActive(true);
        cursor = index;
    }
    emitSignal(kActivated.hash);
}

void QeUIList::leave()
{
    if (entered == 0)
        return;
    // Cleared first, and tested above, so each entry is matched by at most one "deactivated".
    entered = 0;
    if (cursor < rowCount)
        rows[cursor]->setActive(false);
    emitSignal(qeUISignal::deactivated.hash);
}

void QeUIList::setActive(bool on)
{
    // Switching on only gives focus; entering is left to handleInput or to the "activate" pin.
    // Switching off drops the focus and leaves as well.
    if (on) {
        if (isShownAndEnabled(*this))
            setFocused(true);
        return;
    }
    setFocused(false);
    leave();
}

// Brings the lit row in line with the marshal's index and answers whether it moved. With cursor 2
// and marshal index 3, row 2 goes off, row 3 goes on and the cursor becomes 3. Without notify the
// old row still goes off, but the new one is not switched on.
bool QeUIList::updateHighlight(bool notify)
{
    QeUIDataSource* marshal = marshalOf(binding());
    uint32_t index = 0;
    if (marshal == nullptr || !marshal->getIndex(*binding(), &index) || index == cursor)
        return false;
    if (cursor < rowCount)
        rows[cursor]->setActive(false);
    if (notify && index < rowCount)
        rows[index]->setActive(true);
    cursor = index;
    return true;
}

// Moves the list one step. A scroll-only list shifts the marshal's window. Otherwise the marshal's
// index moves, preceded at the edge by a slide of the scroller element or a shift of the window,
// and updateHighlight then follows the index.
void QeUIList::scroll(bool up, bool notify)
{
    QeUIScrollerElement* scroller = nullptr;
    uint32_t visible = rowCount;
    QeUIElementBase* element = elementOf(*this);
    // Two rows are needed because the scroller's step is measured between rows[0] and rows[1].
    if (element != nullptr && rowCount > 1) {
        for (uint32_t i = 0; i < element->getChildCount() && scroller == nullptr; ++i) {
            if (element->getChild(i)->typeTag() == QeUIScrollerElement::kTag)
                scroller = static_cast<QeUIScrollerElement*>(element->getChild(i));
        }
        const QeUIElementBase* row0 = elementOf(*rows[0]);
        const QeUIElementBase* row1 = elementOf(*rows[1]);
        if (scroller != nullptr) {
            if (row0 != nullptr && row1 != nullptr) {
                const QeVector4& a = row0->getTransform().row[3];
                const QeVector4& b = row1->getTransform().row[3];
                const QeVector4& axis = scroller->direction;
                // The distance between neighbouring rows, kept only along the scroller's axis.
                // Rows at y 0 and y -40 with direction (0, 1, 0) give a step of (0, -40, 0).
                scroller->step = QeVector4{(b.x - a.x) * axis.x, (b.y - a.y) * axis.y, (b.z - a.z) * axis.z, 0};
            }
            // With a scroller the visible window is counted as one row fewer than the list has.
            visible = rowCount - 1;
        }
    }
    QeUIDataBinding* bound = binding();
    QeUIDataSource* marshal = marshalOf(bound);
    if (scrollOnly != 0) {
        // The signals and the slide follow only a window that really moved; at either end, or
        // without a marshal, the answer is "no change".
        if (marshal != nullptr && (up ? marshal->scrollBack(*bound, visible) : marshal->scrollForward(*bound, visible))) {
            if (scroller != nullptr)
                up ? scroller->scrollUp() : scroller->scrollDown();
            emitSignal(up ? kScrollUp.hash : kScrollDown.hash);
            emitSignal(qeUISignal::valueChanged.hash);
        } else {
            emitSignal(qeUISignal::noChange.hash);
        }
        return;
    }
    if (bound == nullptr)
        return;
    const bool steppedForward = scroller != nullptr && scroller->lastDirection == 1;
    if (!up) {
        // With 8 rows and a scroller, visible is 7. At cursor 6, going down slides the scroller
        // and leaves the window alone, and the increment below reaches row 7. Once the scroller
        // has stepped forward, only the last row triggers a shift of the marshal's window.
        if (scroller != nullptr && !steppedForward && visible != 0 && cursor >= visible - 1) {
            scroller->scrollDown();
        } else if (rowCount != 0 && cursor == rowCount - 1) {
            // If the window cannot shift, the step ends here, before the index or the highlight is
            // touched. The rowCount test above keeps rowCount - 1 from wrapping round in a list
            // without rows.
            if (marshal == nullptr || !marshal->scrollForward(*bound, rowCount)) {
                emitSignal(qeUISignal::noChange.hash);
                return;
            }
            if (scroller != nullptr)
                scroller->scrollDown();
        }
        const bool moved = marshal != nullptr && marshal->increment(*bound);
        emitSignal(moved ? kScrollDown.hash : qeUISignal::noChange.hash);
        if (moved)
            emitSignal(qeUISignal::valueChanged.hash);
    } else {
        // The mirror of going down: while the scroller stands forward, reaching row 0 or 1 slides
        // it back without shifting the window. After that only row 0 asks the marshal to scroll
        // back.
        if (scroller != nullptr && steppedForward && cursor <= 1) {
            scroller->scrollUp();
        } else if (cursor == 0) {
            if (marshal == nullptr || !marshal->scrollBack(*bound, rowCount)) {
                emitSignal(qeUISignal::noChange.hash);
                return;
            }
            if (scroller != nullptr)
                scroller->scrollUp();
        }
        const bool moved = marshal != nullptr && marshal->decrement(*bound);
        emitSignal(moved ? kScrollUp.hash : qeUISignal::noChange.hash);
        if (moved)
            emitSignal(qeUISignal::valueChanged.hash);
    }
    // The cursor is read back from the marshal instead of being counted here, since the marshal
    // decides where a step lands and may refuse it.
    updateHighlight(notify);
}

bool QeUIList::handleInput(const QeUIInputFrame& frame)
{
    // Navigation frames and other frames each have their own auto-focus setting: 1 enters as soon
    // as the list has focus, 0 waits for select.
    const uint8_t autoFocusNow = frame.navigation ? funcAutoFocus : autoFocus;
    if (!isShownAndEnabled(*this) || frame.input == nullptr)
        return false;
    const QeUIInput& input = *frame.input;
    if (entered == 0) {
        // Automatic entry carries on, so the same frame's input can already move the cursor. Entry
        // by select returns at once, so that press is not also reported as a press on a row.
        if (autoFocusNow == 1 && isFocused()) {
            enter();
        } else if (autoFocusNow == 0 && isFocused() && has(input, QeUIMenuAction::select, QeUIActionState::pressed)) {
            enter();
            return true;
        } else {
            return QeUIControl::handleInput(frame);
        }
    }
    // A list with a cursor steps on up and down and needs the focus. An entered scroll-only list
    // answers its own scroll actions and does not test the focus here.
    if (scrollOnly == 0 && isFocused()) {
        if (stepped(input, QeUIMenuAction::up)) {
            scroll(true, true);
            return true;
        }
        if (stepped(input, QeUIMenuAction::down)) {
            scroll(false, true);
            return true;
        }
    } else if (scrollOnly != 0) {
        if (stepped(input, QeUIMenuAction::scrollUp)) {
            scroll(true, true);
            return true;
        }
        if (stepped(input, QeUIMenuAction::scrollDown)) {
            scroll(false, true);
            return true;
        }
    }
    // Back leaves only a list that was entered by select. With auto-focus it would be entered
    // again on the next frame, so there the input passes on.
    if (autoFocusNow == 0 && isFocused() && has(input, QeUIMenuAction::back, QeUIActionState::pressed)) {
        emitSignal(kBackPressed.hash);
        leave();
        return true;
    }
    if (isFocused()) {
        // One report per frame, in this order: if several flags are set together, pressed wins
        // over released, and released over held.
        if (has(input, QeUIMenuAction::select, QeUIActionState::pressed)) {
            emitSignal(qeUISignal::pressed.hash);
            return true;
        }
        if (has(input, QeUIMenuAction::select, QeUIActionState::released)) {
            emitSignal(kReleased.hash);
            return true;
        }
        if (has(input, QeUIMenuAction::select, QeUIActionState::held)) {
            emitSignal(kHeld.hash);
            return true;
        }
    }
    return QeUIControl::handleInput(frame);
}

void QeUIList::onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(signal, sender, node, sourceSignal);
    // The "activate" pin enters without asking for focus, whereas the scroll pins work only while
    // the list is shown and enabled. After a reset the highlight is read back from the marshal.
    if (signal.toPin == kActivate.hash) {
        enter();
    } else if (signal.toPin == kReset.hash) {
        if (QeUIDataSource* marshal = marshalOf(binding()))
            marshal->reset(*binding(), 0);
        updateHighlight(true);
    } else if ((signal.toPin == kScrollUp.hash || signal.toPin == kScrollDown.hash) && isShownAndEnabled(*this)) {
        scroll(signal.toPin == kScrollUp.hash, true);
    }
}

// --- grid ---------------------------------------------------------------------------------

QeUIGrid::QeUIGrid(QeUIOwner* owner) : QeUIControl(owner)
{
    setFlag(highlightOnFocus, true);
    setFlag(highlightChildren, false);
}

QeUIDataBinding* QeUIGrid::binding() const
{
    return boundOf(*this);
}

QEerrno QeUIGrid::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    uint32_t columns = 0;
    if (reader.getUInt("numColumns", &columns) == QE_OK)
        numColumns = columns;
    autoFocus = readByte(reader, "autoFocus", autoFocus);
    funcAutoFocus = readByte(reader, "funcAutoFocus", funcAutoFocus);
    swapAxes = readByte(reader, "swap_axes", swapAxes);
    return QE_OK;
}

// Numbers the grid's cells in child order, skipping children of other types and stopping at
// kMaxCells. These numbers are what the marshal's index is matched against.
void QeUIGrid::initialise()
{
    QeUIControl::initialise();
    nodeCount = 0;
    for (uint32_t i = 0; i < getChildCount() && nodeCount < kMaxCells; ++i) {
        QeUINodeBase* child = getChild(i);
        if (child->typeTag() != QeUIGridNode::kTag)
            continue;
        static_cast<QeUIGridNode*>(child)->cellIndex = int32_t(nodeCount);
        cells[nodeCount++] = child;
    }
}

void QeUIGrid::enter()
{
    QeUIDataSource* marshal = marshalOf(binding());
    uint32_t index = 0;
    if (entered != 0 || marshal == nullptr || !marshal->getIndex(*binding(), &index))
        return;
    // An index with no cell starts at the first one, and select writes that back so the marshal
    // and the grid agree: index 12 in a grid of 9 cells becomes 0.
    if (index >= nodeCount)
        index = 0;
    marshal->select(*binding(), index);
    // A grid without cells is not entered, and a cell that already holds the focus at the cursor
    // is not focused a second time.
    if (index < nodeCount && !(int32_t(index) == cursor && cells[index]->isFocused())) {
        entered = 1;
        cells[index]->setFocused(true);
        cursor = int32_t(index);
        emitSignal(kActivated.hash);
    }
}

void QeUIGrid::unfocusCell(QeUINodeBase* cell)
{
    if (cell != nullptr && cell->isFocused())
        cell->setFocused(false);
}

void QeUIGrid::leave()
{
    if (entered == 0)
        return;
    entered = 0;
    // The cursor is signed, with -1 for no cell, so it is tested before the unsigned comparison;
    // otherwise -1 would turn into a huge index.
    if (cursor >= 0 && uint32_t(cursor) < nodeCount)
        unfocusCell(cells[cursor]);
    emitSignal(qeUISignal::deactivated.hash);
}

void QeUIGrid::setActive(bool on)
{
    if (on) {
        if (isShownAndEnabled(*this))
            setFocused(true);
        return;
    }
    setFocused(false);
    leave();
}

void QeUIGrid::updateFocus()
{
    QeUIDataSource* marshal = marshalOf(binding());
    uint32_t index = 0;
    // Nothing happens until a cell has been current, or while the index is unchanged or has no
    // cell. Beyond that, every cell is unfocused before the new one gets the focus, so two cells
    // are not focused together.
    if (marshal == nullptr || cursor == -1 || !marshal->getIndex(*binding(), &index) || int32_t(index) == cursor ||
        index >= nodeCount)
        return;
    for (uint32_t i = 0; i < nodeCount; ++i)
        unfocusCell(cells[i]);
    cells[index]->setFocused(true);
    cursor = int32_t(index);
}

// Turns one direction into a move of the marshal's index and answers whether the input was used,
// which includes refused moves. The caller must have checked that the binding has a marshal,
// because it is dereferenced straight away.
bool QeUIGrid::navigate(const QeUIInput& input)
{
    QeUIDataBinding& bound = *binding();
    QeUIDataSource& marshal = *marshalOf(&bound);
    // With swapped axes, up and down step by one item while left and right step by a whole row's
    // worth of items.
    const QeUIMenuAction previousInRow = swapAxes != 0 ? QeUIMenuAction::up : QeUIMenuAction::left;
    const QeUIMenuAction nextInRow = swapAxes != 0 ? QeUIMenuAction::down : QeUIMenuAction::right;
    const QeUIMenuAction previousRow = swapAxes != 0 ? QeUIMenuAction::left : QeUIMenuAction::up;
    const QeUIMenuAction nextRow = swapAxes != 0 ? QeUIMenuAction::right : QeUIMenuAction::down;
    const uint32_t columns = getColumns();
    // Cursor 7 with 4 columns is column 3, the last one. getColumns must not answer 0 here,
    // because it is the divisor.
    const uint32_t column = cursor >= 0 ? uint32_t(cursor) % columns : 0u;
    if (stepped(input, previousInRow)) {
        // Only the first column asks for a scroll, since the test stops early elsewhere. If the
        // window cannot go back the move is invalid; if it can, the index is still stepped.
        if (column == 0 && !marshal.scrollBack(bound, nodeCount)) {
            emitSignal(kInvalidMove.hash);
        } else if (marshal.decrement(bound)) {
            emitSignal(qeUISignal::valueChanged.hash);
        }
    } else if (stepped(input, nextInRow)) {
        if (column == columns - 1 && !marshal.scrollForward(bound, nodeCount)) {
            emitSignal(kInvalidMove.hash);
        } else if (marshal.increment(bound)) {
            // Handles a short last row. With 4 columns and 10 items, a marshal that refuses to
            // step past item 9 goes back to 5 and on to 6, the cell up and to the right. If that
            // second step is refused too, moving forward by 4 undoes the jump.
            emitSignal(qeUISignal::valueChanged.hash);
        } else if (marshal.moveBack(bound, columns)) {
            // The row below ends early: the next item is the one after this column's above.
            if (marshal.increment(bound))
                emitSignal(qeUISignal::valueChanged.hash);
            else
                marshal.moveForward(bound, columns);
        }
    } else if (stepped(input, previousRow) || stepped(input, nextRow)) {
        // When both directions are stepped in one frame, the previous row wins. A refused row move
        // is reported as invalid and leaves the focus where the marshal's index is.
        const bool moved = stepped(input, previousRow) ? marshal.moveBack(bound, columns) : marshal.moveForward(bound, columns);
        emitSignal(moved ? qeUISignal::valueChanged.hash : kInvalidMove.hash);
    } else {
        return false;
    }
    updateFocus();
    return true;
}

bool QeUIGrid::handleInput(const QeUIInputFrame& frame)
{
    if (frame.input == nullptr)
        return false;
    const QeUIInput& input = *frame.input;
    const uint8_t autoFocusNow = frame.navigation ? funcAutoFocus : autoFocus;
    if (entered == 0) {
        if (autoFocusNow == 1 && isFocused()) {
            enter();
        } else if (autoFocusNow == 0 && isFocused() && has(input, QeUIMenuAction::select, QeUIActionState::pressed)) {
            enter();
            return true;
        } else {
            return QeUIControl::handleInput(frame);
        }
    }
    // These checks come before navigate because it dereferences both the binding and its marshal.
    if (entered != 0 && marshalOf(binding()) != nullptr && isFocused() && navigate(input))
        return true;
    if (autoFocusNow == 0 && isFocused() && has(input, QeUIMenuAction::back, QeUIActionState::pressed)) {
        leave();
        return true;
    }
    if (isFocused()) {
        if (has(input, QeUIMenuAction::select, QeUIActionState::pressed)) {
            // A press counts only on an enabled current cell, and QeUIControl sees it only if
            // onItemPressed answers false. Without such a cell the press is reported as invalid
            // and still passed on.
            if (cursor >= 0 && uint32_t(cursor) < nodeCount && cells[cursor]->isEffectivelyEnabled())
                return onItemPressed() || QeUIControl::handleInput(frame);
            emitSignal(kInvalidMove.hash);
            return QeUIControl::handleInput(frame);
        }
        if (has(input, QeUIMenuAction::select, QeUIActionState::released)) {
            emitSignal(kReleased.hash);
            return true;
        }
        if (has(input, QeUIMenuAction::select, QeUIActionState::held)) {
            emitSignal(kHeld.hash);
            return true;
        }
    }
    return QeUIControl::handleInput(frame);
}

bool QeUIGrid::onItemPressed()
{
    emitSignal(qeUISignal::pressed.hash);
    return true;
}

void QeUIGrid::onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(signal, sender, node, sourceSignal);
    if (signal.toPin == kActivate.hash) {
        enter();
    } else if (signal.toPin == kDeactivate.hash) {
        leave();
    } else if (signal.toPin == kReset.hash) {
        QeUIDataSource* marshal = marshalOf(binding());
        if (marshal == nullptr)
            return;
        // The marshal goes back to the first item even when cell 0 already has the focus; only the
        // refocusing is skipped then. Otherwise the grid ends up entered without the "activated"
        // signal that enter would send.
        marshal->select(*binding(), 0);
        if (cursor == 0 && nodeCount != 0 && cells[0]->isFocused())
            return;
        for (uint32_t i = 0; i < nodeCount; ++i)
            unfocusCell(cells[i]);
        entered = 1;
        if (nodeCount != 0) {
            cells[0]->setFocused(true);
            cursor = 0;
        }
    } else if (signal.toPin == kDisableNode.hash) {
        const int64_t index = dataIndexOf(signal);
        // Covers a pin without an index, which reads as -1, and an index past the cells. Comparing
        // in 64 bits keeps large unsigned values from turning negative.
        if (index < 0 || index >= int64_t(nodeCount))
            return;
        QeUINodeBase* cell = cells[index];
        // Enabled first, so the disable pin meets an enabled cell whatever state it was in. The
        // pin is handed directly to the cell, with the grid as sender.
        cell->setEnabled(true);
        QeUIPin disable{};
        disable.set(qeUISignal::disable.hash, cell->getId());
        cell->onLinkEvent(disable, this, this, signal.toPin);
    } else if (signal.toPin == kIsFocusedChildEnabled.hash) {
        if (cursor >= 0 && uint32_t(cursor) < nodeCount)
            emitSignal(cells[cursor]->isEffectivelyEnabled() ? kChildEnabled.hash : kChildDisabled.hash);
    }
}

// --- slider -------------------------------------------------------------------------------

QeUISlider::QeUISlider(QeUIOwner* owner) : QeUIControl(owner)
{
    setFlag(highlightOnFocus | highlightChildren, true);
}

QEerrno QeUISlider::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    hOrientation = readByte(reader, "hOrientation", hOrientation);
    cumulative = readByte(reader, "cumulative", cumulative);
    zeroNode = readByte(reader, "zeroNode", zeroNode);
    return QE_OK;
}

void QeUISlider::initialise()
{
    QeUIControl::initialise();
    QeUIDataBinding* bound = boundOf(*this);
    // The bound block holds two 32-bit numbers, the position and, 4 bytes in, the number of
    // positions. The slider fills in the second from its own children: 5 children with a zero node
    // give 6 positions, without one 5.
    if (void* at = bound != nullptr ? bound->value(2 * sizeof(uint32_t)) : nullptr) {
        const uint32_t count = getChildCount() + (zeroNode != 0 ? 1u : 0u);
        memcpy(static_cast<uint8_t*>(at) + sizeof(uint32_t), &count, sizeof count);
    }
    refresh();
}

void QeUISlider::refresh()
{
    const uint32_t n = getChildCount();
    // The node the position stands for; none at position 0 with a zero node.
    const int64_t shown = zeroNode != 0 ? int64_t(position) - 1 : int64_t(position);
    // Signed, because position 0 with a zero node gives -1 and must show no child. At position 3
    // with a zero node, shown is 2: a cumulative slider shows children 0 to 2, the other kind only
    // child 2.
    for (uint32_t i = 0; i < n; ++i) {
        const bool on = cumulative != 0 ? int64_t(i) <= shown : int64_t(i) == shown;
        getChild(i)->setVisible(on);
    }
}

void QeUISlider::update(float frameTime)
{
    QeUIControl::update(frameTime);
    QeUIDataBinding* bound = boundOf(*this);
    const void* at = bound != nullptr ? bound->value(2 * sizeof(uint32_t)) : nullptr;
    if (at == nullptr)
        return;
    uint32_t index = 0;
    memcpy(&index, at, sizeof index);
    // Follows changes the game makes to the value. A position past the last one is ignored and the
    // slider stays as it was, and the children are refreshed only on a change.
    if (index != position && index <= lastPosition()) {
        position = index;
        refresh();
    }
}

bool QeUISlider::handleInput(const QeUIInputFrame& frame)
{
    QeUIDataBinding* bound = boundOf(*this);
    if (!isFocused() || !isEffectivelyEnabled() || bound == nullptr || frame.input == nullptr)
        return QeUIControl::handleInput(frame);
    const QeUIMenuAction decrease = hOrientation != 0 ? QeUIMenuAction::left : QeUIMenuAction::up;
    const QeUIMenuAction increase = hOrientation != 0 ? QeUIMenuAction::right : QeUIMenuAction::down;
    QeUIDataSource* marshal = marshalOf(bound);
    if (stepped(*frame.input, increase)) {
        // The ends do not wrap. At the last position "no change" goes out, and the input still
        // counts as used, so it does not move the focus elsewhere. If both directions step in one
        // frame, increase is taken.
        if (position < lastPosition()) {
            ++position;
            refresh();
            if (marshal != nullptr)
                marshal->increment(*bound);
            emitSignal(kSlideRight.hash);
            emitSignal(qeUISignal::valueChanged.hash);
        } else {
            emitSignal(qeUISignal::noChange.hash);
        }
        return true;
    }
    if (stepped(*frame.input, decrease)) {
        if (position > 0) {
            --position;
            refresh();
            if (marshal != nullptr)
                marshal->decrement(*bound);
            emitSignal(kSlideLeft.hash);
            emitSignal(qeUISignal::valueChanged.hash);
        } else {
            emitSignal(qeUISignal::noChange.hash);
        }
        return true;
    }
    return QeUIControl::handleInput(frame);
}

// --- scroll bar ---------------------------------------------------------------------------

QeUIScrollBarLayout qeUIScrollBarLayout(float bgSizeMin, float bgSizeMax, float bgSize, float sbSizeMin,
                                        float sbSizeMax, float sbTransMax, uint32_t first, int32_t count)
{
    static constexpr float kBarMargin = 10.0f;
    QeUIScrollBarLayout out{};
    // A negative count is treated as no positions. Worked example for the lines below: background
    // 210, bar sizes 20 to 200, 4 positions, first 2, longest travel 100.
    const uint32_t items = count < 0 ? 0u : uint32_t(count);
    const float limit = sbSizeMax < bgSize - kBarMargin ? sbSizeMax : bgSize - kBarMargin;
    // The share of the free size the bar gets: 1 with no positions, so it fills the limit, then
    // less as they grow. In the example the limit is 200 and f is 0.2, so the bar is 20 * 0.8 +
    // 200 * 0.2 = 56 long and its scale 36 / 180 = 0.2.
    const float f = 1.0f / (float(items) + 1.0f);
    out.barSize = sbSizeMin * (1.0f - f) + limit * f;
    // Equal sizes give no range to scale over: the bar and background stay at their minimum.
    out.barScale = sbSizeMax != sbSizeMin ? (out.barSize - sbSizeMin) / (sbSizeMax - sbSizeMin) : 0.0f;
    out.bgScale = bgSizeMax != bgSizeMin ? (bgSize - bgSizeMin) / (bgSizeMax - bgSizeMin) : 0.0f;
    // Divides the travel left over among the positions: (210 - 56 - 10) / 4 = 36, so position 4
    // ends exactly at the margin. The move is then 2 * 36 / 100 = 0.72 of the longest travel. With
    // no positions the step is 0, which also keeps update from dragging.
    out.step = items == 0 ? 0.0f : (bgSize - out.barSize - kBarMargin) / float(items);
    out.barMove = sbTransMax != 0.0f ? float(first) * out.step / sbTransMax : 0.0f;
    return out;
}

QEerrno QeUIXScrollBarNode::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUINodeBase::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    reader.getFloat("bg_size_min", &bgSizeMin);
    reader.getFloat("bg_size_max", &bgSizeMax);
    reader.getFloat("bg_size", &bgSize);
    reader.getFloat("sb_size_min", &sbSizeMin);
    reader.getFloat("sb_size_max", &sbSizeMax);
    reader.getFloat("sb_trans_max", &sbTransMax);
    // Clamped into its limits so that the background's scale, a fraction of that same range, stays
    // between 0 and 1.
    if (bgSize < bgSizeMin)
        bgSize = bgSizeMin;
    if (bgSize > bgSizeMax)
        bgSize = bgSizeMax;
    return QE_OK;
}

QeUIList* QeUIXScrollBarNode::getTarget() const
{
    // The handle is kept instead of the node, so a list that has gone shows up as a null node and
    // update can look for another.
    QeUINodeBase* node = targetHandle != nullptr ? targetHandle->node : nullptr;
    // A later node of the id may be no list.
    return node != nullptr && node->getTypeInfo()->isA(&QeUIList::typeInfo) ? static_cast<QeUIList*>(node) : nullptr;
}

void QeUIXScrollBarNode::findTarget()
{
    const QeUILinkList* links = eventLinks;
    if (links == nullptr || links->size() == 0)
        return;
    // Only the first event link is searched, and the first pin on it that leads to a list wins. If
    // none does, update tries again on the next frame.
    const QeUILink& link = *(*links)[0];
    for (uint32_t i = 0; i < link.pins.size(); ++i) {
        QeUINodeHandle* handle = link.pins[i]->handle;
        QeUINodeBase* node = handle != nullptr ? handle->node : nullptr;
        if (node != nullptr && node->getTypeInfo()->isA(&QeUIList::typeInfo)) {
            targetHandle = handle;
            return;
        }
    }
}

void QeUIXScrollBarNode::findParts()
{
    // Set before the search, so it runs once even if parts are missing. Only direct children are
    // looked at, and the first child with a name keeps the slot. A missing part stays null and is
    // passed over when laying out.
    partsFound = true;
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        QeUINodeBase* child = getChild(i);
        for (uint32_t part = 0; part < partCount; ++part) {
            if (parts[part] == nullptr && child->getNameId() == kScrollBarParts[part].hash)
                parts[part] = child;
        }
    }
}

QeUIElementBase* QeUIXScrollBarNode::partElement(Part part) const
{
    return parts[part] != nullptr ? elementOf(*parts[part]) : nullptr;
}

// Each player is set to its fraction of its length and evaluated there once.
static void holdAnimationAt(QeUIElementBase* element, float fraction)
{
    if (element == nullptr)
        return;
    // A fraction of 0.25 on an animation of length 2 holds it at 0.5. Time and target are set to
    // the same value, so playing has no distance to cover.
    const float time = element->getAnimationLength() * fraction;
    element->setAnimationTime(time);
    element->setAnimationTarget(time);
    element->playAnimation();
}

void QeUIXScrollBarNode::layOut(QeUIList& list)
{
    if (!partsFound)
        findParts();
    uint32_t first = 0, count = 0;
    list.getRange(&first, &count);
    const QeUIScrollBarLayout layout =
        qeUIScrollBarLayout(bgSizeMin, bgSizeMax, bgSize, sbSizeMin, sbSizeMax, sbTransMax, first, int32_t(count));
    step = layout.step;
    // The same rule for negative counts as in qeUIScrollBarLayout. Both step and positions are
    // kept for dragTarget, which measures with the one and limits its scrolls with the other.
    positions = int32_t(count) < 0 ? 0u : count;
    holdAnimationAt(partElement(barScale1), layout.barScale);
    holdAnimationAt(partElement(barScale2), layout.barScale);
    holdAnimationAt(partElement(bgScale1), layout.bgScale);
    holdAnimationAt(partElement(bgScale2), layout.bgScale);
    holdAnimationAt(partElement(barMove), layout.barMove);
}

bool QeUIXScrollBarNode::projectBar(float rise, QeVector4* out) const
{
    const QeUIElementBase* bar = partElement(barMove);
    QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    const QeUICamera* camera = system != nullptr ? system->getPointerCamera() : nullptr;
    if (bar == nullptr || camera == nullptr)
        return false;
    QeMatrix4 world;
    // Uses the animated transform, because the bar is moved by its animation and its resting
    // transform would give the wrong place. The rise is added in world space, which lets the
    // caller measure one step on the screen.
    qeAnimatedTransformConcatParents(*bar, &world);
    const QeVector4& at = world.row[3];
    return camera->project(QeVector4{at.x, at.y + rise, at.z, 1.0f}, out);
}

void QeUIXScrollBarNode::dragTarget(QeUIList& list)
{
    QeVector4 bar, moved;
    if (!projectBar(0.0f, &bar) || !projectBar(step, &moved))
        return;
    // Projected y runs from 1 at the top to -1 at the bottom, and the pointer from 0 to 1
    // downwards, so y 0 becomes 0.5. Adding grabY gives the height of the point that was grabbed,
    // not of the bar's origin.
    const float barHeight = (1.0f - bar.y) * 0.5f + grabY;
    const float distance = pointer.y - barHeight;
    // The projected length of one scroll step, scaled to the pointer's measure. The test below is
    // written as a negation so that it refuses NaN as well as zero and negative values.
    const float unit = (moved.y - bar.y) * kDragUnit;
    // A view that turns the bar's travel over or flat gives no unit to count in; past the list's
    // positions a scroll moves nothing more.
    if (!(unit > 0.0f) || !std::isfinite(distance))
        return;
    const bool up = distance < 0.0f;
    const float units = (up ? -distance : distance) / unit;
    // Whole steps only: a distance of 0.25 with a unit of 0.1 gives 2 scrolls. The comparison is
    // made in float before the cast, since a huge quotient would not fit in 32 bits.
    const uint32_t scrolls = units < float(positions) ? uint32_t(units) : positions;
    for (uint32_t i = 0; i < scrolls; ++i)
        list.scroll(up, true);
}

void QeUIXScrollBarNode::update(float frameTime)
{
    QeUINodeBase::update(frameTime);
    QeUIList* list = getTarget();
    // Dragging works with the step and bar position of the previous layout, and layOut below then
    // shows the list's new position in the same frame. A list found by findTarget is laid out at
    // once too.
    if (dragging != 0 && list != nullptr && step > 0.0f && partElement(barMove) != nullptr)
        dragTarget(*list);
    if (list == nullptr) {
        findTarget();
        list = getTarget();
    }
    if (list != nullptr)
        layOut(*list);
}

void QeUIXScrollBarNode::activateFrom(void* element)
{
    const QeUIElementBase* bar = partElement(barMove);
    activatedBar = nullptr;
    // Walks up from the activated element, so a hit on anything inside the bar counts as the bar.
    // Cleared beforehand, so activating something else keeps handleInput from starting a drag.
    for (const QeUIElementBase* at = static_cast<const QeUIElementBase*>(element); at != nullptr && bar != nullptr;
         at = at->getParent()) {
        if (at == bar) {
            activatedBar = bar;
            break;
        }
    }
    QeUINodeBase::activateFrom(element);
}

bool QeUIXScrollBarNode::handleInput(const QeUIInputFrame& frame)
{
    if (!partsFound)
        findParts();
    const QeUIElementBase* bar = partElement(barMove);
    if (bar == nullptr || frame.input == nullptr)
        return false;
    const QeUIActionState& button = frame.input->getActionState(QeUIMenuAction::leftCursorButton);
    const QeUIPointerRecord& cursor = frame.input->pointer(0);
    // Release is checked before the activation test, so a drag can end even when another element
    // has been activated meanwhile.
    if (dragging != 0 && (button.flags & QeUIActionState::released) != 0) {
        dragging = 0;
        return true;
    }
    if (activatedBar == nullptr || activatedBar != bar)
        return false;
    if (dragging == 0 && (button.flags & QeUIActionState::pressed) != 0) {
        QeVector4 projected;
        if (!projectBar(0.0f, &projected))
            return false;
        dragging = 1;
        grabX = cursor.x - projected.x;
        // The distance from the bar to the pointer, in the pointer's measure. With the pointer
        // stored below, dragTarget starts from a distance of 0, and the bar does not jump when it
        // is grabbed.
        grabY = cursor.y - (1.0f - projected.y) * 0.5f;
        pointer = QeVector4{cursor.x, cursor.y, 0, 0};
        return true;
    }
    // Only records where the pointer is; the list is scrolled in update. The answer stays false,
    // so the frame's input is not used up by the movement.
    if (dragging != 0)
        pointer = QeVector4{cursor.x, cursor.y, 0, 0};
    return false;
}

} // namespace qevo
