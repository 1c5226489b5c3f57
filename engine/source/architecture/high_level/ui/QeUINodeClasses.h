// The engine's node classes with their factory tags, and the table the UI system makes their
// factories from. A class answers the node base's behaviour with what is declared here (layout
// codes, focusability, the entry's trigger name).
#pragma once
#include "architecture/high_level/ui/QeUICameraDirector.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/player_input/QeUIInput.h"
#include "base/core/values/QeValueType.h"

namespace qevo {

class QeFactory;
typedef QeUINodeBase* (*QeUINodeConstructor)(void* place, QeUIOwner* owner);

class QeUIScene;
class QeUIElementBase;
struct QeUINodeHandle;

// A named node tree that is active while it is open in a scene. With hideOnClose a "close" keeps
// it in its scene, without input, for delayForClose seconds before it hides and leaves.
class QeUIScreen : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UIScreen"
    static constexpr uint32_t kTag = qeFourCC("UISC");
    static constexpr uint32_t kMaxName = 31;
    static constexpr uint32_t kDefaultPriority = 10;
    static constexpr float kDefaultDelayForClose = 1.0f;
    explicit QeUIScreen(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    uint32_t getLayoutCode() const override { return 2; }
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    void update(float frameTime) override;
    bool handleInput(const QeUIInputFrame& input) override;
    void onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal) override;

    const char* getName() const { return name; }
    uint32_t getPriority() const { return priority; }
    bool isClosing() const { return closeTimer > 0.0f; }
    bool isClosed() const { return closed != 0; }
    void setPackage(uint32_t number) { package = number; }
    // What the scene does when it takes a finished screen out of its list.
    void resetAfterClose()
    {
        closed = 0;
        resetChildren();
    }

private:
    QeUIScene* findScene() const;

    char name[kMaxName + 1] = {};
    char sceneName[16] = {};
    float closeTimer = 0.0f;
    float delayForClose = kDefaultDelayForClose;
    uint32_t package = 0;
    uint32_t priority = kDefaultPriority;
    uint8_t hideOnClose = 1;
    uint8_t closed = 0;
};

// Fires "pressed" and "released" (with the players mask as the links' "data") when the menu's
// select action acts on it while focused, or on a "press" link event.
class QeUIButton : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIButton"
    static constexpr uint32_t kTag = qeFourCC("UIBT");
    explicit QeUIButton(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    uint32_t getLayoutCode() const override { return 1; }
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    void update(float frameTime) override;
    bool handleInput(const QeUIInputFrame& input) override;
    void onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal) override;
    // Game buttons act on the press; both answer true.
    virtual bool press(uint32_t playersMask);
    virtual bool release(uint32_t playersMask);
    bool isPressed() const { return pressed; }
    bool usesStartButton() const { return useStartButton; }
    void setUseStartButton(bool on) { useStartButton = on; }

private:
    void fireWithData(uint32_t signal, uint32_t playersMask);
    bool pressed = false;
    bool useStartButton = true; // "Menu Select" presses it, else "Menu Select Not Start"
};

// Shows the text its bound data's marshal gives, read every frame while shown; a marshal with no
// value this frame leaves the last text.
class QeUIDynamicLabel : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIDynamicLabel"
    static constexpr uint32_t kTag = qeFourCC("UIDL");
    explicit QeUIDynamicLabel(QeUIOwner* owner);
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isFocusable() const override { return false; }
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    void update(float frameTime) override;
    // With localiseString the text is a key: its localised text, else the key in angle brackets.
    bool getDisplayText(QeUIString& out) const override;
    void refreshChildren() override;
    void resetChildren() override;
    void release() override;
    const QeUIString& getText() const { return text; }

protected:
    QeUIString text;
    uint8_t localiseString = 0;
};

// A dynamic label whose text element scrolls while the control is enabled.
class QeUIScrollingDynamicLabel : public QeUIDynamicLabel {
public:
    static const QeObjectTypeInfo typeInfo; // "QeUIScrollingDynamicLabel"
    static constexpr uint32_t kTag = qeFourCC("USDL");
    explicit QeUIScrollingDynamicLabel(QeUIOwner* owner) : QeUIDynamicLabel(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal) override;
    float getScrollSpeed() const { return scrollSpeed; }

private:
    float scrollSpeed = 0.0f;
};

// Names an override by its marshal's text: the bound object is the text's djb2 hash.
class QeUIDynamicOverride : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "QeUIDynamicOverride"
    static constexpr uint32_t kTag = qeFourCC("UIDO");
    explicit QeUIDynamicOverride(QeUIOwner* owner);
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isFocusable() const override { return false; }
    void update(float frameTime) override;
    bool getBoundObject(uint32_t* out) const override;
    void refreshChildren() override;
    void release() override;

