// Every camera-id argument is checked against the four cameras (and -1 where a command means all
// of them), so a typed id never indexes past the viewports; a bad one is a wrong argument.
#include "gameplay/presentation/DebugCameraSystem.h"

#include "ai/AISystems.h"
#include "architecture/high_level/ui/QeUILightEditor.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QePropertyRegistry.h"
#include "engine/systems/camera/QeCameraLookAt.h"
#include "engine/systems/camera/QeICamera.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "engine/systems/debug/QeDebugOSDText.h"
#include "engine/systems/debug/QePropertiesModule.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "gameplay/GameModule.h"
#include "gameplay/cameras/CameraMaths.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "input/system/QeInputActionIdWrapper.h"
#include "input/system/QeInputSystem.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"
#include "tasks/console/QeDebugConsole.h"

#include <cmath>
#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo DebugCameraSystem::typeInfo("DebugCameraSystem", "DebugCameraSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_debugCameraSystemPools[] = {{"UPDATE", "CAMERA"}};
// The count must match the array above. initialise takes this one pool as taken[0], and the host,
// the pads and the property providers are all allocated from it and given back to it in shutdown.
const GameSubsystemPools DebugCameraSystem::pools = {s_debugCameraSystemPools, 1};

// Both switches are static, so they are shared by every instance and outlive a destroyed system;
// resetSwitches puts them back to off.
bool DebugCameraSystem::debugControls = false;
bool DebugCameraSystem::lightEditorOn = false;

DebugCameraHost::~DebugCameraHost() = default;

namespace {

const char kWrongArguments[] = "Epic Fail: Wrong number of arguments!";
constexpr QEerrno kWrongArgumentsCode = QE_EDOOFUS;
constexpr float kFovRate = 10.0f;      // degrees per second
constexpr float kMinSetFov = 1.0f;     // "dbcamsetfov" takes only values above this
constexpr float kNearClip = 0.2f;
constexpr float kFarClip = 4000.0f;
constexpr float kAspect = 0.5625f;
constexpr float kDegreesToRadians = 0.017453293f;
constexpr float kRespawnLift = 5.0f;
constexpr uint32_t kDumpCharacters = QeUILightEditor::kDumpCharacters;
// Text placement, as fractions of the screen.
constexpr float kTextLeft = 0.04f;
constexpr float kTextTopSplit = 0.85f;
constexpr float kTextTopFull = 0.92f;
constexpr float kTextLineStep = 0.02f;
const char kCameraDrawGroup[] = "cameras";
// Cameras 0 and 1 start with their pads crossed: pad 1 steers camera 0 and pad 0 steers camera 1,
// while cameras 2 and 3 have the pad of their own number.
const uint32_t kStartPads[DebugCameraSystem::kViewports] = {1, 0, 2, 3};

bool validCamera(int32_t id)
{
    return id >= 0 && id < int32_t(DebugCameraSystem::kViewports);
}

// For commands that accept -1 as "all four cameras"; the caller must still test for -1 before
// using the id as an index.
bool validCameraOrAll(int32_t id)
{
    return id == -1 || validCamera(id);
}

// The shared answer of the console handlers to a wrong argument count; the handlers that check a
// camera id use it for an id out of range too. Callers return its result directly, so nothing has
// been changed when it is reported.
QEerrno wrongArguments()
{
    QeDebugConsole::printf("%s", kWrongArguments);
    return kWrongArgumentsCode;
}

// Steps a kart number with wrap-around at both ends. C++'s % keeps the sign of its left side, so n
// is added before the second %: kart 0 with step -1 gives (-1 + n) % n = n - 1, and kart n - 1
// with step 1 gives 0.
uint32_t wrapKart(uint32_t kart, int32_t step)
{
    const int32_t n = int32_t(DebugCameraSystem::kKarts);
    return uint32_t(((int32_t(kart) + step) % n + n) % n);
}

bool sameWord(const char* a, const char* b)
{
    return a != nullptr && qeStringCompareNoCase(a, b) == 0;
}

} // namespace

// The game's side: the viewport manager, the kart module, the AI manager and the camera system.
class DebugCameraSystem::GameHost : public DebugCameraHost {
public:
    // Modules are looked up on every call and not cached, so one that is missing, or appears
    // later, is handled: queries then give 0, null or false, and commands do nothing.
    explicit GameHost(GameModule& game) : game(game) {}
    uint32_t viewportCount() override { return viewports() != nullptr ? viewports()->viewportCount() : 0; }
    QeViewport* viewport(uint32_t index) override { return viewports() != nullptr ? viewports()->viewport(index) : nullptr; }
    void setLayout(uint32_t layout) override
    {
        if (viewports() != nullptr)
            viewports()->setLayout(layout);
    }
    // Leaves `out` unwritten when it returns false; kartPose fills in the identity for callers
    // that need a matrix in any case.
    bool kartTransform(uint32_t kart, QeMatrix4* out) override
    {
        KartModule* karts = kartModule();
        const Kart* k = karts != nullptr ? karts->getKart(kart) : nullptr;
        if (k == nullptr)
            return false;
        k->getVisualTransform(out);
        return true;
    }
    void placeKart(uint32_t kart, const QeMatrix4& transform) override
    {
        if (KartModule* karts = kartModule())
            karts->requestKartPlacement(kart, transform);
    }
    void setAiActive(uint32_t kart, bool on) override
    {
        if (auto* ai = static_cast<AIManagerSystem*>(game.findSystem(&AIManagerSystem::typeInfo)))
            ai->setDriverActive(kart, on);
    }
    uint32_t activeCameraCount() override
    {
        CameraSystemModule* cameras = game.getCameraSystem();
        return cameras != nullptr ? cameras->getActiveCount() : 0;
    }
    const QeCameraView* activeCamera(uint32_t index) override
    {
        CameraSystemModule* cameras = game.getCameraSystem();
        QeICamera* camera = cameras != nullptr ? cameras->getActiveCamera(index) : nullptr;
        return camera != nullptr ? camera->cameraView() : nullptr;
    }

private:
    QeViewportManagerModule* viewports() { return static_cast<QeViewportManagerModule*>(game.getViewportManager()); }
    KartModule* kartModule() { return static_cast<KartModule*>(game.findSystem(&KartModule::typeInfo)); }
    GameModule& game;
};

