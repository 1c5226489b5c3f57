// The multi-user controls. A local player is the slot of kind profile holding the local index;
// its device is the menu devices' place bound to the player's input device. Signals that carry a
// player go out at once, each pin's attributes written first: queued, two presses of one update
// would both carry the last presser.
#include "ui/controls/MultiUserControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/animation/QeUIXAnimDatabase.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "game_event_structure/Player.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/UIManager.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/DataSourceFamilies.h"
#include "ui/controls/EventAttributes.h"
#include "ui/controls/MenuDevices.h"
#include "ui/controls/PlayerMarshals.h"
#include "ui/controls/TeamSelectControls.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace ui {

using game::Player;
using game::PlayerSystem;
using qevo::qeUIHashName;

namespace {

// Signal and attribute names are hashed at compile time, so a pin's signal is matched by comparing
// integers. The text must match the layout's spelling exactly, since a misspelt name simply
// matches nothing.
constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kDeactivate = qeUIHashName("deactivate");
constexpr uint32_t kPressed = qeUIHashName("pressed");
constexpr uint32_t kQuadrant = qeUIHashName("quadrant");
constexpr uint32_t kActivated = qeUIHashName("activated");
constexpr uint32_t kDeactivated = qeUIHashName("deactivated");
constexpr uint32_t kData = qeUIHashName("data");
// This index is written into the outgoing "advance" signal, while kCellIndex below is read from an
// incoming "disable_node". The two spellings hash differently, so they cannot stand in for each
// other.
constexpr uint32_t kDataIndex = qeUIHashName("dataIndex");
constexpr uint32_t kCellIndex = qeUIHashName("data_index");
constexpr uint32_t kPlayerId = qeUIHashName("playerId");
constexpr uint32_t kInitialise = qeUIHashName("initialise");
constexpr uint32_t kRefresh = qeUIHashName("refresh");
constexpr uint32_t kDisableNode = qeUIHashName("disable_node");
constexpr uint32_t kDisable = qeUIHashName("disable");
constexpr uint32_t kNoPlayerSet = qeUIHashName("no_player_set");
constexpr uint32_t kRemotePlayerSet = qeUIHashName("remote_player_set");
constexpr uint32_t kUpdate = qeUIHashName("update");
constexpr uint32_t kValueChanged = qeUIHashName("value_changed");
constexpr uint32_t kInvalidMove = qeUIHashName("invalid_move");
constexpr uint32_t kAdvance = qeUIHashName("advance");
constexpr uint32_t kRetreat = qeUIHashName("retreat");
constexpr uint32_t kToggleLeft = qeUIHashName("toggle_left");
constexpr uint32_t kToggleRight = qeUIHashName("toggle_right");
constexpr uint32_t kNoChange = qeUIHashName("no_change");
// Entry n is the signal for n + 1 players, so the order here matters: NumberOfLocalPlayers walks
// the array from the front.
constexpr uint32_t kPlayerCountSignals[kLocalQuadrants] = {
    qeUIHashName("one_player"), qeUIHashName("two_player"), qeUIHashName("three_player"), qeUIHashName("four_player")};

// The signal's "quadrant", when it carries one.
bool signalQuadrant(const qevo::QeUIPin& pin, int32_t* out)
{
    // The null test has to come first, because the size of the block is read from the block
    // itself.
    return pin.attributes != nullptr &&
           readEventInt(pin.attributes, qevo::qeUIAttributesSize(pin.attributes), kQuadrant, out) == qevo::QE_OK;
}

// The quadrant is signed because it may come straight from a signal's attribute. Anything outside
// 0 to kLocalQuadrants - 1 gives null, so callers that get a player back may also index their
// per-quadrant arrays with it.
const Player* localPlayer(PlayerSystem* players, int32_t quadrant)
{
    return players != nullptr && quadrant >= 0 && quadrant < int32_t(kLocalQuadrants)
               ? players->findPlayerByLocalIndex(quadrant)
               : nullptr;
}

// The signal's integer attribute `id`, when it carries one.
bool signalInt(const qevo::QeUIPin& pin, uint32_t id, int32_t* out)
{
    return pin.attributes != nullptr &&
           readEventInt(pin.attributes, qevo::qeUIAttributesSize(pin.attributes), id, out) == qevo::QE_OK;
}

// One attribute for emitWithInts to write: the hashed name and the value that goes with it.
struct IntAttribute {
    uint32_t id;
    int32_t value;
};

// `signal` at once through every link of it, its pins' attributes written first; queued as a
// plain signal when nothing links it.
void emitWithInts(qevo::QeUINodeBase& from, uint32_t signal, std::initializer_list<IntAttribute> values)
{
    qevo::QeUIEventDispatcher* events = qevo::qeUIContext().dispatcher;
    qevo::QeUILinkList* links = from.getEventLinks();
    bool delivered = false;
    // Without a dispatcher or a link list the loop never runs, `delivered` stays false and the
    // signal falls through to the plain emitSignal below.
    for (uint32_t l = 0; events != nullptr && links != nullptr && l < links->size(); ++l) {
        qevo::QeUILink& link = *(*links)[l];
        if (link.id != signal)
            continue;
        for (uint32_t p = 0; p < link.pins.size(); ++p) {
            // The values go into the link's own attribute block, not into a copy, hence the cast.
            // They stay there after the delivery until the next one overwrites them. A pin without
            // a block is still delivered, just without the numbers.
            uint8_t* block = const_cast<uint8_t*>(link.pins[p]->attributes);
            for (const IntAttribute& value : values)
                if (block != nullptr)
                    writeEventInt(block, qevo::qeUIAttributesSize(block), value.id, value.value);
        }
        // Each matching link is delivered as soon as its own pins are written, so the receivers
        // run before this function returns and before the caller turns to the next player.
        events->deliver(link, &from, &from);
        delivered = true;
    }
    if (!delivered)
        from.emitSignal(signal);
}

// The place of an active local player's device, with the player; null when the quadrant is not
// served.
const Player* servedPlayer(const SignInServices& services, const bool (&active)[kLocalQuadrants], uint32_t quadrant,
                           int32_t* place)
{
    // The active flag is tested first, so a quadrant that was never switched on costs no player
    // lookup. `quadrant` must be below kLocalQuadrants here, as the flag is read before any range
    // check.
    const Player* player = active[quadrant] ? localPlayer(services.players, int32_t(quadrant)) : nullptr;
    if (player == nullptr || player->inputDevice == nullptr || services.devices == nullptr)
        return nullptr;
    *place = services.devices->find(player->inputDevice);
    // The place is looked up on every call and not remembered, so a device that has gone gives -1
    // and the player is not served. When a player is returned, `services.devices` is set and
    // `*place` is a valid index for it; callers rely on both.
    return *place >= 0 ? player : nullptr;
}

// A screen may load before the manager's first frame has read the devices.
void takeDevices(SignInServices& services)
{
    // Devices that are already set are kept; the manager is asked only while there are none. The
    // scans call this each time, so a control loaded early picks the devices up later.
    if (services.devices == nullptr && services.manager != nullptr)
        services.devices = services.manager->getMenuDevices();
}

// "activate"/"deactivate" with a "quadrant" that names a local player: that player's flag. False
// for another signal or without the attribute.
bool switchQuadrant(const qevo::QeUIPin& pin, PlayerSystem* players, bool (&active)[kLocalQuadrants])
{
    int32_t quadrant = -1;
    if ((pin.toPin != kActivate && pin.toPin != kDeactivate) || !signalQuadrant(pin, &quadrant))
        return false;
    // An unknown quadrant changes no flag, and the lookup also keeps the array index in range.
    if (localPlayer(players, quadrant) != nullptr)
        active[quadrant] = pin.toPin == kActivate;
    // True means that the signal was meant for one quadrant, not that a flag changed. "activate"
    // for quadrant 2 with no player there still returns true, which stops MultiUserKeyListener
    // from taking it as a signal for everyone.
    return true;
}

} // namespace

