// The node base. Signals a node fires go through the dispatcher (queued outside the drain);
// signals passed to children are handed over at once, so a subtree's flags agree before the
// node's own signal is delivered.
#include "architecture/high_level/ui/QeUINodeBase.h"

#include "architecture/high_level/ui/QeUIBlockPool.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

const QeObjectTypeInfo QeUINodeBase::typeInfo("UIBase", "QeUINodeBase", &QeObjectTypeInfo::nullClass);
const QeObjectTypeInfo QeUIControl::typeInfo("UIControl", "QeUIControl", &QeUINodeBase::typeInfo);

// The defaults, 0xa93b, set bits 0, 1, 3, 4, 5, 8, 11, 13 and 15. A new node is thus enabled and
// visible at both levels, focusable and auto-navigating, and it ignores the auto-highlight
// signals. It starts without focus, highlight or forceUpdate.
QeUINodeBase::QeUINodeBase(QeUIOwner* uiOwner) : flags(kNodeDefaults), owner(uiOwner)
{
    // The pointer is shared by all nodes, so constructing a node replaces the owner an earlier one
    // stored.
    qeUIContext().owner = uiOwner;
}

QeUINodeBase::~QeUINodeBase()
{
    // Signals still queued for this node are dropped before its memory goes. Children, links and
    // bound data are not given back here: release() does that and has to run first.
    if (QeUIEventDispatcher* events = dispatcher()) {
        events->forgetQueued(this);
        if (registered)
            events->unregisterNode(this);
    }
}

const QeObjectTypeInfo* QeUINodeBase::getTypeInfo() const
{
    return &typeInfo;
}

QeUIEventDispatcher* QeUINodeBase::dispatcher()
{
    return qeUIContext().dispatcher;
}

QEerrno QeUINodeBase::setId(uint32_t nodeId)
{
    QeUIEventDispatcher* events = dispatcher();
    // The old handle is given up while `id` still holds the old value. If joining under the new id
    // then fails, the new id stays but `registered` is false, so neither the destructor nor a
    // later setId unregisters a node that never joined.
    if (registered && events != nullptr)
        events->unregisterNode(this);
    registered = false;
    id = nodeId;
    if (events == nullptr)
        return QE_OK;
    QEerrno err = events->registerNode(this);
    registered = err == QE_OK;
    return err;
}

void QeUINodeBase::emitSignal(uint32_t signal)
{
    // Without a dispatcher the signal is dropped.
    if (QeUIEventDispatcher* events = dispatcher())
        events->dispatch(this, signal);
}

void QeUINodeBase::emitActivated()
{
    emitSignal(qeUISignal::triggered.hash);
}

// Calls straight into each child, so whatever the children do in response has finished when this
// returns. The count is read again each turn because a child's reaction may change the list.
void QeUINodeBase::passToChildren(uint32_t signal, uint32_t sourceSignal)
{
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        QeUINodeBase* child = (*children)[i];
        QeUIPin record;
        record.set(signal, child->id);
        child->onLinkEvent(record, this, this, sourceSignal);
    }
}

uint32_t QeUINodeBase::getChildCount() const
{
    // The array does not exist until the first attachChild. Answering 0 for it lets the child
    // loops here dereference `children` without a null test of their own.
    return children != nullptr ? children->size() : 0;
}

QeUINodeBase* QeUINodeBase::getChild(uint32_t index) const
{
    return index < getChildCount() ? (*children)[index] : nullptr;
}

QeUINodeBase* QeUINodeBase::focusedChild() const
{
    for (uint32_t i = 0; i < getChildCount(); ++i)
        if ((*children)[i]->isFocused())
            return (*children)[i];
    return nullptr;
}

void* QeUINodeBase::getOwningElement() const
{
    return elementBinding != nullptr ? elementBinding->element : nullptr;
}

bool QeUINodeBase::isBound() const
{
    return boundData != nullptr && boundData->binding != nullptr;
}

bool QeUINodeBase::getBoundObject(uint32_t* out) const
{
    // Object 0 counts as none, and `out` is left untouched when the answer is false.
    if (!isBound() || boundData->object == 0)
        return false;
    *out = boundData->object;
    return true;
}