// The input system's players as pads, the action names interned once.
class DebugCameraSystem::InputSystemPads : public DebugCameraInput {
public:
    // The ids are indexed by DebugCameraAction, so the name table has to stay in the order of the
    // enum; a name out of place would bind a control to the wrong action.
    explicit InputSystemPads(QeInputSystem& system) : system(system)
    {
        for (uint32_t i = 0; i < kDebugActionCount; ++i)
            ids[i] = QeInputActionIdWrapper(kDebugCameraActionNames[i]);
    }
    float value(uint32_t pad, DebugCameraAction a) override { return system.getActionValue(pad, ids[a]); }
    bool isDown(uint32_t pad, DebugCameraAction a) override { return system.isActionDown(pad, ids[a]); }
    bool isPressed(uint32_t pad, DebugCameraAction a) override { return system.isActionPressed(pad, ids[a]); }
    bool isReleased(uint32_t pad, DebugCameraAction a) override { return system.isActionReleased(pad, ids[a]); }

private:
    QeInputSystem& system;
    QeInputActionIdWrapper ids[kDebugActionCount];
};

// A camera's transform as the property "transform" of its group ("debugCamera",
// "debugCamera1" to "debugCamera3"), written on the update thread.
class DebugCameraSystem::TransformProperties : public QePropertyProvider {
public:
    // The group name is built before registerGroup, which is given this object and the name. The
    // longest name, "debugCamera3", needs 13 of the 16 bytes with its terminator.
    TransformProperties(QePropertyRegistry& registry, QeMatrix4& transform, uint32_t index)
        : registry(registry), transform(transform)
    {
        if (index == 0)
            qeStringCopy(group, "debugCamera", sizeof(group));
        else
            qeStringFormat(group, sizeof(group), "debugCamera%u", unsigned(index));
        // Remembered so that the destructor takes the group out only if this object put it in;
        // after a failed registration the name may belong to someone else.
        registered = registry.registerGroup(this, group) == QE_OK;
    }
    ~TransformProperties() override
    {
        if (registered)
            registry.unregisterGroup(group);
    }
    // Answers for one child only: the path hash asked for is compared with that of "transform"
    // under the root, and any other path gives QE_ENOENT. The binding points straight at the
    // camera's matrix, so this provider must be gone before the camera is.
    QEerrno registerProperty(QePropertyRegistry& target, const QePropertyId& root, uint32_t pathHash) override
    {
        QePropertyId child;
        target.makeChildId(&child, root, "transform");
        if (child.pathHash != pathHash)
            return QE_ENOENT;
        return target.bind(root, "transform", &transform, sizeof(QeMatrix4), "update-thread");
    }
    bool isRegistered() const { return registered; }

private:
    QePropertyRegistry& registry;
    QeMatrix4& transform;
    char group[16] = {};
    bool registered = false;
};

DebugCameraSystem::DebugCameraSystem()
{
    for (uint32_t i = 0; i < kViewports; ++i) {
        views[i].pad = int32_t(kStartPads[i]);
        // The three modes keep separate kart numbers, so stepping the kart in one mode does not
        // move the others. All start at the viewport's own index.
        views[i].flyingKart = views[i].orbitKart = views[i].inCarKart = i;
        qeMatrixIdentity(&views[i].respawnPlacement);
    }
}

DebugCameraSystem::~DebugCameraSystem()
{
    shutdown();
}

const QeObjectTypeInfo* DebugCameraSystem::getType() const
{
    return &typeInfo;
}

void DebugCameraSystem::resetSwitches()
{
    debugControls = false;
    lightEditorOn = false;
}

// Fills in only what is still null: a host, input, light editor or property registry set
// beforehand is kept, which lets the system run without a game. Properties and commands come last,
// once the objects their callbacks reach are in place. When it fails for lack of input, the game
// host already made is released by shutdown.
QEerrno DebugCameraSystem::initialise()
{
    const QEerrno err = takePools(pools, taken);
    if (err != QE_OK)
        return err;
    QeIAllocPool* pool = taken[0];
    GameModule* game = owner;
    if (host == nullptr && game != nullptr) {
        gameHost = qeNewFromPool<GameHost>(pool, *game);
        host = gameHost;
    }
    if (input == nullptr && game != nullptr && game->getInputModule() != nullptr) {
        QeInputSystem* system = static_cast<QeInputSystemModule*>(game->getInputModule())->getInputSystem();
        if (system != nullptr) {
            gamePads = qeNewFromPool<InputSystemPads>(pool, *system);
            input = gamePads;
        }
    }
    // A game without an input system has no one to fly the cameras; alone (tests) they stay still.
    if (input == nullptr && game != nullptr)
        return qeSetErrno(QE_EFAULT);
    if (lightEditor == nullptr)
        lightEditor = &QeUILightEditor::instance();
    if (properties == nullptr && game != nullptr && game->getPropertiesModule() != nullptr)
        properties = static_cast<QePropertiesModule*>(game->getPropertiesModule())->getRegistry();
    registerProperties();
    registerCommands();
    active = 1;
    return QE_OK;
}

// Slots already filled are skipped, so a repeated call publishes nothing twice. Each provider
// holds a reference to its camera's matrix, and shutdown deletes them all.
void DebugCameraSystem::registerProperties()
{
    if (properties == nullptr)
        return;
    for (uint32_t i = 0; i < kViewports; ++i)
        if (published[i] == nullptr)
            published[i] = qeNewFromPool<TransformProperties>(taken[0], *properties, cameras[i].transform, i);
}