// ---- NumberOfLocalPlayers

const qevo::QeObjectTypeInfo NumberOfLocalPlayers::typeInfo("NumberOfLocalPlayers", "NumberOfLocalPlayers",
                                                            &qevo::QeUIControl::typeInfo);

const char* NumberOfLocalPlayers::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno NumberOfLocalPlayers::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    // The control is of no use without the player system, so failing to find the services fails
    // the load with QE_EINVAL, after the base class has read its own properties.
    SignInServices found;
    if (findSignInServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    configure(found.players);
    return qevo::QE_OK;
}

void NumberOfLocalPlayers::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                       uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    // The base class has already seen the signal at this point. Only "activate" triggers a count;
    // nothing is sent when players come or go in between.
    if (pin.toPin != kActivate || players == nullptr)
        return;
    uint32_t locals = 0;
    // Only occupied slots of kind profile count as local; remote players and other kinds are
    // passed over.
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot)
        if (players->isOccupied(slot) && players->getPlayer(slot)->getKind() == Player::eTypeProfile)
            ++locals;
    // The signals add up instead of naming only the total: with three local players "one_player",
    // "two_player" and "three_player" go out in that order. No players means no signal, and
    // players beyond kLocalQuadrants add none.
    for (uint32_t n = 0; n < locals && n < kLocalQuadrants; ++n)
        emitSignal(kPlayerCountSignals[n]);
}

qevo::QEerrno NumberOfLocalPlayers::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<NumberOfLocalPlayers>(module, blockCount);
}

// ---- MultiUserButton

const qevo::QeObjectTypeInfo MultiUserButton::typeInfo("MultiUserButton", "MultiUserButton", &qevo::QeUIButton::typeInfo);

const char* MultiUserButton::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno MultiUserButton::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIButton>(*this, reader, recordType, &findSignInServices);
}

void MultiUserButton::configure(const SignInServices& given)
{
    services = given;
}

void MultiUserButton::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                  uint32_t sourceSignal)
{
    // The result is not needed: a signal without a quadrant leaves the flags alone, and the base
    // class gets every signal either way.
    switchQuadrant(pin, services.players, active);
    QeUIButton::onLinkEvent(pin, sender, node, sourceSignal);
}

bool MultiUserButton::handleInput(const qevo::QeUIInputFrame& input)
{
    // The scan runs before the base class and its result is kept in a variable, so that neither
    // call is skipped when the other one has used the input.
    const bool used = scanDevices();
    return QeUIButton::handleInput(input) || used;
}

// Asks each active player's own device for a fresh "select". Two players who press in the same
// update give two "pressed" signals, in quadrant order, each with its own "quadrant".
bool MultiUserButton::scanDevices()
{
    takeDevices(services);
    bool used = false;
    for (uint32_t quadrant = 0; quadrant < kLocalQuadrants; ++quadrant) {
        int32_t place = -1;
        if (servedPlayer(services, active, quadrant, &place) != nullptr &&
            services.devices->pressed(uint32_t(place), MenuPress::select)) {
            emitWithInts(*this, kPressed, {{kQuadrant, int32_t(quadrant)}});
            used = true;
        }
    }
    return used;
}

