// Stages, scenes and screens: which screens are open where, their updates, closing with a delay,
// and the order in which the open screens get the scene's input.
#include "architecture/high_level/ui/QeUINodeClasses.h"

#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUILightEditor.h"
#include "architecture/high_level/ui/QeUINodeRegistry.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "architecture/high_level/ui/player_input/QeUIInputContext.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeString.h"

#include <cstring>

namespace qevo {

// Cuts the name to capacity - 1 bytes and ends it with a zero: with a buffer of 32, a name of 40
// bytes keeps its first 31. The capacity must be at least 1, since capacity - 1 would wrap round
// on 0.
static void copyName(const QeUIPropertyReader& reader, char* out, uint32_t capacity)
{
    const char* text = nullptr;
    uint32_t length = 0;
    reader.getTextView("name", &text, &length);
    const uint32_t kept = length < capacity - 1 ? length : capacity - 1;
    memcpy(out, text, kept);
    out[kept] = '\0';
}

// Owner and system may both be missing, so callers need to test only the returned registry for
// null.
static QeUINodeRegistry* screenRegistry(QeUIOwner* owner)
{
    QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    return system != nullptr ? system->getScreens() : nullptr;
}

// Screens.

QEerrno QeUIScreen::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUINodeBase::readProperties(reader, recordType);
    // A failure in the node base ends the read before any of the screen's own fields change.
    if (err != QE_OK)
        return err;
    copyName(reader, name, sizeof(name));
    const char* text = nullptr;
    uint32_t length = 0;
    if (qeUIDictGetText(reader.getDict(), "scenename", &text, &length) == QE_OK)
        memcpy(sceneName, text, length < sizeof(sceneName) ? length : sizeof(sceneName));
    reader.getUInt("priority", &priority);
    // The flag is stored as a number but read as a bool, so it goes through a local and is written
    // back only when the key was read.
    bool hide = hideOnClose != 0;
    if (reader.getBool("hideOnClose", &hide) == QE_OK)
        hideOnClose = hide ? 1 : 0;
    reader.getFloat("delayForClose", &delayForClose);
    return QE_OK;
}

// Walks up from the parent and returns the nearest scene, or null for a screen that is under none.
// The tag comparison is what makes the static_cast valid.
QeUIScene* QeUIScreen::findScene() const
{
    for (QeUINodeBase* at = getParent(); at != nullptr; at = at->getParent()) {
        if (at->typeTag() == QeUIScene::kTag)
            return static_cast<QeUIScene*>(at);
    }
    return nullptr;
}

// Opening takes the scene from the sender, because the screen gets its parent only from
// openScreen; closing finds the scene through the screen's own parents. The node base gets the
// signal last, whatever it was.
void QeUIScreen::onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal)
{
    if (signal.toPin == qeUISignal::open.hash) {
        QeUINodeBase* at = sender;
        // The search starts at the sender itself, so a scene can send the signal directly. A
        // sender outside any scene opens nothing.
        while (at != nullptr && at->typeTag() != QeUIScene::kTag)
            at = at->getParent();
        if (at != nullptr) {
            // Such a screen was hidden by update when its last close ran out, so it has to be
            // shown again.
            if (hideOnClose != 0)
                setVisible(true);
            // Cancels a delayed close that is still running. Otherwise update would hide the
            // reopened screen, and a closed flag left set would make updateScene drop it from the
            // list.
            closeTimer = 0.0f;
            closed = 0;
            static_cast<QeUIScene*>(at)->openScreen(this);
            setActive(true);
            emitSignal(qeUISignal::opened.hash);
        }
    } else if (signal.toPin == qeUISignal::close.hash) {
        if (QeUIScene* scene = findScene()) {
            if (hideOnClose != 0) {
                // The screen stays in the scene's open list and keeps updating while the delay
                // runs; update finishes the close.
                closeTimer = delayForClose;
            } else {
                // Fired while the screen is still in the scene's list and its children are not yet
                // reset.
                emitSignal(qeUISignal::deactivated.hash);
                scene->closeScreen(this);
                resetChildren();
            }
            setActive(false);
            // Fired at once in both cases. With a delay, deactivated therefore comes after closed;
            // without one it comes before.
            emitSignal(qeUISignal::closed.hash);
        }
    }
    QeUINodeBase::onLinkEvent(signal, sender, node, sourceSignal);
}