void DebugCameraSystem::registerCommands()
{
    static const struct {
        const char* name;
        const char* arguments;
        const char* help;
        QeConsoleCommandHandler handler;
    } commands[] = {
        {"dbwf", "", "Enable wireframe rendering mode.", &onWireframe},
        {"nosplit", "", "Disable split screen mode.", &onNoSplit},
        {"split2h", "", "Enable 2-way horizontal split screen mode.", &onSplit2H},
        {"split2v", "", "Enable 2-way vertical split screen mode.", &onSplit2V},
        {"split4", "", "Enable 4-way split screen mode.", &onSplit4},
        {"dbcamtext", "%^s<'on' or 'off'>", "Turn debug camera 'on' and 'off'.", &onText},
        {"dbcamsetpad", "%d<pad id(0 - 3)> %d<camera id(0 - 3)>", "Set which pad controls which camera", &onSetPad},
        {"dbcamunsetpad", "", "Unset pad linking with camera", &onUnsetPad},
        {"dbcamlock", "%d<camera id(0 - 3)>", "Toggle locking of debug camera.", &onLock},
        {"dbcamlocktokart", "%d<camera id(0 - 3)>", "Toggle locking of debug camera to kart.", &onLockToKart},
        {"dbcamreset", "%d<camera id(0 - 3)>", "Reset debug camera.", &onReset},
        {"dbcamsetpos", "%d<camera id(0 - 3)> %f<x> %f<y> %f<z>", "Set debug camera position.", &onSetPosition},
        {"dbcamsetfov", "%d<camera id(0 - 3)> %f<field of view>", "Set debug camera field of view.", &onSetFov},
        {"dbcamsetroll", "%d<camera id(0 - 3)> %f<roll in radians>", "Set the debug camera roll.", &onSetRoll},
        {"dbcamkartdrop", "%d<index>", "Drop the kart at the position of the debug camera.", &onKartDrop},
        {"dbcam", "", "Toggles whether the debug camera controls are enabled.", &onToggleControls},
        {"edituih", "", "UI light editor help, lists all ui light editor commands.", &onLightEditorHelp},
        {"editui", "", "Toggles UI light editor on/off.", &onLightEditor},
        {"edituis", "", "Sync the debug camera to the currently active UI camera.", &onLightEditorSync},
        {"edituid", "", "Dump UI light data as XML.", &onLightEditorDump},
    };
    // Without a console the flag stays false, so a later call can still register the commands.
    if (commandsRegistered || !QeDebugConsole::isInitialised())
        return;
    // `this` is passed as the user data that the static handlers cast back to the system, and it
    // is also the key by which shutdown removes the commands. A command that fails is traced and
    // skipped; the flag is set all the same so that those which did register are removed later.
    for (const auto& c : commands)
        if (QeDebugConsole::registerCommand(c.name, c.help, c.arguments, c.handler, this) != QE_OK)
            qeTrace("DebugCameraSystem: console command %s not registered\n", c.name);
    commandsRegistered = true;
}

// Also run by the destructor, so it may run twice; flags and pointers are cleared on the way.
// Commands go first, so the console can no longer call into a system that is being taken apart,
// then the properties, then the pads and the host.
QEerrno DebugCameraSystem::shutdown()
{
    if (commandsRegistered)
        QeDebugConsole::unregisterCommands(this);
    commandsRegistered = false;
    for (TransformProperties*& p : published)
        qeDeleteFromPoolAndNull(taken[0], p);
    // Only the system's own objects are let go here. An input or host supplied from outside
    // differs from gamePads or gameHost and keeps its place.
    if (input == gamePads)
        input = nullptr;
    if (host == gameHost)
        host = nullptr;
    qeDeleteFromPoolAndNull(taken[0], gamePads);
    qeDeleteFromPoolAndNull(taken[0], gameHost);
    return QE_OK;
}

// Writes a usable matrix in either case: when the kart has no transform the result is the
// identity, so a camera following a missing kart settles around the world origin. The return value
// tells the two cases apart.
bool DebugCameraSystem::kartPose(uint32_t kart, QeMatrix4* out) const
{
    if (host != nullptr && host->kartTransform(kart, out))
        return true;
    qeMatrixIdentity(out);
    return false;
}

void DebugCameraSystem::setAi(uint32_t kart, bool on)
{
    if (host != nullptr)
        host->setAiActive(kart, on);
}

// The kart that the viewport's present mode refers to. The pole modes and the overhead mode share
// orbitKart, which is also the answer for the modes that follow no kart.
uint32_t DebugCameraSystem::getModeKart(uint32_t viewport) const
{
    const ViewState& v = view(viewport);
    switch (v.mode) {
    case kDebugCameraFlying:
        return v.flyingKart;
    case kDebugCameraInCar:
        return v.inCarKart;
    default:
        return v.orbitKart;
    }
}

// Controls are read first, so a mode, kart or field of view changed this frame already shapes the
// view written below. Only the key handling depends on debugControls: a camera whose mode is on is
// moved and written to its viewport even while the switch is off. Text comes after all cameras
// have moved, so it shows this frame's values.
QEerrno DebugCameraSystem::update(float timeStep)
{
    if (debugControls)
        for (uint32_t i = 0; i < kViewports; ++i) {
            // May change the mode, so the test that follows sees the new one: a camera just
            // switched on gets its mode controls in the same frame, and one just switched off gets
            // the placement keys.
            handleSwitch(i, timeStep);
            if (views[i].mode != kDebugCameraOff)
                handleModeControls(i, timeStep);
            else
                handlePlacementKeys(i);
        }
    bool anyOn = false;
    for (uint32_t i = 0; i < kViewports; ++i) {
        if (views[i].mode == kDebugCameraOff)
            continue;
        anyOn = true;
        updateCamera(i, timeStep);
        writeDescription(i);
    }
    if (showText)
        for (uint32_t i = 0; i < kViewports; ++i)
            if (views[i].mode != kDebugCameraOff)
                drawText(i);
    if (anyOn)
        drawActiveCameras();
    return QE_OK;
}

// One key does two jobs. A release before kSwitchHoldReset seconds moves to the next mode; holding
// it that long resets the camera, again on each further frame until release, and the release then
// does not change the mode. A locked camera ignores the key, so it has to be unlocked or reset
// from the console first.
void DebugCameraSystem::handleSwitch(uint32_t i, float dt)
{
    ViewState& v = views[i];
    if (v.locked || v.pad == kNoPad || input == nullptr)
        return;
    const uint32_t pad = uint32_t(v.pad);
    if (input->isPressed(pad, kDebugActionSwitch))
        v.switchHeld = 0.0;
    if (input->isReleased(pad, kDebugActionSwitch)) {
        const uint32_t count = host != nullptr ? host->viewportCount() : 0;
        // Cycling is refused while the light editor is on, since it has its own mode for camera 0,
        // and for a camera without a viewport in the present layout: with two viewports, cameras 2
        // and 3 stay as they are.
        if (v.switchHeld < kSwitchHoldReset && !lightEditorOn && i < count)
            cycleMode(i);
    } else if (input->isDown(pad, kDebugActionSwitch)) {
        v.switchHeld += dt;
        if (v.switchHeld >= kSwitchHoldReset)
            resetCamera(i);
    }
}