private:
    QeUIString text;
};

// A named slot on a stage: its own input and the screens open in it, in ascending priority (equal
// priorities in opening order). Only scenes with open screens are updated.
class QeUIScene : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UIScene"
    static constexpr uint32_t kTag = qeFourCC("UISE");
    static constexpr uint32_t kMaxName = 31;
    static constexpr uint32_t kMaxOpenScreens = 32;
    explicit QeUIScene(QeUIOwner* owner);
    ~QeUIScene() override; // leaves the screen registry's callbacks; the open list empties
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    uint32_t getLayoutCode() const override { return 2; }
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;

    // 0 also when the screen is open here already; 12 when the list is full.
    QEerrno openScreen(QeUIScreen* screen);
    QEerrno closeScreen(QeUIScreen* screen); // 2 when it is not open here
    // The scene step: input, open screens' updates, finished screens out, input to the screens.
    void updateScene(float timeStep, uint32_t inputBlock);
    bool hasOpenScreens() const { return openCount != 0; }
    uint32_t getOpenCount() const { return openCount; }
    QeUIScreen* getOpenScreen(uint32_t index) const { return index < openCount ? openScreens[index] : nullptr; }
    QeUIInput& getInput() { return input; }
    const char* getName() const { return name; }
    void setName(const char* text); // cut to kMaxName characters; for graphs built in code
    float getPositionX() const { return positionX; }
    float getPositionY() const { return positionY; }

private:
    static void onScreenRemoved(void* scene, QeUINodeBase* node);
    void removeAt(uint32_t index);
    void offerInput(bool pointerChanged);
    // Activates the focusable node under the pointer in the screen's element tree.
    void pickUnderPointer(QeUIScreen& screen);
    QeUICameraDirector* cameraDirector() const;
    // Above this state of the camera director the scene takes no input.
    static constexpr uint32_t kCameraInputState = 2;

    char name[kMaxName + 1] = {};
    QeUIInput input;
    QeUIScreen* openScreens[kMaxOpenScreens] = {};
    uint32_t openCount = 0;
    float positionX = 0.0f;
    float positionY = 0.0f;
    bool pointerHeld = false;
    bool overlayShown = false; // the overlay was up last frame
    bool watchingRegistry = false;
};

// A named root of scenes: its update steps every scene that has open screens.
class QeUIStage : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UIStage"
    static constexpr uint32_t kTag = qeFourCC("UIST");
    static constexpr uint32_t kMaxName = 31;
    explicit QeUIStage(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    uint32_t getLayoutCode() const override { return 2; }
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    // The stage update: every scene with open screens, in child order.
    void update(float frameTime) override;
    QeUIScene* findChildByName(const char* sceneName) const;
    const char* getName() const { return name; }
    void setName(const char* text); // cut to kMaxName characters; for graphs built in code
    void setPackage(uint32_t number) { package = number; }

private:
    char name[kMaxName + 1] = {};
    uint32_t package = 0;
};

// Fires on one input action of the scene regardless of focus: the first of its enabled checks
// (press, hold, release, repeat, double click) that the action's state matches.
class QeUIKeyListener : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIKeyListener"
    static constexpr uint32_t kTag = qeFourCC("UIKL");
    enum Check : uint8_t { onPress = 1, onHold = 2, onRelease = 4, onRepeat = 8, onDoubleClick = 16 };
    explicit QeUIKeyListener(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isFocusable() const override { return false; }
    // 87 without an "action_name".
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    bool handleInput(const QeUIInputFrame& input) override;
    // An empty name is refused with 87.
    QEerrno setAction(const char* actionName, uint8_t checks);

private:
    uint32_t actionId = 0;
    uint8_t checks = onPress;
};

// Shows a string id's localised text ("<id>" when the table has no such id), or the id itself
// when it is not to be localised; bound data may expand tags of the text.
class QeUILabel : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UILabel"
    static constexpr uint32_t kTag = qeFourCC("UILB");
    static constexpr uint32_t kMaxStringId = 63;
    explicit QeUILabel(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isFocusable() const override { return false; }
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    void update(float frameTime) override;
    bool getDisplayText(QeUIString& out) const override;
    void resetChildren() override;
    void release() override;
    void setStringId(const char* id, bool localised); // cut to 63 characters; refreshes
    void refresh();

private:
    char stringId[kMaxStringId + 1] = {};
    bool localise = true;
    QeUIString display;
    QeUIString lastLocalised;
};