// Counts down a delayed close. A delay of 0.5 with frames of 0.2 leaves 0.3, then 0.1, then falls
// below zero, so the screen is hidden on the third update.
void QeUIScreen::update(float frameTime)
{
    if (closeTimer > 0.0f) {
        closeTimer -= frameTime;
        if (closeTimer <= 0.0f) {
            // Back to exactly zero, so the block above runs once for each close and handleInput no
            // longer sees a close under way.
            closeTimer = 0.0f;
            setVisible(false);
            // The screen does not leave the list by itself here, because updateScene is walking
            // it; that loop reads this flag right after the update and removes the screen.
            closed = 1;
            emitSignal(qeUISignal::deactivated.hash);
        }
    }
    QeUINodeBase::update(frameTime);
}

// A screen waiting to close refuses the input, and false lets offerInput go on to the next screen.
bool QeUIScreen::handleInput(const QeUIInputFrame& frame)
{
    return closeTimer > 0.0f ? false : QeUINodeBase::handleInput(frame);
}

// Scenes.

QeUIScene::QeUIScene(QeUIOwner* owner) : QeUINodeBase(owner), input(owner->getAllocator(), owner->getInputContext())
{
    // The scene holds plain pointers to its screens, so it must hear when one leaves the registry.
    // The flag records whether the callback was really added, and the destructor relies on it.
    if (QeUINodeRegistry* screens = screenRegistry(owner))
        watchingRegistry = screens->addRemovalCallback(&onScreenRemoved, this) == QE_OK;
}

// The callback carries this scene as its context, so it has to go before the scene does. The
// screens are not deleted here; they only lose the parent pointer that would otherwise dangle.
QeUIScene::~QeUIScene()
{
    if (watchingRegistry) {
        if (QeUINodeRegistry* screens = screenRegistry(owner))
            screens->removeRemovalCallback(&onScreenRemoved, this);
    }
    for (uint32_t i = 0; i < openCount; ++i)
        openScreens[i]->setParent(nullptr);
    openCount = 0;
}

// Drops a screen that leaves the registry from the open list; nodes that are not open here are
// ignored. One match is enough, since openScreen never lists a screen twice.
void QeUIScene::onScreenRemoved(void* context, QeUINodeBase* node)
{
    QeUIScene* scene = static_cast<QeUIScene*>(context);
    for (uint32_t i = 0; i < scene->openCount; ++i) {
        if (scene->openScreens[i] == node) {
            scene->removeAt(i);
            node->setParent(nullptr);
            return;
        }
    }
}

QEerrno QeUIScene::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUINodeBase::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    copyName(reader, name, sizeof(name));
    // The results are not checked: a scene without a position still loads.
    reader.getFloat("positionX", &positionX);
    reader.getFloat("positionY", &positionY);
    return QE_OK;
}

void QeUIScene::setName(const char* text)
{
    qeFixedStringCopy(name, sizeof(name), text != nullptr ? text : "");
}

// Keeps the list sorted by rising priority, and offerInput walks it from the front, so the lowest
// number gets the input first. A screen that is already open keeps its place and counts as
// success.
QEerrno QeUIScene::openScreen(QeUIScreen* screen)
{
    for (uint32_t i = 0; i < openCount; ++i) {
        if (openScreens[i] == screen)
            return QE_OK;
    }
    // Has to come before the memmove, which writes one slot past the current count.
    if (openCount == kMaxOpenScreens)
        return qeSetErrno(QE_ENOMEM);
    uint32_t at = 0;
    // Equal priorities are passed over, so a new screen goes behind its equals: opening a 3 into
    // 1, 3, 5 puts it at index 2 and moves the 5 to index 3.
    while (at < openCount && openScreens[at]->getPriority() <= screen->getPriority())
        ++at;
    memmove(openScreens + at + 1, openScreens + at, (openCount - at) * sizeof(QeUIScreen*));
    openScreens[at] = screen;
    ++openCount;
    // This parent link is what lets findScene succeed when the screen is told to close.
    screen->setParent(this);
    return QE_OK;
}