qevo::QEerrno MultiUserButton::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<MultiUserButton>(module, blockCount);
}

// ---- MultiUserGrid

const qevo::QeObjectTypeInfo MultiUserGrid::typeInfo("MultiUserGrid", "MultiUserGrid", &qevo::QeUIGrid::typeInfo);

const char* MultiUserGrid::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno MultiUserGrid::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIGrid>(*this, reader, recordType, &findSignInServices);
}

void MultiUserGrid::configure(const SignInServices& given)
{
    services = given;
}

void MultiUserGrid::setSource(qevo::QeUIDataBinding* list, QuadrantListSource* quadrants)
{
    // A source set here takes precedence over the layout's marshal. With a null `quadrants`,
    // hasList goes back to looking in the layout. The two pointers belong together: the grid
    // passes the binding to nearly every call on the source.
    binding = list;
    source = quadrants;
}

namespace {

// The marshals that keep a selection per quadrant, told apart by their type name: it is the name
// the marshal registry holds their factory under, which no other factory may take.
const char* const kQuadrantListTypes[] = {UIMarshalTeamSelectGrid::kName};

// The static_cast checks nothing at run time, so each type named in kQuadrantListTypes must really
// derive from QuadrantListSource. Add a name there only for a marshal that does. A null or
// unlisted marshal gives null.
QuadrantListSource* quadrantListOf(qevo::QeUIDataSource* marshal)
{
    for (const char* type : kQuadrantListTypes)
        if (marshal != nullptr && std::strcmp(marshal->typeName(), type) == 0)
            return static_cast<QuadrantListSource*>(marshal);
    return nullptr;
}

} // namespace

// Tells whether `binding` and `source` can be used, and fills them in on first success. Methods
// that read a selection dereference both without a test, so this has to have returned true before
// they run.
bool MultiUserGrid::hasList()
{
    // Once a source is known the layout is not searched again.
    if (source != nullptr)
        return binding != nullptr;
    // The layout's marshal is made when its block is published, so it is looked for until then.
    const qevo::QeUIBoundDataRef* bound = getBoundData();
    qevo::QeUIDataBinding* layoutBinding = bound != nullptr ? bound->binding : nullptr;
    QuadrantListSource* list = layoutBinding != nullptr ? quadrantListOf(layoutBinding->getMarshal()) : nullptr;
    if (list == nullptr)
        return false;
    // Both are stored only after the marshal was recognised, so a failed search leaves the grid as
    // it was and can be repeated on the next call.
    binding = layoutBinding;
    source = list;
    return true;
}

// Reading a row has a side effect: it leaves the source's context on `quadrant`. Code that asks
// for several quadrants must set the context back afterwards, or the next step or selection would
// act on the last one asked. False means there is no index to read, and `*row` should not be used
// then.
bool MultiUserGrid::selectedRow(uint32_t quadrant, uint32_t* row)
{
    source->setContext(*binding, quadrant);
    return source->getIndex(*binding, row);
}

void MultiUserGrid::sendToCell(qevo::QeUINodeBase& cell, uint32_t signal, uint32_t sourceSignal)
{
    // The cell's handler is called directly, without the dispatcher, so the cell has handled the
    // signal when this returns. Several calls in a row therefore arrive in the order they are
    // made.
    qevo::QeUIPin record;
    record.set(signal, cell.getId());
    cell.onLinkEvent(record, this, this, sourceSignal);
}

// Marker (k, p) for each local player whose cursor is on `row`, k counting from 1.
void MultiUserGrid::sendMarkers(qevo::QeUINodeBase& cell, uint32_t row, bool activeOnly)
{
    // Numbers run in quadrant order without gaps. If quadrants 0 and 2 are on the row, the cell
    // gets "pos_1_player_1" and then "pos_2_player_3".
    uint32_t position = 0;
    for (uint32_t q = 0; q < kLocalQuadrants; ++q) {
        const Player* player = localPlayer(services.players, int32_t(q));
        uint32_t at = 0;
        // With `activeOnly` false, a local player who is not switched on still gets a marker. The
        // test order also matters for the source: its context moves only for players that pass the
        // first two tests.
        if (player == nullptr || (activeOnly && !active[q]) || !selectedRow(q, &at) || at != row)
            continue;
        // With one-digit numbers the name takes 14 characters and its terminator, so it fits. A
        // longer pattern would be cut off by snprintf and hash to a signal no cell knows.
        char marker[16];
        snprintf(marker, sizeof(marker), "pos_%u_player_%u", unsigned(++position), unsigned(q + 1));
        sendToCell(cell, qeUIHashName(marker), kUpdate);
    }
}

// Decides whether a cell must keep its highlight. Unlike the markers, which may include inactive
// players, only active ones count here. The loop moves the source's context, so callers restore
// it.
bool MultiUserGrid::othersOn(uint32_t row, uint32_t except)
{
    for (uint32_t q = 0; q < kLocalQuadrants; ++q) {
        uint32_t at = 0;
        if (q != except && active[q] && localPlayer(services.players, int32_t(q)) != nullptr && selectedRow(q, &at) &&
            at == row)
            return true;
    }
    return false;
}