class QeUIEntry : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIEntry"
    static constexpr uint32_t kTag = qeFourCC("UIEN");
    explicit QeUIEntry(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isFocusable() const override { return false; }
    static constexpr uint32_t kMaxTriggerName = 31;
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    // "TriggerName": the entry point that fires this entry (cut to 31 characters).
    void setTriggerName(const char* name);
    const char* getTriggerName() const { return triggerName; }

private:
    char triggerName[kMaxTriggerName + 1] = {};
};

// Calls the game flow: a "notify" link event runs the UI system's flow callbacks named
// "NotifyName" with the payload's "data" (0 without one).
class QeUINotification : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UINotification"
    static constexpr uint32_t kTag = qeFourCC("UINT");
    static constexpr uint32_t kMaxNotifyName = 31;
    explicit QeUINotification(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isFocusable() const override { return false; }
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal) override;
    const char* getNotifyName() const { return notifyName; }
    void setNotifyName(const char* name); // cut to 31 characters

private:
    char notifyName[kMaxNotifyName + 1] = {};
};

// Steps its bound data up or down: type 0 on "Menu Right"/"Menu Left" while focused, type 1 on
// the page actions without focus, type 2 up on "Menu Select" while focused. A step the marshal
// refuses answers "no_change".
class QeUIToggle : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIToggle"
    static constexpr uint32_t kTag = qeFourCC("UITG");
    enum Type : int32_t { sideways = 0, paged = 1, selectCycles = 2 };
    explicit QeUIToggle(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    uint32_t getLayoutCode() const override { return 1; }
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    bool handleInput(const QeUIInputFrame& input) override;
    // Called after every successful step; games hook it.
    virtual void onStepped(QeUIDataBinding&) {}
    void setToggleType(int32_t type) { toggleType = type; }

private:
    bool step(QeUIDataBinding& binding, bool upwards);
    int32_t toggleType = sideways;
};

class QeUIGroup : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIListGroup"
    static constexpr uint32_t kTag = qeFourCC("UIGP");
    explicit QeUIGroup(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

// A list of rows over a marshal that keeps a selection and a scroll offset: the list moves the
// marshal's cursor and highlights the row at it; a scroller element among its element's
// children slides the rows by one before the marshal pages.
class QeUIList : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIList"
    static constexpr uint32_t kTag = qeFourCC("UILT");
    static constexpr uint32_t kMaxRows = 32;
    explicit QeUIList(QeUIOwner* owner);
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    uint32_t getLayoutCode() const override { return 2; }
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    void initialise() override;
    void update(float frameTime) override;
    bool handleInput(const QeUIInputFrame& input) override;
    void setActive(bool on) override;
    void onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal) override;
    void enter();
    void leave();
    void scroll(bool up, bool notify);
    bool isEntered() const { return entered != 0; }
    uint32_t getCursor() const { return cursor; }
    uint32_t getRowCount() const { return rowCount; }
    // The row node `index` (below getRowCount), for games that signal their rows; null past them.
    QeUINodeBase* getRowNode(uint32_t index) const { return index < rowCount ? rows[index] : nullptr; }
    // The highlight moves to the marshal's selection, for games that move the selection themselves.
    void followSelection() { updateHighlight(true); }
    // The marshal's item at `row` made the one its readers see; false when the row has none.
    bool selectRowItem(uint32_t row);
    // The marshal's first item shown and count for the list's rows; zeros without a binding.
    void getRange(uint32_t* first, uint32_t* count) const;
    // Whether the list takes the focus by itself on this kind of input: "funcAutoFocus" for
    // navigation input, "autoFocus" for the rest.
    bool autoFocusesOn(const QeUIInputFrame& frame) const { return (frame.navigation ? funcAutoFocus : autoFocus) != 0; }

private:
    bool updateHighlight(bool notify);
    QeUIDataBinding* binding() const;

    QeUINodeBase* rows[kMaxRows] = {};
    uint32_t rowCount = 0;
    uint32_t cursor = 0;
    uint32_t rangeFirst = 0xFFFFFFFFu, rangeCount = 0xFFFFFFFFu;
    uint32_t rowType = qeFourCC("UILR");
    uint8_t entered = 0;
    uint8_t autoFocus = 1, funcAutoFocus = 0, scrollOnly = 0;
};

class QeUIListRow : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIListRow"
    static constexpr uint32_t kTag = qeFourCC("UILR");
    explicit QeUIListRow(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    uint32_t getLayoutCode() const override { return 1; }
    // Its item is made current just before its children read the shared binding.
    void update(float frameTime) override;
    int32_t rowIndex = -1;
    bool hasItem = false;
    QeUIList* list = nullptr; // set by the list that counts it as a row
};