// Works on locked cameras too: the lock holds the pose, not the field of view or the choice of
// kart. At 10 degrees per second, holding the increase key for two seconds takes 60 degrees to 80.
void DebugCameraSystem::handleModeControls(uint32_t i, float dt)
{
    ViewState& v = views[i];
    if (v.pad == kNoPad || input == nullptr)
        return;
    const uint32_t pad = uint32_t(v.pad);
    if (v.mode != kDebugCameraLightEditor) {
        if (input->isDown(pad, kDebugActionFovIncrease))
            v.fov += kFovRate * dt;
        if (input->isDown(pad, kDebugActionFovDecrease))
            v.fov -= kFovRate * dt;
    }
    if (v.mode == kDebugCameraLightEditor)
        return;
    if (v.mode == kDebugCameraFlying && input->isPressed(pad, kDebugActionResetKart))
        dropKart(v.flyingKart, i);
    // Pressing both keys in the same frame cancels out to 0 and changes nothing.
    const int32_t step = (input->isPressed(pad, kDebugActionIncreaseKartId) ? 1 : 0) -
                         (input->isPressed(pad, kDebugActionDecreaseKartId) ? 1 : 0);
    if (step != 0)
        stepModeKart(i, step);
}

// Flight has no link to its kart from frame to frame, so the camera is placed afresh by the new
// kart, which also releases any lock. The other modes read the kart's pose every frame, so for
// them a new number is enough and the angles and distance carry over.
void DebugCameraSystem::stepModeKart(uint32_t i, int32_t step)
{
    ViewState& v = views[i];
    switch (v.mode) {
    case kDebugCameraFlying:
        v.flyingKart = wrapKart(v.flyingKart, step);
        resetCamera(i);
        break;
    case kDebugCameraPole:
    case kDebugCameraPoleStatic:
    case kDebugCameraOverhead:
        v.orbitKart = wrapKart(v.orbitKart, step);
        break;
    case kDebugCameraInCar:
        v.inCarKart = wrapKart(v.inCarKart, step);
        break;
    default:
        break;
    }
}

// Active only while the camera is off. Here viewport i stands for kart i, whatever kart numbers
// the camera modes have been stepped to. Storing is skipped when the kart has no pose, and placing
// needs a stored pose.
void DebugCameraSystem::handlePlacementKeys(uint32_t i)
{
    ViewState& v = views[i];
    if (v.pad == kNoPad || input == nullptr)
        return;
    const uint32_t pad = uint32_t(v.pad);
    if (input->isPressed(pad, kDebugActionRespawnStore)) {
        QeMatrix4 kart;
        if (host != nullptr && host->kartTransform(i, &kart)) {
            // The lift goes along the kart's own up, normalised so that it is exactly 5 units even
            // if the row is scaled; on a banked track the kart is raised away from the surface and
            // not sideways into it.
            const QeVector4 up = cameraNormalise(kart.row[1]);
            kart.row[3] = qeVec4AddPoint(kart.row[3], qeVec4Scale(up, kRespawnLift));
            v.respawnPlacement = kart;
            v.respawnStored = true;
        }
    }
    if (input->isPressed(pad, kDebugActionRespawnSet) && v.respawnStored && host != nullptr)
        host->placeKart(i, v.respawnPlacement);
}

// Takes over the pose the viewport is showing, so free flight begins where the previous view was.
// In the kart modes the next updateCamera replaces it. Without a viewport the camera keeps its old
// pose.
void DebugCameraSystem::startModeFromView(uint32_t i)
{
    QeViewport* port = host != nullptr ? host->viewport(i) : nullptr;
    if (port == nullptr)
        return;
    DebugCamera& camera = cameras[i];
    cameraRowsFromQuaternion(port->view.orientation, &camera.transform);
    camera.transform.row[3] = QeVector4{port->view.position.x, port->view.position.y, port->view.position.z, 1.0f};
}

// Steps Off, Flying, Pole, Pole Static, In Car, Overhead and back to Off: from Overhead, 5 + 1 = 6
// is the light editor's mode, which is entered only through toggleLightEditor, so it becomes 0.
// The AI of kart i is switched off at every step, the one back to Off included.
void DebugCameraSystem::cycleMode(uint32_t i)
{
    if (i >= kViewports)
        return;
    ViewState& v = views[i];
    v.mode = v.mode + 1;
    if (v.mode == kDebugCameraLightEditor || v.mode >= kDebugCameraModeCount)
        v.mode = kDebugCameraOff;
    if (v.mode != kDebugCameraOff)
        startModeFromView(i);
    if (v.mode == kDebugCameraInCar)
        cameras[i].reseat();
    setAi(i, false);
}

// Releases both locks first, since a pose held to a kart would overwrite the new one in the next
// update. The orbit modes also return to kart i, while Flying and In Car keep the kart last
// chosen. The field of view is left alone.
void DebugCameraSystem::resetCamera(uint32_t i)
{
    if (i >= kViewports)
        return;
    ViewState& v = views[i];
    DebugCamera& camera = cameras[i];
    v.locked = false;
    v.lockedToKart = false;
    switch (v.mode) {
    case kDebugCameraFlying: {
        QeMatrix4 kart;
        kartPose(v.flyingKart, &kart);
        // The point is 6 units along the kart's +z, its front, so the camera looks back at the
        // kart's face. aimAt also derives the orbit angles from this pose, so a later orbit mode
        // starts from the same side.
        camera.aimAt(kart, qeMatrixTransformPoint(kart, QeVector4{0.0f, 0.0f, DebugCamera::kPoleDistance, 1.0f}));
        break;
    }
    case kDebugCameraPole:
    case kDebugCameraPoleStatic:
        v.orbitKart = i;
        camera.setOrbit(DebugCamera::kPoleArmAngle, 0.0f, DebugCamera::kPoleDistance);
        break;
    case kDebugCameraInCar:
        camera.reseat();
        break;
    case kDebugCameraOverhead:
        v.orbitKart = i;
        camera.setOrbit(DebugCamera::kOverheadArmAngle, 0.0f, DebugCamera::kOverheadDistance);
        break;
    case kDebugCameraLightEditor:
        break;
    default:
        qeMatrixIdentity(&camera.transform);
        break;
    }
}