// Brings the cells in line with a cursor that has already moved: `oldRow` is the row read before
// the move, and the new one is read from the source here. On return the source's context is on
// `mover`, whichever way the function ends.
void MultiUserGrid::renumber(uint32_t mover, uint32_t oldRow)
{
    uint32_t newRow = 0;
    // If the row did not change, highlights and markers are still right, and only the context
    // needs to be set.
    if (!selectedRow(mover, &newRow) || newRow == oldRow) {
        source->setContext(*binding, mover);
        return;
    }
    // A row is used directly as a child index. A row past the last child has no cell to draw, so
    // it is skipped.
    if (qevo::QeUINodeBase* cell = newRow < getChildCount() ? getChild(newRow) : nullptr)
        cell->setHighlighted(true);
    // The old cell keeps its highlight while an active player stays on it, and its markers are
    // numbered again without the one who left.
    if (qevo::QeUINodeBase* old = oldRow < getChildCount() ? getChild(oldRow) : nullptr) {
        // Say quadrants 0, 1 and 3 were on the old row and quadrant 1 left: the cell now gets
        // "pos_1_player_1" and "pos_2_player_4", closing the gap.
        uint32_t position = 0;
        for (uint32_t q = 0; q < kLocalQuadrants; ++q) {
            const Player* player = localPlayer(services.players, int32_t(q));
            uint32_t at = 0;
            if (q == mover || player == nullptr || !selectedRow(q, &at) || at != oldRow)
                continue;
            char marker[16];
            snprintf(marker, sizeof(marker), "pos_%u_player_%u", unsigned(++position), unsigned(q + 1));
            sendToCell(*old, qeUIHashName(marker), kUpdate);
        }
        if (!othersOn(oldRow, mover))
            old->setHighlighted(false);
    }
    // The new cell is numbered afresh for everyone on it, in quadrant order and not in order of
    // arrival, so a newcomer can push another player's marker to a higher position.
    if (qevo::QeUINodeBase* cell = newRow < getChildCount() ? getChild(newRow) : nullptr)
        sendMarkers(*cell, newRow, false);
    // The loops above left the context on some other quadrant; callers carry on working for the
    // mover.
    source->setContext(*binding, mover);
}

// Steps one player's cursor and then updates the cells. Expects hasList to have succeeded.
// selectedRow also sets the source's context, so the steps below apply to this quadrant only.
void MultiUserGrid::move(uint32_t quadrant, Move direction)
{
    // The row has to be read before the step, because renumber compares it with the row after it.
    uint32_t oldRow = 0;
    if (!selectedRow(quadrant, &oldRow))
        return;
    const uint32_t columns = getColumns();
    bool moved = false;
    switch (direction) {
    case Move::left:
        // With four columns, rows 0, 4 and 8 are at the left edge. From there the list must first
        // scroll back by one; if it cannot, the move is refused. Elsewhere in the row the
        // short-circuit skips the scrolling and the cursor just steps.
        if (oldRow % columns == 0 && !source->scrollBack(*binding, 1)) {
            emitSignal(kInvalidMove);
            return;
        }
        moved = source->decrement(*binding);
        break;
    case Move::right:
        // The mirror case: with four columns, rows 3, 7 and 11 are at the right edge and need a
        // scroll forward before the step.
        if (oldRow % columns == columns - 1 && !source->scrollForward(*binding, 1)) {
            emitSignal(kInvalidMove);
            return;
        }
        moved = source->increment(*binding);
        break;
    case Move::up:
        // Up and down jump by a whole line: with four columns, up from row 5 asks for four entries
        // back. The source decides whether that is possible, and a refusal becomes "invalid_move".
        moved = source->moveBack(*binding, columns);
        if (!moved)
            emitSignal(kInvalidMove);
        break;
    case Move::down:
        moved = source->moveForward(*binding, columns);
        if (!moved)
            emitSignal(kInvalidMove);
        break;
    }
    if (moved)
        emitSignal(kValueChanged);
    // This is also called when the step failed. The row is then normally unchanged, and renumber
    // only sets the context.
    renumber(quadrant, oldRow);
}

// The first direction pressed moves at once and starts the repeat delay; one held moves when its
// timer runs out.
bool MultiUserGrid::moveCursor(uint32_t quadrant, int32_t place, float elapsed)
{
    // The two arrays are read with the same index, so they must keep the same order. That order is
    // also the priority: with left and up pressed together, left wins.
    static const MenuPress kPresses[] = {MenuPress::left, MenuPress::right, MenuPress::up, MenuPress::down};
    static const Move kMoves[] = {Move::left, Move::right, Move::up, Move::down};
    // Fresh presses in all directions are checked before any held one, so pressing down while left
    // is held moves down at once.
    for (uint32_t d = 0; d < 4; ++d) {
        if (services.devices->pressed(uint32_t(place), kPresses[d])) {
            repeatTimers[quadrant] = kFirstRepeat;
            move(quadrant, kMoves[d]);
            return true;
        }
    }
    for (uint32_t d = 0; d < 4; ++d) {
        if (!services.devices->held(uint32_t(place), kPresses[d]))
            continue;
        // A quadrant has one timer for all directions. With 0.05 left and updates of 0.03, the
        // first brings it to 0.02 and waits, the second to -0.01 and moves. A timer at exactly
        // zero still waits.
        repeatTimers[quadrant] -= elapsed;
        // False while waiting leaves this update free for "select" or "back" even though a
        // direction is held.
        if (repeatTimers[quadrant] >= 0.0f)
            return false;
        // The timer restarts from the full interval; the overshoot is dropped, so one long update
        // gives one step and not several.
        repeatTimers[quadrant] = kRepeat;
        move(quadrant, kMoves[d]);
        return true;
    }
    return false;
}