// The index must be below openCount. Removing the last entry moves nothing. The screen's parent
// pointer is left alone; onScreenRemoved clears it itself.
void QeUIScene::removeAt(uint32_t index)
{
    memmove(openScreens + index, openScreens + index + 1, (openCount - index - 1) * sizeof(QeUIScreen*));
    --openCount;
}

// Only takes the screen out of the list; signals and the reset of its children belong to the
// caller. A screen that is not open gives QE_ENOENT.
QEerrno QeUIScene::closeScreen(QeUIScreen* screen)
{
    for (uint32_t i = 0; i < openCount; ++i) {
        if (openScreens[i] == screen) {
            removeAt(i);
            return QE_OK;
        }
    }
    return qeSetErrno(QE_ENOENT);
}

// Translates the two action flags that navigation uses into the frame's own bits; the other flags
// of the action are dropped.
static uint8_t navigationBits(const QeUIActionState& state)
{
    return uint8_t(((state.flags & QeUIActionState::pressed) != 0 ? QeUIInputFrame::pressed : 0) |
                   ((state.flags & QeUIActionState::repeated) != 0 ? QeUIInputFrame::repeating : 0));
}

// Tests the pointer against the screen's element tree, then climbs from the element hit to the
// nearest one driven by a focusable node. Without a camera, a dispatcher or a root element it does
// nothing.
void QeUIScene::pickUnderPointer(QeUIScreen& screen)
{
    QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    const QeUICamera* camera = system != nullptr ? system->getPointerCamera() : nullptr;
    const QeUIEventDispatcher* bindings = system != nullptr ? system->getDispatcher() : nullptr;
    const QeUIElementBinding* screenBinding = screen.getElementBinding();
    const QeUIElementBase* root =
        screenBinding != nullptr ? static_cast<const QeUIElementBase*>(screenBinding->element) : nullptr;
    if (camera == nullptr || bindings == nullptr || root == nullptr)
        return;
    const QeUIPointerRecord& pointer = input.pointer(0);
    QeUIElementBase* hit = nullptr;
    if (!root->pickAt(pointer.x, pointer.y, *camera, &hit))
        return;
    // The element hit may belong to no node (a text, a frame): its nearest element that a
    // focusable node drives takes the activation.
    for (const QeUIElementBase* at = hit; at != nullptr; at = at->getParent()) {
        // An id of 0 is never looked up; the climb just goes on to the parent.
        const uint32_t id = at->getElementId();
        const QeUIElementBinding* bound = id != 0 ? bindings->findBinding(id) : nullptr;
        // The lookup is by id alone, so the binding counts only if it points at this very element.
        QeUINodeBase* node = bound != nullptr && bound->element == at ? bound->owner : nullptr;
        if (node != nullptr && node->isFocusable()) {
            // The node is given the element actually hit, not the ancestor through which it was
            // found.
            node->activateFrom(hit);
            return;
        }
    }
}

// Builds one input frame and offers it to the open screens in list order until one takes it.
void QeUIScene::offerInput(bool pointerChanged)
{
    const QeUIInputFrame frame{true, navigationBits(input.getActionState(QeUIMenuAction::up)),
                               navigationBits(input.getActionState(QeUIMenuAction::down)), &input};
    // A screen may close itself while it takes the input: walk a copy of the list.
    QeUIScreen* screens[kMaxOpenScreens];
    const uint32_t count = openCount;
    memcpy(screens, openScreens, count * sizeof(QeUIScreen*));
    QeUICameraDirector* cameras = cameraDirector();
    // A pointer moved with the button up picks (the focus follows it); a press or a release
    // picks wherever it is, so a drag keeps the control it began on.
    const bool pick = input.hasPointer() && ((input.pointer(0).activeThisFrame != 0 && !pointerHeld) || pointerChanged);
    for (uint32_t i = 0; i < count; ++i) {
        if (cameras != nullptr)
            cameras->setInput(input.getTweakX(), input.getTweakY(), input.getZoom());
        // Picking comes first, so a node activated by this pointer event is already in place when
        // the same frame's press reaches handleInput.
        if (pick)
            pickUnderPointer(*screens[i]);
        if (screens[i]->handleInput(frame))
            return;
    }
}