// Locking stops the pad from steering the pose and turns the AI of kart i off; unlocking turns it
// on. `toKart` matters only in Flying: the orbit and seat modes follow their kart anyway, so there
// it is a plain lock.
void DebugCameraSystem::toggleLock(uint32_t i, bool toKart)
{
    if (i >= kViewports)
        return;
    ViewState& v = views[i];
    v.locked = !v.locked;
    if (v.mode == kDebugCameraFlying && v.locked && toKart) {
        v.lockedToKart = true;
        QeMatrix4 kart, inverse;
        kartPose(v.flyingKart, &kart);
        if (qeMatrixInverse(&inverse, kart))
            qeMatrixMultiply(&cameras[i].lockOffset, cameras[i].transform, inverse);
    }
    if (v.locked) {
        setAi(i, false);
    } else {
        v.lockedToKart = false;
        setAi(i, true);
    }
}

// Gives `pad` to `camera` and finds another pad for whoever held it. From the starting pads {1, 0,
// 2, 3}, pad 2 to camera 0 gives {2, 0, none, 3}: camera 2 would get its own number back, but that
// is the pad being taken. Giving pad 1 to camera 0 afterwards restores camera 2's pad 2 first. Ids
// outside 0 to 3 change nothing.
void DebugCameraSystem::assignPad(int32_t pad, int32_t camera)
{
    if (!validCamera(pad) || !validCamera(camera))
        return;
    // The camera named by c's old pad number gets its own number back when it has none.
    const int32_t old = views[camera].pad;
    if (validCamera(old) && views[old].pad == kNoPad)
        views[old].pad = old;
    for (int32_t j = 0; j < int32_t(kViewports); ++j)
        if (views[j].pad == pad)
            views[j].pad = j == pad ? kNoPad : j;
    views[camera].pad = pad;
    // A kart whose camera has no pad is handed to the AI; the others are taken from it. This runs
    // over all four because the steps above may have changed more than one camera.
    for (uint32_t j = 0; j < kViewports; ++j)
        setAi(j, views[j].pad == kNoPad);
}

// A new layout changes how many viewports there are, so every camera is switched off and has to be
// cycled on again.
void DebugCameraSystem::setSplit(uint32_t layout)
{
    if (host != nullptr)
        host->setLayout(layout);
    for (uint32_t i = 0; i < kViewports; ++i) {
        views[i].mode = kDebugCameraOff;
        setAi(i, false);
    }
}

void DebugCameraSystem::dropKart(uint32_t kart, uint32_t i)
{
    if (host == nullptr || i >= kViewports)
        return;
    QeMatrix4 placement;
    cameras[i].dropPlacement(&placement);
    host->placeKart(kart, placement);
}

// Moves camera 0, the one the light editor uses. When the editor has no view to give, it returns
// false and the camera keeps its pose.
bool DebugCameraSystem::syncToUICamera()
{
    QeVector4 eye, target;
    if (lightEditor == nullptr || !lightEditor->getCameraView(&eye, &target))
        return false;
    cameraLookAtRows(eye, target, 2.0f, &cameras[0].transform);
    return true;
}

void DebugCameraSystem::toggleLightEditor()
{
    lightEditorOn = !lightEditorOn;
    if (lightEditorOn) {
        QeDebugConsole::printf("UI light editor turned ON");
        views[0].mode = kDebugCameraLightEditor;
        // The viewport's view is the fallback: the sync below overwrites it when the UI has a
        // camera, so the two calls must stay in this order.
        startModeFromView(0);
        syncToUICamera();
    } else {
        QeDebugConsole::printf("UI light editor OFF");
        views[0].mode = kDebugCameraOff;
        setAi(0, false);
    }
    if (lightEditor != nullptr)
        lightEditor->setEnabled(lightEditorOn);
}

// A locked camera, or one without a pad, gets zero rates but is still updated: an orbit keeps its
// angles and goes on following its kart, and free flight stands still.
void DebugCameraSystem::updateCamera(uint32_t i, float dt)
{
    ViewState& v = views[i];
    DebugCamera& camera = cameras[i];
    if (v.mode == kDebugCameraLightEditor) {
        updateLightEditorCamera(i, dt);
        return;
    }
    DebugCameraRates rates;
    if (!v.locked && v.pad != kNoPad)
        rates = DebugCamera::readRates(input, uint32_t(v.pad));
    QeMatrix4 kart;
    switch (v.mode) {
    case kDebugCameraFlying:
        if (v.lockedToKart) {
            kartPose(v.flyingKart, &kart);
            camera.follow(camera.lockOffset, kart);
        } else {
            camera.fly(rates, dt);
        }
        break;
    case kDebugCameraPole:
    case kDebugCameraPoleStatic:
    case kDebugCameraOverhead:
        // Steering comes before placing, so the new angles show in this frame. The three orbit
        // modes differ in the start values given by resetCamera and in the axes used: Pole Static
        // takes the world's, so the view does not turn when the kart does.
        camera.steerOrbit(rates, dt);
        kartPose(v.orbitKart, &kart);
        camera.placeOnOrbit(kart, v.mode == kDebugCameraPoleStatic);
        break;
    case kDebugCameraInCar:
        kartPose(v.inCarKart, &kart);
        camera.follow(camera.seat, kart);
        break;
    default:
        break;
    }
}