void MultiUserGrid::selectCell(uint32_t quadrant)
{
    // Called only for a quadrant that servedPlayer has just accepted, so the player is there and
    // needs no test.
    const Player* player = localPlayer(services.players, int32_t(quadrant));
    source->setContext(*binding, uint32_t(player->getLocalIndex()));
    // The selected index depends on the context, so the context has to be set first. A negative
    // index means nothing is selected.
    const int32_t index = source->getSelectedIndex();
    qevo::QeUINodeBase* cell = index >= 0 && uint32_t(index) < getChildCount() ? getChild(uint32_t(index)) : nullptr;
    // Only an enabled cell lets the player advance. No selection, an index without a cell and a
    // disabled cell all end in the same "invalid_move", which carries no quadrant.
    if (cell != nullptr && cell->isEffectivelyEnabled())
        emitWithInts(*this, kAdvance, {{kQuadrant, int32_t(quadrant)}, {kDataIndex, index}});
    else
        emitSignal(kInvalidMove);
}

bool MultiUserGrid::scanDevices(float elapsed)
{
    takeDevices(services);
    // Until the list exists there is no cursor to move, so presses are not acted on, "back"
    // included.
    if (!hasList())
        return false;
    bool used = false;
    for (uint32_t quadrant = 0; quadrant < kLocalQuadrants; ++quadrant) {
        int32_t place = -1;
        if (servedPlayer(services, active, quadrant, &place) == nullptr)
            continue;
        // The previous player in the loop left the context on another quadrant.
        source->setContext(*binding, quadrant);
        // Each player gets one action per update: a direction first, then "select", then "back". A
        // player who moves and presses "select" in the same update only moves.
        bool moved = moveCursor(quadrant, place, elapsed);
        if (!moved && services.devices->pressed(uint32_t(place), MenuPress::select)) {
            selectCell(quadrant);
            moved = true;
        } else if (!moved && services.devices->pressed(uint32_t(place), MenuPress::back)) {
            emitWithInts(*this, kRetreat, {{kQuadrant, int32_t(quadrant)}});
            moved = true;
        }
        used = used || moved;
    }
    return used;
}

void MultiUserGrid::update(float elapsed)
{
    QeUIGrid::update(elapsed);
    // Input handling gets no elapsed time of its own, so it is kept here for the repeat timers
    // that the next handleInput runs down.
    frameTime = elapsed;
}

bool MultiUserGrid::handleInput(const qevo::QeUIInputFrame& input)
{
    // Scanned before the base class and unconditionally, so the players' cursors move even when
    // the base class uses the input too.
    const bool used = scanDevices(frameTime);
    return QeUIGrid::handleInput(input) || used;
}

// Switches a player's cursor on. A second call for the same player does nothing, so its markers
// are not sent again.
void MultiUserGrid::activatePlayer(uint32_t quadrant)
{
    if (quadrant >= kLocalQuadrants || active[quadrant])
        return;
    // The flag must be set before sendMarkers below, which counts active players only and would
    // otherwise leave the new one out.
    active[quadrant] = true;
    uint32_t row = 0;
    // Without a list or a row the player still stays active, so the scan serves them once the list
    // is there; only the drawing is left out.
    if (!hasList() || !selectedRow(quadrant, &row)) {
        if (source != nullptr && binding != nullptr)
            source->setContext(*binding, quadrant);
        return;
    }
    if (qevo::QeUINodeBase* cell = row < getChildCount() ? getChild(row) : nullptr) {
        cell->setHighlighted(true);
        sendMarkers(*cell, row, true);
    }
    // Counting the markers moved the context through the other quadrants.
    source->setContext(*binding, quadrant);
}

// The reverse of activatePlayer: it takes back the highlight but sends no marker signal. Calling
// it for a player who is not active does nothing.
void MultiUserGrid::deactivatePlayer(uint32_t quadrant)
{
    if (quadrant >= kLocalQuadrants || !active[quadrant])
        return;
    active[quadrant] = false;
    uint32_t row = 0;
    if (!hasList() || !selectedRow(quadrant, &row)) {
        if (source != nullptr && binding != nullptr)
            source->setContext(*binding, quadrant);
        return;
    }
    // A cell shared with another active player stays highlighted.
    if (!othersOn(row, quadrant) && row < getChildCount())
        getChild(row)->setHighlighted(false);
    source->setContext(*binding, quadrant);
}

// The first human in slot order who chose the cell's driver; null when nobody did.
const Player* MultiUserGrid::chooserOf(uint32_t cell) const
{
    for (uint32_t slot = 0; services.players != nullptr && slot < PlayerSystem::kSlotCount; ++slot) {
        const Player* player = services.players->isOccupied(slot) ? services.players->getPlayer(slot) : nullptr;
        const bool human = player != nullptr &&
                           (player->getKind() == Player::eTypeProfile || player->getKind() == Player::eTypeRemote);
        // A driver choice is compared with the cell's index, so the order of the cells has to
        // follow the driver numbers.
        if (human && player->driverChoice == int32_t(cell))
            return player;
    }
    return nullptr;
}

// Each cell shows who chose its driver, or whether it is free.
void MultiUserGrid::refreshCells(uint32_t sourceSignal)
{
    for (uint32_t cell = 0; cell < getChildCount(); ++cell) {
        qevo::QeUINodeBase* node = getChild(cell);
        if (node == nullptr)
            continue;
        const Player* chooser = chooserOf(cell);
        // This is the answer when nobody chose the driver. A disabled cell is then shown like one
        // taken by a remote player, and an enabled one as free.
        uint32_t signal = node->isEffectivelyEnabled() ? kNoPlayerSet : kRemotePlayerSet;
        if (chooser != nullptr && chooser->getKind() == Player::eTypeRemote) {
            signal = kRemotePlayerSet;
        } else if (chooser != nullptr) {
            char name[16];
            // The local index counts from 0 here, so the first player gives "quadrant_0", while
            // the marker names count players from 1.
            snprintf(name, sizeof(name), "quadrant_%d", int(chooser->getLocalIndex()));
            signal = qeUIHashName(name);
        }
        sendToCell(*node, signal, sourceSignal);
    }
}

