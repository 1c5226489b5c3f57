// The logic node of the UI: a parent, children, a flag word, signal links, an optional bound-data
// ref and an optional binding to a visual element. Nodes never call each other: they fire
// signals (QeUIEventDispatcher) and react in onLinkEvent. Enable and visibility are two-level (a
// node's own bit and the bit its parent last told it); focus is a path from the root, at most
// one focused child per node. A node owns its children, which go back to their factories with it.
// Update thread only.
#pragma once
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

template <class T>
class QeArray;
class QeObjectTypeInfo;
class QeUIEventDispatcher;
class QeUIOwner;
class QeUIPropertyReader;
class QeUIString;
struct QeUIElementBinding;
struct QeUIPin;
class QeUILink;
typedef QeArray<QeUILink*> QeUILinkList;

// A node's bound data: its binding (one reference held), the node's context and the object the
// marshal delivered this frame. Records come from the bound-data pool (QeUIContext). The update
// reads the binding's block and marshal from the copy kept here, taken again whenever a binding
// changed anywhere (qeUIBindingGeneration), so a frame's pass touches the ref and the value only.
struct QeUIBoundDataRef {
    QeUIDataBinding* binding;
    uint32_t context;
    uint32_t object;
    uint32_t generation = 0; // of the copy below; 0: not taken yet
    uint32_t size = 0;
    void* data = nullptr; // the block's value while resolved
    QeUIDataSource* marshal = nullptr;
};

// What a node's handleInput reads of the frame: the stage's navigation flag and the two menu
// actions' states.
class QeUIInput;
struct QeUIInputFrame {
    enum ActionBits : uint8_t { pressed = 1, repeating = 2 };
    bool navigation;
    uint8_t menuUp;
    uint8_t menuDown;
    const QeUIInput* input = nullptr; // the scene's, for controls that read other actions
};

class QeUINodeBase {
public:
    enum Flag : uint32_t {
        enabled = 1u << 0,
        parentEnabled = 1u << 1,
        focused = 1u << 2,
        visible = 1u << 3,
        parentVisible = 1u << 4,
        focusable = 1u << 5,
        consumeInput = 1u << 6,       // handleInput's answer when nothing inside took the input
        highlighted = 1u << 7,
        highlightable = 1u << 8,
        highlightOnFocus = 1u << 9,
        highlightChildren = 1u << 10,
        ignoreAutoHighlight = 1u << 11, // "allowAutoHL": "autoHighlight" and "autoUnhighlight" ignored
        inputOnFocusedParent = 1u << 12,
        debugRender = 1u << 13,
        keepElementVisibility = 1u << 14,
        autoNavigation = 1u << 15,
        forceUpdate = 1u << 16,       // update and take input even while not shown
    };
    static constexpr uint32_t kInstanceShift = 17;
    static constexpr uint32_t kInstanceMask = 0xFFu << kInstanceShift;
    static constexpr uint32_t kNodeDefaults = 0xa93b;
    static constexpr uint32_t kControlDefaults = highlightOnFocus | highlightChildren;

    static const QeObjectTypeInfo typeInfo; // "UIBase"
    // Stores the owner in the process-wide owner pointer.
    explicit QeUINodeBase(QeUIOwner* owner);
    virtual ~QeUINodeBase(); // lets go of the node's handle
    QeUINodeBase(const QeUINodeBase&) = delete;
    QeUINodeBase& operator=(const QeUINodeBase&) = delete;