// Cells in rows of numColumns over a marshal's selection; a grid of 0 columns acts as one column.
class QeUIGrid : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIGrid"
    static constexpr uint32_t kTag = qeFourCC("UIGD");
    static constexpr uint32_t kMaxCells = 64;
    explicit QeUIGrid(QeUIOwner* owner);
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    uint32_t getLayoutCode() const override { return 2; }
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    void initialise() override;
    bool handleInput(const QeUIInputFrame& input) override;
    void setActive(bool on) override;
    void onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal) override;
    void enter();
    void leave();
    int32_t getCursor() const { return cursor; }
    uint32_t getColumns() const { return numColumns == 0 ? 1u : numColumns; }
    void setColumns(uint32_t columns) { numColumns = columns; }
    // Select on the enabled cell at the cursor: "pressed", and true as the input is taken. Games
    // hook it; false lets the input go on.
    virtual bool onItemPressed();

private:
    bool navigate(const QeUIInput& input);
    void updateFocus();
    void unfocusCell(QeUINodeBase* cell);
    QeUIDataBinding* binding() const;

    QeUINodeBase* cells[kMaxCells] = {};
    uint32_t nodeCount = 0;
    int32_t cursor = -1;
    uint32_t numColumns = 0;
    uint8_t entered = 0;
    uint8_t autoFocus = 1, funcAutoFocus = 0, swapAxes = 0;
};

class QeUIGridNode : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIGridNode"
    static constexpr uint32_t kTag = qeFourCC("UIGN");
    explicit QeUIGridNode(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    uint32_t getLayoutCode() const override { return 1; }
    int32_t cellIndex = -1;
};

// Steps through its children as positions of a "MarshalSlider" record {index, count}; shows the
// node of the position, or with cumulative every node up to it.
class QeUISlider : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UISlider"
    static constexpr uint32_t kTag = qeFourCC("UISL");
    explicit QeUISlider(QeUIOwner* owner);
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    uint32_t getLayoutCode() const override { return hOrientation != 0 ? 1u : 2u; }
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    void initialise() override;
    void update(float frameTime) override;
    bool handleInput(const QeUIInputFrame& input) override;
    uint32_t getPosition() const { return position; }
    void setMode(bool cumulativeOn, bool zeroNodeOn)
    {
        cumulative = cumulativeOn ? 1 : 0;
        zeroNode = zeroNodeOn ? 1 : 0;
    }
    void refresh();

private:
    uint32_t lastPosition() const { return zeroNode != 0 ? getChildCount() : (getChildCount() == 0 ? 0 : getChildCount() - 1); }
    uint32_t position = 0;
    uint8_t hOrientation = 1, cumulative = 0, zeroNode = 0;
};

class QeUICameraNode : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UICameraNode"
    static constexpr uint32_t kTag = qeFourCC("UICM");
    explicit QeUICameraNode(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isFocusable() const override { return false; }
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate" fires "activated" and asks the director for the bound camera; "complete" is
    // passed on. Nothing else reaches the node.
    void onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal) override;
    // "next" one update after "activate".
    void update(float frameTime) override;
    const QeUICameraBlend& getBlend() const { return blend; }

private:
    QeUICameraBlend blend;
    bool justActivated = false;
};

class QeUICameraTargetNode : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UICameraTargetNode"
    static constexpr uint32_t kTag = qeFourCC("UICT");
    explicit QeUICameraTargetNode(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isFocusable() const override { return false; }
    // "activate" aims the director at the bound element and fires "next".
    void onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal) override;
};

class QeUICameraControlNode : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UICameraControlNode"
    static constexpr uint32_t kTag = qeFourCC("UICC");
    explicit QeUICameraControlNode(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isFocusable() const override { return false; }
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activateCamera" and "activateTarget" for the element named by the pin's "elementId"
    // (nothing, and the lookup's error, without it); "complete" is passed on.
    void onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal) override;

private:
    QeUICameraBlend blend;
};