QEerrno QeUINodeBase::setBoundData(QeUIDataBinding* binding, uint32_t context)
{
    QeUIBlockPool* pool = qeUIContext().pools.boundDataRefs;
    if (boundData == nullptr) {
        boundData = pool != nullptr ? qeNewFromPool<QeUIBoundDataRef>(pool) : nullptr;
        if (boundData == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    *boundData = QeUIBoundDataRef{binding, context, 0};
    // An existing ref is reused. Writing the whole record puts its generation back to 0, so the
    // copy of the previous binding's value, size and marshal is no longer taken as current.
    return QE_OK;
}

QEerrno QeUINodeBase::bindElementId(uint32_t elementIdentifier)
{
    QeUIEventDispatcher* events = dispatcher();
    // The new binding is obtained before the old one is let go, so a failure leaves the node on
    // its present element.
    QeUIElementBinding* binding = events != nullptr ? events->bindElement(elementIdentifier, this) : nullptr;
    if (binding == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // This must come before `elementId` is overwritten, as the old binding is released by its id.
    if (elementBinding != nullptr)
        events->unbindElement(elementId);
    elementId = elementIdentifier;
    elementBinding = binding;
    return QE_OK;
}

bool QeUINodeBase::isFocusable() const
{
    // Tests the node's own enabled and visible bits, not the parent's, so a focusable child of a
    // hidden parent still counts and gets its navigation links.
    return (flags & (focusable | enabled | visible)) == (focusable | enabled | visible);
}

void QeUINodeBase::initialise()
{
    // Children go first: the forceUpdate marks they send upwards and their own final flags are
    // then in place for the steps below.
    for (uint32_t i = 0; i < getChildCount(); ++i)
        (*children)[i]->initialise();
    // An initially hidden or disabled node announces it and tells its children.
    if ((flags & visible) == 0) {
        // The bit is set back so that setVisible(false) sees a change. With the bit already clear
        // it would return at once, and neither the children nor the element would hear of it. The
        // enabled bit below is handled the same way.
        flags |= visible;
        setVisible(false);
    }
    if ((flags & enabled) == 0) {
        flags |= enabled;
        setEnabled(false);
    }
    if ((flags & forceUpdate) != 0) {
        // update and handleInput stop at a hidden node without forceUpdate, so the ancestors need
        // the bit for this node to be reached. Its own bit is cleared first, or the loop would end
        // before its first step; it then climbs until it meets an ancestor already marked. With A
        // over B over C and the bit on C, C's turn marks B and A, and B's later turn stops at A.
        flags &= ~forceUpdate;
        for (QeUINodeBase* node = this; node != nullptr && (node->flags & forceUpdate) == 0; node = node->parent)
            node->flags |= forceUpdate;
    }
    if ((flags & autoNavigation) != 0 && getChildCount() >= 2)
        linkAutoNavigation();
}

// An open chain down the focusable children in order: each one's "nav_down" focuses the next,
// the next one's "nav_up" focuses it back.
void QeUINodeBase::linkAutoNavigation()
{
    // Links are made from the children's flags as they are now; a child that becomes focusable
    // later is not added. With children 0 to 3 and child 1 not focusable, the links are 0-2 and
    // 2-3. The search from 3 then wraps to 0, the start, and returns, so the last is not tied to
    // the first. A single focusable child gets no link.
    QeUIEventDispatcher* events = dispatcher();
    const uint32_t n = getChildCount();
    uint32_t start = 0;
    while (start < n && !(*children)[start]->isFocusable())
        ++start;
    if (events == nullptr || start == n)
        return;
    uint32_t from = start;
    for (;;) {
        uint32_t to = from;
        do
            to = to + 1 == n ? 0 : to + 1;
        while (to != start && !(*children)[to]->isFocusable());
        if (to == start)
            return;
        QeUINodeBase* a = (*children)[from];
        QeUINodeBase* b = (*children)[to];
        events->addEventLink(a, qeUISignal::navDown.hash, b, qeUISignal::focus.hash);
        events->addEventLink(b, qeUISignal::navUp.hash, a, qeUISignal::focus.hash);
        from = to;
    }
}

// Kept out of line: the common case, no binding changed, then costs its callers no stack frame.
[[gnu::noinline]] static void retakeBinding(QeUIBoundDataRef& ref, uint32_t now)
{
    // Asking for 0 bytes takes the value whatever its length. The length is kept beside it, and
    // readers compare it with the size they need.
    ref.data = ref.binding->value(0);
    ref.size = ref.binding->valueSize();
    ref.marshal = ref.binding->getMarshal();
    ref.generation = now;
}

// The binding's block and marshal into the ref, unless no binding changed since they were taken.
static inline void takeBinding(QeUIBoundDataRef& ref)
{
    const uint32_t now = qeUIBindingGeneration();
    if (ref.generation != now)
        retakeBinding(ref, now);
}

void* QeUINodeBase::takeBoundValue(uint32_t bytes) const
{
    if (boundData == nullptr || boundData->binding == nullptr)
        return nullptr;
    // Refreshing the copy is allowed in a const method because it changes the ref, not the node.
    takeBinding(*boundData);
    return boundData->data != nullptr && boundData->size >= bytes ? boundData->data : nullptr;
}

// The marshal's say on this frame: the bound object, visibility and enabled state. Most bound
// nodes have no marshal and a current copy: they only clear the object.
inline void QeUINodeBase::readBoundState()
{
    QeUIBoundDataRef& ref = *boundData;
    // Cleared on each pass, so an object delivered in an earlier frame does not outlast the
    // marshal that gave it. The binding is then looked at only if the copy is out of date or there
    // is a marshal to ask.
    ref.object = 0;
    if (ref.binding != nullptr && (ref.generation != qeUIBindingGeneration() || ref.marshal != nullptr))
        askBoundState();
}

void QeUINodeBase::askBoundState()
{
    QeUIBoundDataRef& ref = *boundData;
    // The copy is renewed before the marshal is read from it, since the stored marshal may belong
    // to an earlier state of the binding. Without a resolved value the marshal is not asked, and
    // the flags stay as they were.
    takeBinding(ref);
    if (ref.marshal != nullptr && ref.data != nullptr)
        askMarshal(*ref.marshal, *ref.binding);
}

void QeUINodeBase::askMarshal(QeUIDataSource& marshal, QeUIDataBinding& binding)
{
    marshal.getObject(&boundData->object, binding, boundData->context);
    // Starts from the node's own visible bit, so a marshal that leaves `show` alone changes
    // nothing.
    bool show = (flags & visible) != 0;
    marshal.adjustVisible(binding, boundData->context, &show);
    setVisible(show);
    const bool effective = isEffectivelyEnabled();
    bool enable = effective;
    marshal.adjustEnabled(binding, boundData->context, &enable);
    // The marshal is offered the two-level state, but setEnabled writes the node's own bit, hence
    // the comparison. Take an enabled node under a disabled parent: `effective` is false, and if
    // the marshal leaves it so, calling setEnabled(false) would clear the node's own bit and keep
    // it disabled after the parent is enabled again.
    if (enable != effective)
        setEnabled(enable);
}

void QeUINodeBase::update(float frameTime)
{
    // Every node of a shown tree passes here each frame, about half of them hidden: their way out
    // keeps to the flags and the bound ref, so it needs no stack frame.
    constexpr uint32_t shown = visible | parentVisible;
    const uint32_t before = flags;
    if (boundData != nullptr)
        readBoundState();
    // The marshal may have changed the flags just above, so both states count. The children are
    // passed over only if the node was hidden before and still is; a node hidden in this very
    // frame updates them one last time.
    if (((before | flags) & forceUpdate) == 0 && (before & shown) != shown && (flags & shown) != shown)
        return;
    updateChildren(frameTime);
}

// A child's update may add or drop its parent's children: the count is read again each turn.
void QeUINodeBase::updateChildren(float frameTime)
{
    for (uint32_t i = 0; i < getChildCount(); ++i)
        (*children)[i]->update(frameTime);
}

bool QeUINodeBase::handleInput(const QeUIInputFrame& input)
{
    // A disabled node never takes the input, even with consumeInput set. A hidden one, tested
    // next, still answers with that flag.
    if (!isEffectivelyEnabled())
        return false;
    const bool takesInput = (flags & consumeInput) != 0;
    if ((flags & forceUpdate) == 0 && !isShown())
        return takesInput;
    // The focused child is asked first and then skipped in the loop, so input runs down the focus
    // path before it reaches the siblings.
    QeUINodeBase* first = focusedChild();
    if (first != nullptr && first->handleInput(input))
        return true;
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        QeUINodeBase* child = (*children)[i];
        // Children marked inputOnFocusedParent are passed over while this node has no focus.
        if (child == first || ((child->flags & inputOnFocusedParent) != 0 && !isFocused()))
            continue;
        if (child->handleInput(input))
            return true;
    }
    // Reached only when nothing below took the input, so the deepest willing node moves the focus.
    // Up is tested before down and wins when both are pressed.
    if (input.navigation && isFocused() && (flags & autoNavigation) != 0) {
        const uint8_t moving = QeUIInputFrame::pressed | QeUIInputFrame::repeating;
        if ((input.menuUp & moving) != 0) {
            emitSignal(qeUISignal::navUp.hash);
            return true;
        }
        if ((input.menuDown & moving) != 0) {
            emitSignal(qeUISignal::navDown.hash);
            return true;
        }
    }
    return takesInput;
}

void QeUINodeBase::onSignal(uint32_t signal)
{
    if (isFocused())
        return;
    // With A, B and C linked in a chain and B disabled, A's "nav_down" arrives here on B. B fires
    // "nav_down" itself, and its own link carries the focus on to C.
    if (isEffectivelyEnabled() && isShown())
        setActive(true);
    else if (signal == qeUISignal::navUp.hash || signal == qeUISignal::navDown.hash)
        emitSignal(signal); // skip over this node to the next linked one
}

void QeUINodeBase::activateFrom(void* element)
{
    // Stored before the focus moves, so code run from setActive already finds the element in the
    // context.
    qeUIContext().pointerActivation = element;
    setActive(true);
}

void QeUINodeBase::setActive(bool on)
{
    // Only gaining focus is conditional. Losing it always goes through, so a node that was
    // disabled or hidden while focused can still let go.
    if (on && !(isEffectivelyEnabled() && isShown()))
        return;
    setFocused(on);
}

void QeUINodeBase::setFocused(bool on)
{
    const bool was = isFocused();
    if (on) {
        // The focused sibling lets go before the parent is activated, which keeps one focused
        // child per parent. The parent's setActive repeats this one level up, and so on to the
        // root. It runs even if this node already has the focus, so a broken path above it is
        // restored without firing its signal twice.
        if (parent != nullptr) {
            QeUINodeBase* sibling = parent->focusedChild();
            if (sibling != nullptr && sibling != this)
                sibling->setActive(false);
            parent->setActive(true);
        }
        if (!was) {
            emitSignal(qeUISignal::focused.hash);
            if ((flags & highlightOnFocus) != 0)
                setHighlighted(true);
        }
    } else if (was) {
        // The focused child goes first, so the path is undone from the bottom and the deepest
        // "unfocused" is fired before this node's.
        if (QeUINodeBase* child = focusedChild())
            child->setActive(false);
        emitSignal(qeUISignal::unfocused.hash);
        if ((flags & highlightOnFocus) != 0)
            setHighlighted(false);
    }
    // The bit turns last: code that runs during the signals and highlight changes above still sees
    // the old focus state.
    setFlag(focused, on);
}

void QeUINodeBase::onActivated()
{
    if (isEffectivelyEnabled() && isShown()) {
        setActive(true);
        return;
    }
    if (parent == nullptr)
        return;
    const uint32_t n = parent->getChildCount();
    uint32_t self = 0;
    while (self < n && parent->getChild(self) != this)
        ++self;
    // Tries the following siblings in a circle until it is back at this node. With three children
    // and this one at index 1, i runs 2, 3, 4 and visits 2, 0, 1. The walk relies on the node
    // being in its parent's list, and candidates are not asked whether they are focusable.
    for (uint32_t i = self + 1; n != 0; ++i) {
        QeUINodeBase* candidate = parent->getChild(i % n);
        if (candidate == this)
            return;
        if (candidate->isEffectivelyEnabled() && candidate->isShown()) {
            candidate->setActive(true);
            return;
        }
    }
}

// The shared body of setEnabled and setParentEnabled: `bit` is the level that changes.
static void changeEnabled(QeUINodeBase& node, uint32_t bit, bool on)
{
    // An unchanged bit ends it here, so repeated calls fire no signals.
    if (((node.getFlags() & bit) != 0) == on)
        return;
    node.setFlag(bit, on);
    // Enabling announces the node and then tells the children; disabling runs the other way round,
    // so the subtree already has its new state when "disabled" is fired.
    if (on) {
        node.emitSignal(qeUISignal::enabled.hash);
        node.passToChildren(qeUISignal::parentEnable.hash, qeUISignal::parentEnable.hash);
    } else {
        node.passToChildren(qeUISignal::parentDisable.hash, qeUISignal::parentDisable.hash);
        node.emitSignal(qeUISignal::disabled.hash);
    }
}

void QeUINodeBase::setEnabled(bool on)
{
    changeEnabled(*this, enabled, on);
}

void QeUINodeBase::setParentEnabled(bool on)
{
    changeEnabled(*this, parentEnabled, on);
}

void QeUINodeBase::setVisible(bool on)
{
    if (((flags & visible) != 0) == on)
        return;
    setFlag(visible, on);
    if (on) {
        emitSignal(qeUISignal::shown.hash);
        // Children are told "shown" only when both levels agree. If this node is turned on under a
        // hidden parent, they stay hidden until setParentVisible(true) passes the news on. Hiding
        // is passed on without a condition, as children already told so ignore it.
        if ((flags & parentVisible) != 0)
            passToChildren(qeUISignal::parentShow.hash, qeUISignal::parentShow.hash);
    } else {
        passToChildren(qeUISignal::parentHide.hash, qeUISignal::parentHide.hash);
        emitSignal(qeUISignal::hidden.hash);
    }
    updateElementVisibility();
}

void QeUINodeBase::setParentVisible(bool on)
{
    if (((flags & parentVisible) != 0) == on)
        return;
    setFlag(parentVisible, on);
    if (on) {
        if ((flags & visible) != 0) {
            emitSignal(qeUISignal::shown.hash);
            passToChildren(qeUISignal::parentShow.hash, qeUISignal::parentShow.hash);
        }
    } else {
        passToChildren(qeUISignal::parentHide.hash, qeUISignal::parentHide.hash);
        emitSignal(qeUISignal::hidden.hash);
    }
    updateElementVisibility();
}

void QeUINodeBase::updateElementVisibility()
{
    if (elementBinding == nullptr)
        return;
    // The shown bit in the binding is kept up to date even with no element there, or with
    // keepElementVisibility set; that flag only stops the call to the element itself.
    const bool shown = isShown();
    if (shown)
        elementBinding->state |= QeUIElementBinding::kShownBit;
    else
        elementBinding->state &= ~QeUIElementBinding::kShownBit;
    // An element read before this change took the bit at its initialise; it follows from now on.
    if ((flags & keepElementVisibility) == 0 && elementBinding->element != nullptr)
        static_cast<QeUIElementBase*>(elementBinding->element)->setVisible(shown);
}

void QeUINodeBase::setHighlighted(bool on)
{
    // Only a repeated "on" is dropped. A repeated "off" fires "unhighlighted" and reaches the
    // children again.
    if (on && (flags & highlighted) != 0)
        return;
    setFlag(highlighted, on);
    emitSignal(on ? qeUISignal::highlighted.hash : qeUISignal::unhighlighted.hash);
    if ((flags & highlightChildren) != 0) {
        const uint32_t signal = on ? qeUISignal::highlight.hash : qeUISignal::unhighlight.hash;
        passToChildren(signal, signal);
    }
}

void QeUINodeBase::onLinkEvent(const QeUIPin& signal, QeUINodeBase*, QeUINodeBase*, uint32_t sourceSignal)
{
    using namespace qeUISignal;
    const uint32_t s = signal.toPin;
    // A focus request that came from navigation may have to skip this node, so it goes through
    // onSignal. Other requests are simply refused by setActive when the node is disabled or
    // hidden.
    if (s == focus.hash) {
        if (sourceSignal == navUp.hash || sourceSignal == navDown.hash)
            onSignal(sourceSignal);
        else
            setActive(true);
    } else if (s == focusFirstAvailable.hash) {
        onActivated();
    } else if (s == unfocus.hash) {
        setActive(false);
    } else if (s == enable.hash) {
        setEnabled(true);
    } else if (s == disable.hash) {
        // Focus is given up first, so a focused node fires "unfocused" ahead of "disabled".
        setActive(false);
        setEnabled(false);
    } else if (s == parentEnable.hash || s == parentDisable.hash) {
        setParentEnabled(s == parentEnable.hash);
    } else if (s == show.hash || s == hide.hash) {
        setVisible(s == show.hash);
    } else if (s == parentShow.hash || s == parentHide.hash) {
        setParentVisible(s == parentShow.hash);
    } else if (s == highlight.hash || s == unhighlight.hash) {
        setHighlighted(s == highlight.hash);
    } else if (s == autoHighlight.hash || s == autoUnhighlight.hash) {
        if ((flags & ignoreAutoHighlight) == 0)
            setHighlighted(s == autoHighlight.hash);
    }
    QeUIEventDispatcher* events = dispatcher();
    if (events == nullptr)
        return;
    // After the node's own reaction the signal goes on through its links, commands before events.
    // The `break` means that at most one link per list, the first with this id, is delivered.
    for (QeUILinkList* list : {commandLinks, eventLinks}) {
        if (list == nullptr)
            continue;
        for (QeUILink* link : *list) {
            if (link->id == s) {
                events->deliver(*link, this, this);
                break;
            }
        }
    }
}

void QeUINodeBase::refreshChildren()
{
    for (uint32_t i = 0; i < getChildCount(); ++i)
        (*children)[i]->refreshChildren();
}

void QeUINodeBase::resetChildren()
{
    for (uint32_t i = 0; i < getChildCount(); ++i)
        (*children)[i]->resetChildren();
}

QEerrno QeUINodeBase::attachChild(QeUINodeBase* child)
{
    if (children == nullptr) {
        QeIAllocPool& allocator = owner->getAllocator();
        children = qeNewFromPool<QeArray<QeUINodeBase*>>(&allocator, allocator);
        if (children == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    // The parent pointer is set only once the array has taken the child, so after a failure the
    // child is not tied to this node.
    QEerrno err = children->pushBack(child);
    if (err != QE_OK)
        return qeSetErrno(err);
    child->parent = this;
    return QE_OK;
}

void QeUINodeBase::detachChildren()
{
    if (children == nullptr)
        return;
    QeUIFactoryRegistry* factories = qeUIContext().controlFactories;
    for (QeUINodeBase* child : *children) {
        // Each child returns to the factory found by its own type tag. One without a factory is
        // traced and not destroyed, though the array is dropped all the same. Children are not
        // released here, so release() does that beforehand.
        QeFactory* factory = factories != nullptr ? factories->find(child->typeTag()) : nullptr;
        if (factory != nullptr)
            factory->destroyNode(child);
        else
            qeTraceChannel("UI", "Node %08x of class %s has no factory to return to\n", child->id, child->className());
    }
    qeDeleteFromPoolAndNull(&owner->getAllocator(), children);
}

void QeUINodeBase::release()
{
    QeUIEventDispatcher* events = dispatcher();
    if (boundData != nullptr) {
        // The binding's reference is returned while the ref can still be read; the record goes
        // back to its pool afterwards.
        qeUIBoundDataRegistry().releaseBinding(boundData->binding);
        qeDeleteFromPoolAndNull(qeUIContext().pools.boundDataRefs, boundData);
    }
    if (events != nullptr) {
        events->forgetQueued(this);
        events->releaseLinks(commandLinks);
        events->releaseLinks(eventLinks);
    }
    // The whole subtree gives up its data and links while its nodes still exist; detachChildren
    // then destroys them.
    for (uint32_t i = 0; i < getChildCount(); ++i)
        (*children)[i]->release();
    detachChildren();
    if (elementBinding != nullptr) {
        // The ownership mark is removed while the binding is still held, and only if it names this
        // node, since another node bound to the same element may be the owner.
        if (elementBinding->owner == this)
            elementBinding->owner = nullptr;
        if (events != nullptr)
            events->unbindElement(elementId);
        elementBinding = nullptr;
    }
}

QeUIControl::QeUIControl(QeUIOwner* uiOwner) : QeUINodeBase(uiOwner)
{
    // Adds bits 9 and 10 to what the base constructor set: 0xa93b | 0x600 gives 0xaf3b.
    flags |= kControlDefaults;
}

const QeObjectTypeInfo* QeUIControl::getTypeInfo() const
{
    return &typeInfo;
}

} // namespace qevo
