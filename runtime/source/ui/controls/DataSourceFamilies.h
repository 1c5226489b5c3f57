// The shared bases of the front end's marshals: the game's data-source operations beside the
// engine's, and the four families that keep the selection and scroll state of lists, grids and
// toggles. A marshal of a family gives its item count and, when it cares, a selection hook; the
// family answers the moves, rows and ranges. Every list operation answers false on an empty list.
#pragma once
#include "architecture/high_level/ui/QeUIDataBinding.h"

#include <cstdint>

namespace qevo {
class QeSelection;
}

namespace ui {

// The data-source interface as the game's marshals serve it: the engine's operations plus the
// quadrant context, the selected index, the item count and the selection hook.
class GameDataSource : public qevo::QeUIDataSource {
public:
    virtual void setContext(qevo::QeUIDataBinding& binding, uint32_t quadrant);
    virtual int32_t getSelectedIndex() const { return -1; }
    virtual uint32_t getItemCount(qevo::QeUIDataBinding&) { return 0; }
    virtual void onSelectionChanged(qevo::QeUIDataBinding& binding, int32_t index);
    int32_t count(qevo::QeUIDataBinding& binding) override { return static_cast<int32_t>(getItemCount(binding)); }
};

// One selection over a scrolling list, kept by the marshal.
class SingleSelectionListSource : public GameDataSource {
public:
    bool increment(qevo::QeUIDataBinding& binding) override;
    bool decrement(qevo::QeUIDataBinding& binding) override;
    bool setIndex(qevo::QeUIDataBinding& binding, uint32_t row) override; // the row being read
    bool getIndex(qevo::QeUIDataBinding& binding, uint32_t* row) override; // the selection's row
    bool scrollForward(qevo::QeUIDataBinding& binding, uint32_t visibleRows) override;
    bool scrollBack(qevo::QeUIDataBinding& binding, uint32_t visibleRows) override;
    void getRange(qevo::QeUIDataBinding& binding, uint32_t visibleRows, uint32_t* position, uint32_t* maximum) override;
    void reset(qevo::QeUIDataBinding& binding, uint32_t index) override; // selects it and scrolls to it
    int32_t getSelectedIndex() const override { return selected; }
    int32_t getCurrentRow() const { return currentRow; }
    int32_t getFirstVisible() const { return firstVisible; }
    void setWrapping(bool on) { wrapping = on; }

protected:
    int32_t firstVisible = 0;
    int32_t selected = 0;
    int32_t currentRow = 0;
    bool wrapping = false;
};

// One selection per local player's quadrant (0-3), chosen by the context; no scrolling, no wrap.
class QuadrantListSource : public GameDataSource {
public:
    static constexpr uint32_t kQuadrants = 4;
    bool increment(qevo::QeUIDataBinding& binding) override;
    bool decrement(qevo::QeUIDataBinding& binding) override;
    bool moveForward(qevo::QeUIDataBinding& binding, uint32_t steps) override;
    bool moveBack(qevo::QeUIDataBinding& binding, uint32_t steps) override;
    bool select(qevo::QeUIDataBinding& binding, uint32_t index) override;
    bool setIndex(qevo::QeUIDataBinding& binding, uint32_t row) override;
    bool getCurrentIndex(qevo::QeUIDataBinding& binding, uint32_t* row) override;
    bool getIndex(qevo::QeUIDataBinding& binding, uint32_t* row) override;
    void setContext(qevo::QeUIDataBinding& binding, uint32_t quadrant) override;
    int32_t getSelectedIndex() const override { return selected[quadrant]; }
    uint32_t getQuadrant() const { return quadrant; }

protected:
    bool change(qevo::QeUIDataBinding& binding, int32_t index);

    int32_t selected[kQuadrants] = {};
    int32_t currentRow = -1;
    uint32_t quadrant = 0;
};

// An option value: the 32-bit integer published under the binding's name, stepped through the
// marshal's options; "wrapping" decides whether the ends meet.
class OptionToggleSource : public GameDataSource {
public:
    bool increment(qevo::QeUIDataBinding& binding) override;
    bool decrement(qevo::QeUIDataBinding& binding) override;
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override;
    bool isWrapping() const { return wrapping; }

protected:
    bool write(qevo::QeUIDataBinding& binding, int32_t value);

    bool wrapping = false;
};

// A list over the selection published under the binding's name (QeSelection: its index, current
// row and wrap flag); the marshal keeps only the first visible row.
class PagedListSource : public GameDataSource {
public:
    uint32_t getItemCount(qevo::QeUIDataBinding& binding) override;
    bool increment(qevo::QeUIDataBinding& binding) override;
    bool decrement(qevo::QeUIDataBinding& binding) override;
    bool setIndex(qevo::QeUIDataBinding& binding, uint32_t row) override;
    bool getIndex(qevo::QeUIDataBinding& binding, uint32_t* row) override;
    bool scrollForward(qevo::QeUIDataBinding& binding, uint32_t visibleRows) override;
    bool scrollBack(qevo::QeUIDataBinding& binding, uint32_t visibleRows) override;
    bool setScrollOffset(qevo::QeUIDataBinding& binding, uint32_t visibleRows, uint32_t position) override;
    void getRange(qevo::QeUIDataBinding& binding, uint32_t visibleRows, uint32_t* position, uint32_t* maximum) override;
    void reset(qevo::QeUIDataBinding& binding, uint32_t index) override;
    uint32_t getFirstVisible() const { return firstVisible; }

protected:
    static qevo::QeSelection* selection(qevo::QeUIDataBinding& binding);

    uint32_t firstVisible = 0;
};

} // namespace ui