class QeUISoundNode : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UISoundNode"
    static constexpr uint32_t kTag = qeFourCC("UISN");
    explicit QeUISoundNode(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

// The scroll bar's layout for a list's range: its bar size and scale and move times. Equal
// minimum and maximum sizes keep the bar at its minimum; a zero move range keeps it at 0.
struct QeUIScrollBarLayout {
    float barSize;
    float barScale; // 0..1 of the bar's scale animations
    float bgScale;  // 0..1 of the background's scale animations
    float step;     // bar travel per scroll position
    float barMove;  // 0..1 of the bar's move animation
};
QeUIScrollBarLayout qeUIScrollBarLayout(float bgSizeMin, float bgSizeMax, float bgSize, float sbSizeMin,
                                        float sbSizeMax, float sbTransMax, uint32_t first, int32_t count);

// A pointer-driven scroll bar over the list its first link reaches: each update lays its bar and
// background out for the list's range through its children's animations ("bar_move",
// "bar_scale1", "bar_scale2", "bg_scale1", "bg_scale2"), and a bar dragged with the left cursor
// button scrolls the list a row for every unit the pointer is away from the bar, as seen through
// the UI's pointer camera.
class QeUIXScrollBarNode : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UIXScrollBarNode"
    static constexpr uint32_t kTag = qeFourCC("UISB");
    static constexpr float kUnlaidStep = 1000.0f; // the bar's travel per position until laid out
    static constexpr float kDragUnit = 0.006f;    // of the projected travel of one position
    explicit QeUIXScrollBarNode(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // The six sizes; the background size is kept between its minimum and maximum.
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    void update(float frameTime) override;
    bool handleInput(const QeUIInputFrame& input) override;
    // Notes whether the activated element lies inside the bar, which a drag starts from.
    void activateFrom(void* element) override;

    QeUIList* getTarget() const; // null until found, and once it is gone
    float getStep() const { return step; }
    bool isDragging() const { return dragging != 0; }
    float getBackgroundSize() const { return bgSize; }

private:
    enum Part : uint32_t { barMove, barScale1, barScale2, bgScale1, bgScale2, partCount };
    void findTarget();
    void findParts();
    QeUIElementBase* partElement(Part part) const;
    void layOut(QeUIList& list);
    void dragTarget(QeUIList& list);
    // The bar's world position projected through the pointer camera; false without the camera or a bar.
    bool projectBar(float rise, QeVector4* out) const;

    float bgSizeMin = 0.0f, bgSizeMax = 0.0f, bgSize = 0.0f;
    float sbSizeMin = 0.0f, sbSizeMax = 0.0f, sbTransMax = 0.0f;
    float step = kUnlaidStep;
    float grabX = 0.0f, grabY = 0.0f; // the pointer's offset from the bar when the drag began
    QeVector4 pointer{0, 0, 0, 0};    // where the pointer was last seen while dragging
    uint32_t positions = 0;           // the list's scroll positions at the last layout
    QeUINodeHandle* targetHandle = nullptr; // held by the node's own pin, so it outlives the list
    QeUINodeBase* parts[partCount] = {};    // children, which live as long as the node
    const void* activatedBar = nullptr;     // the bar element, while the activation came from inside it
    bool partsFound = false;
    uint8_t dragging = 0;
};

// Shows the children whose name id is the current switch value and hides the others.
class QeUISwitch : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UISwitch"
    static constexpr uint32_t kTag = qeFourCC("UISW");
    explicit QeUISwitch(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    void initialise() override;
    void onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal) override;
    int32_t getCurrent() const { return current; }

private:
    void sendTo(uint32_t nameKey, uint32_t signal, uint32_t source);
    int32_t current = 0;
};

class QeUICentre : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UICentre"
    static constexpr uint32_t kTag = qeFourCC("UICN");
    explicit QeUICentre(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
};

// Fades an override and its element up or down over "fadeTime" seconds on "fadeUp" and
// "fadeDown"; a reversed fade continues from the mirrored point.
class QeUIFade : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo; // "UIFade"
    static constexpr uint32_t kTag = qeFourCC("UIFD");
    explicit QeUIFade(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isFocusable() const override { return false; }
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    void update(float frameTime) override;
    void onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal) override;
    // 0 (faded down) to 1 (faded up).
    float getLevel() const;
    bool isFadingUp() const { return up; }
    float getElapsed() const { return elapsed; }
    void setFadeTime(float seconds) { fadeTime = elapsed = seconds; }

private:
    void apply();
    uint32_t overrideHash = 0;
    float elapsed = 0.0f;
    float fadeTime = 0.0f;
    bool up = true;
};

// The factories of the engine's node classes, in the order the UI system creates them; a
// capacity of kListed makes a factory without pool that keeps its live nodes in a list.
struct QeUINodeClass {
    static constexpr uint32_t kListed = 0xFFFFFFFFu;
    uint32_t tag;
    uint32_t capacity;
    uint32_t size;
    QeUINodeConstructor construct;
};
extern const QeUINodeClass qeUINodeClasses[];
extern const uint32_t qeUINodeClassCount;
// Makes one factory (from the owner's allocator); null when it cannot be had.
QeFactory* qeUICreateNodeFactory(QeUIOwner* owner, const QeUINodeClass& nodeClass);

} // namespace qevo