QeUICameraDirector* QeUIScene::cameraDirector() const
{
    QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    return system != nullptr ? system->getCameraDirector() : nullptr;
}

// Input is read first, then every open screen updates, and only then is input offered. The early
// returns below stop the input alone; the screens have been updated by then.
void QeUIScene::updateScene(float timeStep, uint32_t inputBlock)
{
    // While the scene camera's controller holds the director above state 2, the scene reads none.
    const QeUICameraDirector* cameras = cameraDirector();
    const bool cameraHolds = cameras != nullptr && cameras->getState() > kCameraInputState;
    if (!cameraHolds)
        input.update(timeStep);
    // The index moves on only when the screen stays, because a removal slides the next screen into
    // the same slot.
    for (uint32_t i = 0; i < openCount;) {
        QeUIScreen* screen = openScreens[i];
        screen->update(timeStep);
        // The update may have changed the list through its signals, so the slot is checked again
        // before anything is removed from it.
        if (i < openCount && openScreens[i] == screen && screen->isClosed()) {
            screen->resetAfterClose();
            removeAt(i);
            continue;
        }
        ++i;
    }
    // Returns before the cursor button is looked at, so pointerHeld keeps its last value.
    if ((owner != nullptr && owner->isDebugConsoleOpen()) || QeUILightEditor::instance().isEnabled())
        return;
    QeUIInputContext* context = input.getContext();
    const bool overlay = context != nullptr && context->isOverlayActive();
    if (overlay) {
        // Only the first frame of the overlay resets the keyboard; overlayShown remembers that
        // until the overlay is gone.
        if (!overlayShown)
            context->resetKeyboard();
        overlayShown = true;
        return;
    }
    overlayShown = false;
    if (inputBlock > 0 || cameraHolds)
        return;
    const QeUIActionState& cursor = input.getActionState(QeUIMenuAction::leftCursorButton);
    const bool wasHeld = pointerHeld;
    if ((cursor.flags & QeUIActionState::pressed) != 0)
        pointerHeld = true;
    else if ((cursor.flags & QeUIActionState::released) != 0)
        pointerHeld = false;
    // The comparison is true only on the frame where the held state flips. A press without
    // movement therefore still picks, while later frames of the same hold do not.
    offerInput(pointerHeld != wasHeld);
}

// Stages.

QEerrno QeUIStage::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUINodeBase::readProperties(reader, recordType);
    if (err == QE_OK)
        copyName(reader, name, sizeof(name));
    return err;
}

// Only child scenes with an open screen are updated; children of other types are skipped. The
// input block is read once, so all scenes of this pass get the same value.
void QeUIStage::update(float frameTime)
{
    QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    const uint32_t inputBlock = system != nullptr ? system->getInputBlock() : 0;
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        QeUINodeBase* child = getChild(i);
        if (child->typeTag() != QeUIScene::kTag)
            continue;
        QeUIScene* scene = static_cast<QeUIScene*>(child);
        if (scene->hasOpenScreens())
            scene->updateScene(frameTime, inputBlock);
    }
}

void QeUIStage::setName(const char* text)
{
    qeFixedStringCopy(name, sizeof(name), text != nullptr ? text : "");
}

// Looks at direct children only and returns the first scene whose name matches exactly, case
// included. The name must not be null.
QeUIScene* QeUIStage::findChildByName(const char* sceneName) const
{
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        QeUINodeBase* child = getChild(i);
        if (child->typeTag() == QeUIScene::kTag && strcmp(static_cast<QeUIScene*>(child)->getName(), sceneName) == 0)
            return static_cast<QeUIScene*>(child);
    }
    return nullptr;
}

// The entry node's trigger name.
QEerrno QeUIEntry::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUINodeBase::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    char trigger[kMaxTriggerName + 1];
    // Without a readable trigger name the entry keeps the one it has, and loading still succeeds.
    if (reader.readText("TriggerName", trigger, sizeof(trigger)) == QE_OK)
        setTriggerName(trigger);
    return QE_OK;
}

} // namespace qevo