    virtual const QeObjectTypeInfo* getTypeInfo() const;
    virtual void onCreated() {}
    // The layout record's properties (each only when present and of its type), the links read
    // apart by the record reader. 5 when the record's type is not this node's tag.
    virtual QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType);
    // Drops the bound data, the links and every child (back to their factories), and the element.
    virtual void release();
    virtual void initialise();
    virtual void update(float frameTime);
    virtual bool handleInput(const QeUIInputFrame& input); // true: the input was taken
    virtual bool handleCommand(uint32_t) { return false; }
    virtual uint32_t getLayoutCode() const { return 0; }
    virtual const char* className() const = 0;
    virtual uint32_t typeTag() const = 0; // the factory's four-character tag
    virtual void onSignal(uint32_t signal);
    virtual void activateFrom(void* element);
    virtual void setActive(bool on);
    virtual void onActivated();
    virtual void setEnabled(bool on);
    virtual void setParentEnabled(bool on);
    virtual void setVisible(bool on);
    virtual void setParentVisible(bool on);
    virtual void setHighlighted(bool on);
    virtual bool isFocusable() const;
    virtual bool isShown() const { return (flags & (visible | parentVisible)) == (visible | parentVisible); }
    virtual void onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal);
    virtual bool getDisplayText(QeUIString&) const { return false; }
    virtual bool getBoundObject(uint32_t* out) const;
    // The draw override the node puts on its element this frame; 0 for none.
    virtual uint32_t getOverrideKey() const { return 0; }
    virtual void refreshChildren();
    virtual void resetChildren();
    virtual QEerrno attachChild(QeUINodeBase* child); // 12 when the children array cannot grow
    virtual void detachChildren();

    // The turn of focus itself, without setActive's checks (lists and grids call it).
    void setFocused(bool on);
    void emitSignal(uint32_t signal);
    void emitActivated();
    // Every child gets onLinkEvent({signal, child id}, this, this, sourceSignal).
    void passToChildren(uint32_t signal, uint32_t sourceSignal);

    // Joins the dispatcher: the handle of the node's id takes the node (12 when it cannot).
    QEerrno setId(uint32_t nodeId);
    uint32_t getId() const { return id; }
    // The key a switch shows the node by.
    uint32_t getNameId() const { return nameId; }
    void setNameId(uint32_t value) { nameId = value; }
    uint32_t getFlags() const { return flags; }
    void setFlag(uint32_t bits, bool on) { flags = on ? (flags | bits) : (flags & ~bits); }
    bool isEffectivelyEnabled() const { return (flags & (enabled | parentEnabled)) == (enabled | parentEnabled); }
    bool isFocused() const { return (flags & focused) != 0; }
    // Binds the node to an element id (the first bound node without keepElementVisibility owns
    // it); 12 when the binding cannot be had.
    QEerrno bindElementId(uint32_t elementIdentifier);
    uint32_t getElementId() const { return elementId; }
    QeUIElementBinding* getElementBinding() const { return elementBinding; }
    void* getOwningElement() const;
    // Takes a bound-data ref for `binding` (which already holds the node's reference) from the
    // bound-data pool; 12 when the pool and its parent give none.
    QEerrno setBoundData(QeUIDataBinding* binding, uint32_t context);
    bool isBound() const;
    QeUIBoundDataRef* getBoundData() const { return boundData; }
    // The bound block's value when the binding is resolved and the block is at least `bytes`
    // long (QeUIDataBinding::value); null otherwise or without bound data. Controls ask it
    // several times a frame: a current copy answers without the binding.
    void* getBoundValue(uint32_t bytes) const
    {
        const QeUIBoundDataRef* ref = boundData;
        if (ref == nullptr || ref->generation != qeUIBindingGeneration())
            return takeBoundValue(bytes);
        return ref->data != nullptr && ref->size >= bytes ? ref->data : nullptr;
    }

    // True when the base update of this frame would leave the node as it is: hidden, no forced
    // update, and bound data (if any) with nothing to ask.
    bool restsHidden() const
    {
        if ((flags & (visible | forceUpdate)) != 0)
            return false;
        const QeUIBoundDataRef* ref = boundData;
        if (ref == nullptr)
            return true;
        const bool nothingToAsk =
            ref->binding == nullptr || (ref->generation == qeUIBindingGeneration() && ref->marshal == nullptr);
        return ref->object == 0 && nothingToAsk;
    }

    QeUINodeBase* getParent() const { return parent; }
    QeUINodeBase* getChild(uint32_t index) const;
    uint32_t getChildCount() const;
    QeUILinkList*& getEventLinks() { return eventLinks; }
    QeUILinkList*& getCommandLinks() { return commandLinks; }
    void setParent(QeUINodeBase* node) { parent = node; }

protected:
    static QeUIEventDispatcher* dispatcher();
    QeUINodeBase* focusedChild() const;
    void linkAutoNavigation();
    void updateElementVisibility();
    void readBoundState();
    [[gnu::noinline]] void askBoundState(); // the copy taken again, then the marshal asked
    // A group control whose record tells which of its children stay hidden this frame may pass
    // those over.
    virtual void updateChildren(float frameTime);
    void* takeBoundValue(uint32_t bytes) const; // getBoundValue, the copy taken first
    void askMarshal(QeUIDataSource& marshal, QeUIDataBinding& binding);

    // What the update pass reads of every node it passes shares the line of the object's start.
    uint32_t flags;
    uint32_t id = 0;
    QeArray<QeUINodeBase*>* children = nullptr;
    QeUIBoundDataRef* boundData = nullptr;
    QeUIElementBinding* elementBinding = nullptr;
    QeUINodeBase* parent = nullptr;
    uint32_t nameId = 0;
    uint32_t elementId = 0;
    QeUILinkList* commandLinks = nullptr;
    QeUILinkList* eventLinks = nullptr;
    QeUIOwner* owner;
    bool registered = false;
};

// The base of every interactive control, engine and game alike: highlight follows focus and
// passes to the children.
class QeUIControl : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UIControl"
    explicit QeUIControl(QeUIOwner* owner);
    const QeObjectTypeInfo* getTypeInfo() const override;
};

} // namespace qevo