// The height toggle chooses what the sticks act on: the selected light while it is held, the
// camera otherwise. The speed keys step the edit mode or the light accordingly, which is why
// flight here applies no speed factor.
void DebugCameraSystem::updateLightEditorCamera(uint32_t i, float dt)
{
    ViewState& v = views[i];
    if (v.locked || v.pad == kNoPad || input == nullptr)
        return;
    const uint32_t pad = uint32_t(v.pad);
    auto value = [&](DebugCameraAction a) { return input->value(pad, a); };
    auto pressed = [&](DebugCameraAction a) { return input->isPressed(pad, a); };
    // Collects every reason to return to the UI camera: the reset key, an edit for which the
    // editor asks for it, or a step to another light. It is acted on once at the end, after any
    // flight, so the sync wins over this frame's movement.
    bool sync = pressed(kDebugActionResetKart);
    if (input->isDown(pad, kDebugActionHeightToggle)) {
        const QeVector4 move{(value(kDebugActionMoveRight) - value(kDebugActionMoveLeft)) * dt,
                             (value(kDebugActionRollLeft) - value(kDebugActionRollRight)) * dt,
                             (value(kDebugActionMoveForward) - value(kDebugActionMoveBack)) * dt, 0.0f};
        const QeVector4 turn{(value(kDebugActionLookUp) - value(kDebugActionLookDown)) * dt,
                             (value(kDebugActionLookRight) - value(kDebugActionLookLeft)) * dt, 0.0f, 0.0f};
        const bool first = pressed(kDebugActionMoveLeft);
        const bool second = pressed(kDebugActionMoveRight);
        // The editor is called only when something has changed, so resting sticks do not make it
        // transform the light every frame.
        const bool moved = move.x != 0.0f || move.y != 0.0f || move.z != 0.0f || turn.x != 0.0f || turn.y != 0.0f;
        if ((moved || first || second) && lightEditor != nullptr)
            sync |= lightEditor->transformSelected(move, turn, first, second);
        if (lightEditor != nullptr) {
            if (pressed(kDebugActionSpeedIncrease))
                lightEditor->stepEditMode(1);
            if (pressed(kDebugActionSpeedDecrease))
                lightEditor->stepEditMode(-1);
        }
    } else {
        DebugCameraRates rates;
        rates.sideways = value(kDebugActionMoveRight) - value(kDebugActionMoveLeft);
        rates.vertical = value(kDebugActionRollLeft) - value(kDebugActionRollRight);
        rates.forward = value(kDebugActionMoveForward) - value(kDebugActionMoveBack);
        rates.yaw = value(kDebugActionLookRight) - value(kDebugActionLookLeft);
        rates.pitch = value(kDebugActionLookUp) - value(kDebugActionLookDown);
        cameras[i].fly(rates, dt);
        const int32_t step = (pressed(kDebugActionSpeedIncrease) ? 1 : 0) - (pressed(kDebugActionSpeedDecrease) ? 1 : 0);
        if (step != 0 && lightEditor != nullptr) {
            lightEditor->stepLight(step);
            sync = true;
        }
    }
    if (sync)
        syncToUICamera();
}

// Overwrites the viewport's view with the debug camera's, all fields included, so nothing of the
// game camera's projection is left. It runs every frame for each camera that is on.
void DebugCameraSystem::writeDescription(uint32_t i)
{
    QeViewport* port = host != nullptr ? host->viewport(i) : nullptr;
    if (port == nullptr)
        return;
    const QeMatrix4& t = cameras[i].transform;
    QeCameraView& out = port->view;
    out.position = QeVector4{t.row[3].x, t.row[3].y, t.row[3].z, 0.0f};
    out.orientation = qeQuaternionFromRotationRows(t);
    // The field of view is horizontal: the width is measured at distance 1 and the height follows
    // from the fixed aspect. 90 degrees gives 2 x tan(45) = 2 wide and 2 x 0.5625 = 1.125 high.
    const float width = 2.0f * std::tan(views[i].fov * kDegreesToRadians * 0.5f);
    out.projection0 = 0.0f;
    out.projection1 = 1.0f;
    out.nearClip = kNearClip;
    out.farClip = kFarClip;
    out.width = width;
    out.height = width * kAspect;
    out.projection6 = 0.0f;
    out.projection7 = 0.0f;
    out.distanceA = 1.0f;
    out.projection9 = 0.0f;
    out.projection10 = 0.0f;
    out.distanceB = 0.0f;
}

// Returns the number of lines written, from 4 to 6: four fixed ones, the kart for modes 1 to 5,
// and the lock. kTextLines must cover the largest case, a locked camera in Flying. The first line
// names the light editor on every viewport while that is on.
uint32_t DebugCameraSystem::formatText(uint32_t i, char lines[kTextLines][kTextLength]) const
{
    const ViewState& v = view(i);
    const QeMatrix4& t = cameras[i < kViewports ? i : 0].transform;
    uint32_t n = 0;
    if (lightEditorOn)
        qeStringCopy(lines[n++], "UI Light Editor is ON", kTextLength);
    else
        qeStringFormat(lines[n++], kTextLength, "Debug Camera: %s", debugCameraModeName(v.mode));
    qeStringFormat(lines[n++], kTextLength, "Position: %.5f, %.5f, %5f", double(t.row[3].x), double(t.row[3].y),
                   double(t.row[3].z));
    // The camera looks along its -z, so the view direction is the negated third row.
    qeStringFormat(lines[n++], kTextLength, "Look Dir: %.5f, %.5f, %5f", double(-t.row[2].x), double(-t.row[2].y),
                   double(-t.row[2].z));
    qeStringFormat(lines[n++], kTextLength, "FOV: %.2f", double(v.fov));
    if (v.mode >= kDebugCameraFlying && v.mode <= kDebugCameraOverhead)
        qeStringFormat(lines[n++], kTextLength, "Kart Id: %d", int(getModeKart(i)));
    if (v.locked) {
        if (v.mode == kDebugCameraFlying && v.lockedToKart)
            qeStringFormat(lines[n++], kTextLength, "Locked to Kart: %d", int(v.flyingKart));
        else
            qeStringCopy(lines[n++], "Locked", kTextLength);
    }
    return n;
}

void DebugCameraSystem::drawText(uint32_t i)
{
    QeViewport* port = host != nullptr ? host->viewport(i) : nullptr;
    if (port == nullptr)
        return;
    char lines[kTextLines][kTextLength];
    const uint32_t count = formatText(i, lines);
    const QeViewportRect& r = port->rectangle;
    // The host is known to exist here, since the viewport came from it. In a split layout, a view
    // with y 0.5 and height 0.5 starts its text at 0.5 + 0.15 x 0.5 = 0.575. The line step is a
    // fraction of the whole screen, so the next line is at 0.595 whatever the view's height.
    const bool full = host->viewportCount() <= 1;
    // Screen y grows downwards: the first line sits that fraction of the view up from its bottom.
    float y = r.y + (1.0f - (full ? kTextTopFull : kTextTopSplit)) * r.height;
    for (uint32_t n = 0; n < count; ++n, y += kTextLineStep)
        QeDebugOSDText::instance().printAt(r.x + kTextLeft, y, "%s", lines[n]);
}