// "activate"/"deactivate": the local player of the "playerId" slot, or without one every local player.
void MultiUserGrid::switchPlayers(const qevo::QeUIPin& pin, bool on)
{
    int32_t slot = -1;
    // Without a "playerId" the signal is for everyone, but only quadrants with a local player are
    // switched.
    if (!signalInt(pin, kPlayerId, &slot)) {
        for (uint32_t q = 0; q < kLocalQuadrants; ++q)
            if (localPlayer(services.players, int32_t(q)) != nullptr)
                on ? activatePlayer(q) : deactivatePlayer(q);
        return;
    }
    // "playerId" is a slot of the player system, not a quadrant. It comes from a signal, so it is
    // checked against the slot range before the slot is looked at.
    const bool known = services.players != nullptr && slot >= 0 && slot < int32_t(PlayerSystem::kSlotCount) &&
                       services.players->isOccupied(uint32_t(slot));
    const Player* player = known ? services.players->getPlayer(uint32_t(slot)) : nullptr;
    // Only a profile player with a local index has a quadrant to switch; a remote player's slot is
    // ignored.
    if (player == nullptr || player->getKind() != Player::eTypeProfile || player->getLocalIndex() < 0)
        return;
    // From here on the slot is translated. A player in slot 5 with local index 1, for example,
    // switches quadrant 1.
    const uint32_t quadrant = uint32_t(player->getLocalIndex());
    on ? activatePlayer(quadrant) : deactivatePlayer(quadrant);
}

void MultiUserGrid::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                uint32_t sourceSignal)
{
    // Shows each cell as free without looking at the players' choices; "refresh" is the signal
    // that does that.
    if (pin.toPin == kInitialise) {
        for (uint32_t cell = 0; cell < getChildCount(); ++cell)
            if (getChild(cell) != nullptr)
                sendToCell(*getChild(cell), kNoPlayerSet, sourceSignal);
    } else if (pin.toPin == kRefresh) {
        refreshCells(pin.toPin);
    } else if (pin.toPin == kActivate || pin.toPin == kDeactivate) {
        switchPlayers(pin, pin.toPin == kActivate);
    } else if (pin.toPin == kDisableNode) {
        int32_t index = -1;
        // A missing, negative or too large "data_index" gives no cell, and the signal then has no
        // effect here.
        qevo::QeUINodeBase* cell = signalInt(pin, kCellIndex, &index) && index >= 0 && uint32_t(index) < getChildCount()
                                       ? getChild(uint32_t(index))
                                       : nullptr;
        if (cell != nullptr) {
            sendToCell(*cell, kDisable, sourceSignal);
            // Sent after "disable" so that the cell also looks taken, the same look refreshCells
            // gives a disabled cell that nobody chose.
            sendToCell(*cell, kRemotePlayerSet, sourceSignal);
        }
    }
    // The base class gets every signal, including the ones handled above, and after the grid has
    // acted on them.
    QeUIGrid::onLinkEvent(pin, sender, node, sourceSignal);
}

qevo::QEerrno MultiUserGrid::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<MultiUserGrid>(module, blockCount);
}

// ---- MultiUserKeyListener

const qevo::QeObjectTypeInfo MultiUserKeyListener::typeInfo("MultiUserKeyListener", "MultiUserKeyListener",
                                                            &qevo::QeUIKeyListener::typeInfo);

const char* MultiUserKeyListener::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno MultiUserKeyListener::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIKeyListener::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    SignInServices found;
    if (findSignInServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // The name starts out zeroed and the result of the read is not tested, so "action_name" is
    // optional. A listener without one loads normally and watches nothing.
    char name[64] = {};
    reader.readString("action_name", name, sizeof(name));
    configure(found, name);
    return qevo::QE_OK;
}

void MultiUserKeyListener::configure(const SignInServices& given, const char* name)
{
    services = given;
    qevo::qeStringCopy(actionName, name != nullptr ? name : "", sizeof(actionName));
    // The flag belongs to the old name; clearing it makes the next scan register the new one.
    watching = false;
}

// Makes sure the devices watch the action and tells whether presses can be read. The scans call it
// as their loop condition, so when it says no, the loop body is never entered.
bool MultiUserKeyListener::watchOnDevices()
{
    takeDevices(services);
    // The devices may come after the listener's properties: the action is watched once they are there.
    if (!watching && actionName[0] != '\0' && services.devices != nullptr) {
        watching = services.devices->watchAction(actionName);
        if (!watching) {
            qevo::qeTraceChannel("UI", "MultiUserKeyListener: \"%s\" cannot be watched; nobody presses it\n", actionName);
            // Clearing the name ends the attempts: without this each scan would ask again and
            // trace the same refusal.
            actionName[0] = '\0';
        }
    }
    return watching;
}

void MultiUserKeyListener::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                       uint32_t sourceSignal)
{
    if ((pin.toPin == kActivate || pin.toPin == kDeactivate) && !switchQuadrant(pin, services.players, active)) {
        // Without a quadrant: "activate" serves exactly the players present, "deactivate" nobody.
        for (uint32_t q = 0; q < kLocalQuadrants; ++q)
            active[q] = pin.toPin == kActivate && localPlayer(services.players, int32_t(q)) != nullptr;
    }
    // The answer goes out for every activation, with or without a quadrant and even if the
    // quadrant has no player.
    if (pin.toPin == kActivate)
        emitSignal(kActivated);
    else if (pin.toPin == kDeactivate)
        emitSignal(kDeactivated);
    QeUIKeyListener::onLinkEvent(pin, sender, node, sourceSignal);
}