// Draws a small film camera at the pose of each active game camera, so they can be seen from the
// debug view. update calls it only while some debug camera is on, and the "cameras" draw group has
// to be enabled too.
void DebugCameraSystem::drawActiveCameras()
{
    QeDebugDraw& draw = QeDebugDraw::instance();
    QeDebugDrawContext* context = draw.getThreadContext();
    if (context == nullptr || host == nullptr || !draw.isGroupEnabled(kCameraDrawGroup))
        return;
    context->pushGroup(QeFixedString32(kCameraDrawGroup));
    for (uint32_t c = 0; c < host->activeCameraCount(); ++c) {
        const QeCameraView* v = host->activeCamera(c);
        if (v == nullptr)
            continue;
        QeMatrix4 pose;
        cameraRowsFromQuaternion(v->orientation, &pose);
        pose.row[3] = QeVector4{v->position.x, v->position.y, v->position.z, 1.0f};
        // A body, two reels and a lens pyramid, in the camera's axes.
        static const struct {
            float scale[3], offset[3];
            int shape; // 0 box, 1 disc, 2 pyramid
        } parts[] = {
            {{0.3f, 0.4f, 0.6f}, {0.0f, 0.0f, 0.0f}, 0},
            {{0.35f, 0.05f, 0.35f}, {0.0f, 0.4f, -0.15f}, 1},
            {{0.35f, 0.05f, 0.35f}, {0.0f, 0.4f, 0.25f}, 1},
            {{0.3f, 0.3f, 0.3f}, {0.0f, 0.0f, -0.45f}, 2},
        };
        for (const auto& part : parts) {
            QeMatrix4 local, world;
            qeMatrixIdentity(&local);
            local.row[0].x = part.scale[0];
            local.row[1].y = part.scale[1];
            local.row[2].z = part.scale[2];
            local.row[3] = QeVector4{part.offset[0], part.offset[1], part.offset[2], 1.0f};
            // Each part is scaled and offset in the camera's own axes, then carried into the world
            // by the pose. The lens offset of -0.45 in z puts it in front, as the camera looks
            // along -z; the reels at y 0.4 sit above the body.
            qeMatrixMultiply(&world, local, pose);
            context->setTransform(world);
            context->setColour(0xFF00FFFFu);
            if (part.shape == 0)
                context->drawBox();
            else if (part.shape == 1)
                context->drawRoundShape(0.0f);
            else
                context->drawPyramid();
        }
    }
    context->popGroup();
}

// ---- Console commands.

QEerrno DebugCameraSystem::onWireframe(const QeConsoleArgList& args, void*)
{
    if (args.count != 0)
        return wrongArguments();
    QeDebugDraw& draw = QeDebugDraw::instance();
    draw.setWireframe(!draw.isWireframe());
    return QE_OK;
}

QEerrno DebugCameraSystem::onNoSplit(const QeConsoleArgList& args, void* self)
{
    if (args.count != 0)
        return wrongArguments();
    static_cast<DebugCameraSystem*>(self)->setSplit(QeViewportManagerModule::kLayoutFullscreen);
    return QE_OK;
}

QEerrno DebugCameraSystem::onSplit2H(const QeConsoleArgList& args, void* self)
{
    if (args.count != 0)
        return wrongArguments();
    static_cast<DebugCameraSystem*>(self)->setSplit(QeViewportManagerModule::kLayoutSplitH);
    return QE_OK;
}

QEerrno DebugCameraSystem::onSplit2V(const QeConsoleArgList& args, void* self)
{
    if (args.count != 0)
        return wrongArguments();
    static_cast<DebugCameraSystem*>(self)->setSplit(QeViewportManagerModule::kLayoutSplitV);
    return QE_OK;
}

QEerrno DebugCameraSystem::onSplit4(const QeConsoleArgList& args, void* self)
{
    if (args.count != 0)
        return wrongArguments();
    static_cast<DebugCameraSystem*>(self)->setSplit(QeViewportManagerModule::kLayoutSplit4);
    return QE_OK;
}

// Case is ignored. Any other word leaves the setting as it is and still counts as success.
QEerrno DebugCameraSystem::onText(const QeConsoleArgList& args, void* self)
{
    if (args.count != 1)
        return wrongArguments();
    auto* system = static_cast<DebugCameraSystem*>(self);
    if (sameWord(args.args[0].text, "on"))
        system->showText = true;
    else if (sameWord(args.args[0].text, "off"))
        system->showText = false;
    return QE_OK;
}

QEerrno DebugCameraSystem::onSetPad(const QeConsoleArgList& args, void* self)
{
    if (args.count != 2)
        return wrongArguments();
    static_cast<DebugCameraSystem*>(self)->assignPad(args.args[0].i, args.args[1].i);
    return QE_OK;
}

// Despite its name this leaves no camera without a pad: each gets the pad of its own number, {0,
// 1, 2, 3}, which is not the starting order {1, 0, 2, 3}.
QEerrno DebugCameraSystem::onUnsetPad(const QeConsoleArgList& args, void* self)
{
    if (args.count != 0)
        return wrongArguments();
    auto* system = static_cast<DebugCameraSystem*>(self);
    for (uint32_t i = 0; i < kViewports; ++i) {
        system->views[i].pad = int32_t(i);
        system->setAi(i, false);
    }
    return QE_OK;
}

QEerrno DebugCameraSystem::onLock(const QeConsoleArgList& args, void* self)
{
    if (args.count != 1 || !validCamera(args.args[0].i))
        return wrongArguments();
    auto* system = static_cast<DebugCameraSystem*>(self);
    const uint32_t camera = uint32_t(args.args[0].i);
    // A camera that is off has no pose to hold, so the command is accepted but does nothing.
    if (system->views[camera].mode != kDebugCameraOff)
        system->toggleLock(camera, false);
    return QE_OK;
}

QEerrno DebugCameraSystem::onLockToKart(const QeConsoleArgList& args, void* self)
{
    if (args.count != 1 || !validCamera(args.args[0].i))
        return wrongArguments();
    auto* system = static_cast<DebugCameraSystem*>(self);
    const uint32_t camera = uint32_t(args.args[0].i);
    if (system->views[camera].mode != kDebugCameraOff)
        system->toggleLock(camera, true);
    return QE_OK;
}

// With -1 all four cameras are reset, each according to its own mode. This is also a way out of a
// lock, since resetCamera releases it.
QEerrno DebugCameraSystem::onReset(const QeConsoleArgList& args, void* self)
{
    if (args.count != 1 || !validCameraOrAll(args.args[0].i))
        return wrongArguments();
    auto* system = static_cast<DebugCameraSystem*>(self);
    const int32_t camera = args.args[0].i;
    for (uint32_t i = 0; i < kViewports; ++i)
        if (camera == -1 || uint32_t(camera) == i)
            system->resetCamera(i);
    return QE_OK;
}

// Taken only in Flying, because the other kart modes compute their position anew each frame. The
// height is not limited here: the next fly call brings it within -1000 to 1000, so a typed y of
// 5000 ends up at 1000.
QEerrno DebugCameraSystem::onSetPosition(const QeConsoleArgList& args, void* self)
{
    if (args.count != 4 || !validCamera(args.args[0].i))
        return wrongArguments();
    auto* system = static_cast<DebugCameraSystem*>(self);
    const uint32_t camera = uint32_t(args.args[0].i);
    const QeVector4 at{args.args[1].f, args.args[2].f, args.args[3].f, 1.0f};
    // "inf" or "nan" typed would poison the view the renderer is given.
    if (system->views[camera].mode == kDebugCameraFlying && std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z))
        system->cameras[camera].transform.row[3] = at;
    return QE_OK;
}

QEerrno DebugCameraSystem::onSetFov(const QeConsoleArgList& args, void* self)
{
    if (args.count != 2 || !validCameraOrAll(args.args[0].i))
        return wrongArguments();
    auto* system = static_cast<DebugCameraSystem*>(self);
    const int32_t camera = args.args[0].i;
    const float fov = args.args[1].f;
    // Written as a negated comparison so that NaN, which compares false with everything, is turned
    // away too; infinity needs the second test. A refused value leaves the field of view unchanged
    // and is not reported as an error.
    if (!(fov > kMinSetFov) || !std::isfinite(fov))
        return QE_OK;
    for (uint32_t i = 0; i < kViewports; ++i)
        if (camera == -1 || uint32_t(camera) == i)
            system->views[i].fov = fov;
    return QE_OK;
}

// In Flying the roll is applied once to the pose, after levelling it, so repeating the command
// does not add up. In the orbit modes it sets the stored angle, which placeOnOrbit applies every
// frame. The seat in a kart has no roll of its own, so there it is ignored.
QEerrno DebugCameraSystem::onSetRoll(const QeConsoleArgList& args, void* self)
{
    if (args.count != 2 || !validCamera(args.args[0].i))
        return wrongArguments();
    auto* system = static_cast<DebugCameraSystem*>(self);
    const uint32_t camera = uint32_t(args.args[0].i);
    const float roll = args.args[1].f;
    if (!std::isfinite(roll))
        return QE_OK;
    switch (system->views[camera].mode) {
    case kDebugCameraFlying:
        system->cameras[camera].levelAndRoll(roll);
        break;
    case kDebugCameraPole:
    case kDebugCameraPoleStatic:
    case kDebugCameraOverhead:
        system->cameras[camera].orbitRoll = roll;
        break;
    default:
        break;
    }
    return QE_OK;
}

QEerrno DebugCameraSystem::onKartDrop(const QeConsoleArgList& args, void* self)
{
    if (args.count != 1)
        return wrongArguments();
    // The kart module ignores an index it has no kart for.
    static_cast<DebugCameraSystem*>(self)->dropKart(uint32_t(args.args[0].i), 0);
    return QE_OK;
}

// Switching on also moves camera 0 one mode further, so from Off it is flying at once without the
// switch key. Switching off turns off camera 0 only; cameras 1 to 3 keep their modes and go on
// being updated.
QEerrno DebugCameraSystem::onToggleControls(const QeConsoleArgList& args, void* self)
{
    if (args.count != 0)
        return wrongArguments();
    auto* system = static_cast<DebugCameraSystem*>(self);
    debugControls = !debugControls;
    if (debugControls) {
        QeDebugConsole::printf("Debug controls turned ON");
        if (!lightEditorOn && system->host != nullptr && system->host->viewportCount() > 0)
            system->cycleMode(0);
    } else {
        QeDebugConsole::printf("Debug controls turned OFF");
        system->views[0].mode = kDebugCameraOff;
        system->setAi(0, false);
    }
    return QE_OK;
}

QEerrno DebugCameraSystem::onLightEditorHelp(const QeConsoleArgList& args, void*)
{
    if (args.count != 0)
        return wrongArguments();
    QeDebugConsole::printf("UI light editor commands...");
    QeDebugConsole::printf("    editui    -   Toggle editor on/off.");
    QeDebugConsole::printf("    edituis    -   Sync view to currently active UI screen camera.");
    QeDebugConsole::printf("    edituih    -   help.");
    return QE_OK;
}

QEerrno DebugCameraSystem::onLightEditor(const QeConsoleArgList& args, void* self)
{
    if (args.count != 0)
        return wrongArguments();
    static_cast<DebugCameraSystem*>(self)->toggleLightEditor();
    return QE_OK;
}

QEerrno DebugCameraSystem::onLightEditorSync(const QeConsoleArgList& args, void* self)
{
    if (args.count != 0)
        return wrongArguments();
    if (!lightEditorOn)
        QeDebugConsole::printf("No can do! You need to turn on the UI light editor.");
    else
        static_cast<DebugCameraSystem*>(self)->syncToUICamera();
    return QE_OK;
}

// Each '\n' ends a print, and a last line without one is printed after the loop: "a\nb" gives two
// prints. A line longer than the buffer loses its tail up to the next '\n'. Text goes through
// "%s", so a percent sign in it is not read as a format.
void DebugCameraSystem::printLines(const char* text)
{
    // Line by line: the console cuts a print at 1024 bytes.
    char line[kDumpCharacters];
    uint32_t length = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\n') {
            line[length] = '\0';
            QeDebugConsole::printf("%s", line);
            length = 0;
        } else if (length + 1 < sizeof(line)) {
            line[length++] = *c;
        }
    }
    if (length > 0) {
        line[length] = '\0';
        QeDebugConsole::printf("%s", line);
    }
}

QEerrno DebugCameraSystem::onLightEditorDump(const QeConsoleArgList& args, void* self)
{
    if (args.count != 0)
        return wrongArguments();
    QeUILightEditor* editor = static_cast<DebugCameraSystem*>(self)->lightEditor;
    if (editor == nullptr)
        return QE_OK;
    // Cleared beforehand so that printLines finds an empty string, and prints nothing, when the
    // editor leaves the buffer untouched.
    char text[kDumpCharacters] = {}; // the editor writes nothing when there is no rig
    editor->dumpText(text, sizeof(text));
    printLines(text);
    return QE_OK;
}

} // namespace game