bool MultiUserKeyListener::scanDevices()
{
    bool used = false;
    for (uint32_t quadrant = 0; watchOnDevices() && quadrant < kLocalQuadrants; ++quadrant) {
        int32_t place = -1;
        if (servedPlayer(services, active, quadrant, &place) == nullptr ||
            !services.devices->actionPressed(uint32_t(place), actionName))
            continue;
        const int32_t device = services.devices->controllerIndex(uint32_t(place));
        // "data" is a bit mask of the controller: index 2 gives 4. No controller (-1) gives 0, and
        // so does an index of 31 or more, which would not fit in a positive 32-bit integer.
        const int32_t mask = device >= 0 && device < 31 ? int32_t(1u << uint32_t(device)) : 0;
        emitWithInts(*this, kPressed, {{kQuadrant, int32_t(quadrant)}, {kData, mask}});
        used = true;
    }
    return used;
}

bool MultiUserKeyListener::handleInput(const qevo::QeUIInputFrame& input)
{
    const bool used = scanDevices();
    return QeUIKeyListener::handleInput(input) || used;
}

qevo::QEerrno MultiUserKeyListener::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<MultiUserKeyListener>(module, blockCount);
}

// ---- MultiUserToggle

const qevo::QeObjectTypeInfo MultiUserToggle::typeInfo("MultiUserToggle", "MultiUserToggle",
                                                       &qevo::QeUIToggle::typeInfo);

const char* MultiUserToggle::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno MultiUserToggle::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIToggle>(*this, reader, recordType, &findSignInServices);
}

void MultiUserToggle::configure(const SignInServices& given)
{
    services = given;
}

void MultiUserToggle::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                  uint32_t sourceSignal)
{
    switchQuadrant(pin, services.players, active);
    QeUIToggle::onLinkEvent(pin, sender, node, sourceSignal);
}

bool MultiUserToggle::scanDevices()
{
    takeDevices(services);
    // The value to step comes from the layout's binding and is shared by all players. Without a
    // binding there is nothing to step, and the base class handles the input.
    qevo::QeUIBoundDataRef* bound = getBoundData();
    qevo::QeUIDataBinding* binding = bound != nullptr ? bound->binding : nullptr;
    if (binding == nullptr)
        return false;
    for (uint32_t quadrant = 0; quadrant < kLocalQuadrants; ++quadrant) {
        int32_t place = -1;
        if (servedPlayer(services, active, quadrant, &place) == nullptr)
            continue;
        // If one device reports both directions, left wins.
        const bool left = services.devices->pressed(uint32_t(place), MenuPress::left);
        if (!left && !services.devices->pressed(uint32_t(place), MenuPress::right))
            continue;
        // A refused step, such as one at the end of the values, is answered with "no_change" and
        // does not count as used, so the next player's press is still tried.
        if (!(left ? binding->decrement() : binding->increment())) {
            emitSignal(kNoChange);
            continue;
        }
        emitSignal(kValueChanged);
        emitSignal(left ? kToggleLeft : kToggleRight);
        // Called after the step, so that the hook reads the new index from the binding.
        onStepped(*binding);
        // The first successful step ends the scan. With two players pressing in the same update,
        // only the lower quadrant's press changes the value.
        return true;
    }
    return false;
}

bool MultiUserToggle::handleInput(const qevo::QeUIInputFrame& input)
{
    // A step made here keeps the input from the base class, which could otherwise act on the same
    // press and step a second time.
    return scanDevices() || QeUIToggle::handleInput(input);
}

qevo::QEerrno MultiUserToggle::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<MultiUserToggle>(module, blockCount);
}

// ---- PartyInviteKeyListener

const qevo::QeObjectTypeInfo PartyInviteKeyListener::typeInfo("PartyInviteKeyListener", "PartyInviteKeyListener",
                                                              &MultiUserKeyListener::typeInfo);

const char* PartyInviteKeyListener::className() const
{
    return typeInfo.getClassName();
}

bool PartyInviteKeyListener::scanDevices()
{
    for (uint32_t quadrant = 0; watchOnDevices() && quadrant < kLocalQuadrants; ++quadrant) {
        if (!active[quadrant])
            continue;
        // Every connected device is asked, not just the one bound to the quadrant's player. Places
        // can be empty while the count still includes them, hence the null test.
        for (uint32_t place = 0; place < services.devices->count(); ++place)
            if (services.devices->device(place) != nullptr && services.devices->actionPressed(place, actionName))
                ++invitesAsked; // the lobby's party invite, which has nothing to open yet
    }
    return false;
}

qevo::QEerrno PartyInviteKeyListener::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<PartyInviteKeyListener>(module, blockCount);
}

// ---- PlayerBannerToggle

const qevo::QeObjectTypeInfo PlayerBannerToggle::typeInfo("PlayerBannerToggle", "PlayerBannerToggle",
                                                          &qevo::QeUIToggle::typeInfo);

const char* PlayerBannerToggle::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno PlayerBannerToggle::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIToggle::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    // Starts as an empty set in the same package; readPropertySet points it at the nested
    // "property_2" when there is one.
    qevo::QeUIPropertyReader property(reader.getPackage(), qevo::QeUIDocDict{});
    qevo::QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    // The second binding is optional: without a system, a marshal registry or the property, the
    // toggle still loads and simply has nothing to carry along.
    if (system != nullptr && system->getMarshals() != nullptr &&
        reader.readPropertySet("property_2", &property) == qevo::QE_OK)
        setSecondBinding(qevo::qeUIReadDataBinding(qevo::qeUIBoundDataRegistry(), *system->getMarshals(), property));
    return qevo::QE_OK;
}

// Replaces the second binding and gives the old one back to the registry it came from. The toggle
// is responsible for that release, so a null argument is the way to let go of the current binding.
void PlayerBannerToggle::setSecondBinding(qevo::QeUIDataBinding* binding)
{
    if (second != nullptr)
        qevo::qeUIBoundDataRegistry().releaseBinding(second);
    second = binding;
}

void PlayerBannerToggle::onStepped(qevo::QeUIDataBinding& binding)
{
    uint32_t row = 0;
    // The second list follows the first to the same row. If the first has no current row, the
    // second stays where it is.
    if (second != nullptr && binding.getCurrentIndex(&row))
        second->setIndex(row);
}

void PlayerBannerToggle::release()
{
    // The base class knows nothing of the second binding, so it has to be given back here. The
    // pointer becomes null, so a repeated release does not give it back twice.
    setSecondBinding(nullptr);
    QeUIToggle::release();
}

qevo::QEerrno PlayerBannerToggle::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<PlayerBannerToggle>(module, blockCount);
}

// ---- SingleUserListControl

const qevo::QeObjectTypeInfo SingleUserListControl::typeInfo("SingleUserListControl", "SingleUserList",
                                                             &qevo::QeUIList::typeInfo);

const char* SingleUserListControl::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno SingleUserListControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIList::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    reader.getInt("playerIndex", &playerIndex);
    reader.getBool("main_menu", &mainMenu);
    return qevo::QE_OK;
}

bool SingleUserListControl::handleInput(const qevo::QeUIInputFrame& input)
{
    // The focus comes first, so a list that takes it by itself acts on this very input.
    if (!isFocused() && autoFocusesOn(input) && isFocusable())
        setActive(true);
    // While hidden, the list takes no input and opens the gate, so the first input after it is
    // shown reaches the base class.
    if (!isShown()) {
        gate = true;
        return false;
    }
    // With the gate closed the input is reported as used without the base class seeing it.
    if (!gate)
        return true;
    gate = false;
    return QeUIList::handleInput(input);
}

qevo::QEerrno SingleUserListControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<SingleUserListControl>(module, blockCount);
}

// ---- PlayerIdViewportAnim

const qevo::QeObjectTypeInfo PlayerIdViewportAnim::typeInfo("UIPlayerIdViewportAnim", "PlayerIdViewportAnim",
                                                            &qevo::QeUIXAnimNode::typeInfo);

const char* PlayerIdViewportAnim::className() const
{
    return typeInfo.getClassName();
}

namespace {

// The position in this array is the viewport index, so "viewport_1" stands for 0. Reordering the
// names would attach the animations to other players.
constexpr uint32_t kViewportContexts[] = {qeUIHashName("viewport_1"), qeUIHashName("viewport_2"),
                                          qeUIHashName("viewport_3"), qeUIHashName("viewport_4")};

int32_t viewportOfContext(uint32_t context)
{
    for (uint32_t i = 0; i < sizeof(kViewportContexts) / sizeof(kViewportContexts[0]); ++i)
        if (kViewportContexts[i] == context)
            return int32_t(i);
    // Any other context gives -1, for which playPlayerColour looks up no player.
    return -1;
}

} // namespace

qevo::QEerrno PlayerIdViewportAnim::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIXAnimNode::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    char name[64];
    // The context is required, unlike the optional properties of the other controls: if it cannot
    // be read, loading the node fails with the reader's own error.
    const qevo::QEerrno found = reader.readText("context", name, sizeof(name));
    if (found != qevo::QE_OK)
        return found;
    setContext(name);
    return qevo::QE_OK;
}

void PlayerIdViewportAnim::setContext(const char* name)
{
    context = qeUIHashName(name);
    // The index is worked out once here, so it must be set through this method to stay in step
    // with the context.
    viewportIndex = viewportOfContext(context);
}

void PlayerIdViewportAnim::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase*, qevo::QeUINodeBase*, uint32_t)
{
    // Only "refresh" has an effect, and nothing is passed on to the base class. The colour is
    // therefore not updated by itself when a player changes.
    if (pin.toPin == kRefresh)
        playPlayerColour();
}

void PlayerIdViewportAnim::playPlayerColour()
{
    // The sequence is looked up in the database below, so it has to be found first; without one
    // nothing is played.
    if (findDatabase() != qevo::QE_OK)
        return;
    // A player system set on the node itself takes precedence over the one from the marshal
    // services.
    game::PlayerSystem* system = players != nullptr ? players : gamePlayerMarshalServices().players;
    // The viewport index is used as a controller number here, while the sequence is named after
    // that player's local index. A player on controller 2 with local index 0 plays
    // "player_1_colour" in the third viewport.
    const Player* player = system != nullptr && viewportIndex >= 0 ? system->findPlayerByController(viewportIndex) : nullptr;
    char sequenceName[24] = "";
    if (player != nullptr)
        std::snprintf(sequenceName, sizeof(sequenceName), "player_%u_colour", unsigned(player->getLocalIndex() + 1));
    const int32_t sequence = getDatabase()->findSequence(int32_t(qeUIHashName(sequenceName)));
    // A negative answer means the database has no such sequence, and no new one is started.
    if (sequence >= 0)
        startSequence(sequence);
}

qevo::QEerrno PlayerIdViewportAnim::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<PlayerIdViewportAnim>(module, blockCount);
}

} // namespace ui
