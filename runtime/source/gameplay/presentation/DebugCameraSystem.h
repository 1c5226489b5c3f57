// Debug cameras: a developer's camera per split-screen viewport (free flight, orbits around a
// kart, a seat in a kart, a far view from above, the UI light editor's view), an on-screen
// readout, dropping and re-placing karts, and the console commands for cameras and split screen.
// It updates after the camera system, so a viewport whose debug camera is on shows it instead of
// the game camera. Update thread; console commands come from the debug console on that thread.
#pragma once
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/presentation/DebugCamera.h"

namespace qevo {
class QePropertyRegistry;
class QeUILightEditor;
struct QeCameraView;
struct QeConsoleArgList;
struct QeViewport;
} // namespace qevo

namespace game {

// What the debug cameras reach of the game: viewports, karts and their computer drivers, the
// camera system's active cameras. The game module's is made at initialise; tests give their own.
class DebugCameraHost {
public:
    virtual ~DebugCameraHost();
    virtual uint32_t viewportCount() = 0;
    virtual qevo::QeViewport* viewport(uint32_t index) = 0; // null past the count
    virtual void setLayout(uint32_t layout) = 0;
    virtual bool kartTransform(uint32_t kart, qevo::QeMatrix4* out) = 0; // false: no such kart
    virtual void placeKart(uint32_t kart, const qevo::QeMatrix4& transform) = 0;
    virtual void setAiActive(uint32_t kart, bool on) = 0;
    virtual uint32_t activeCameraCount() = 0;
    virtual const qevo::QeCameraView* activeCamera(uint32_t index) = 0;
};

class DebugCameraSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DebugCameraSyst", parent GameSubsystem
    static const GameSubsystemPools pools;        // "CAMERA"
    static constexpr uint32_t kViewports = 4;
    static constexpr uint32_t kKarts = 12;
    static constexpr int32_t kNoPad = -1;
    static constexpr float kStartFov = 45.0f;
    static constexpr double kSwitchHoldReset = 1.0; // s

    DebugCameraSystem();
    ~DebugCameraSystem() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    // The pool (14, recorded, when "CAMERA" is missing), the host and input (14 when none was
    // given and the owning game has no input system), the cameras' transforms as properties, the
    // console commands.
    qevo::QEerrno initialise() override;
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override;

    // Given before initialise they win over the game's (not owned).
    void setHost(DebugCameraHost* newHost) { host = newHost; }
    void setInput(DebugCameraInput* newInput) { input = newInput; }
    void setLightEditor(qevo::QeUILightEditor* editor) { lightEditor = editor; }
    void setPropertyRegistry(qevo::QePropertyRegistry* registry) { properties = registry; }

    // The process-wide switches: pad controls read, UI light editor on.
    static bool areDebugControlsOn() { return debugControls; }
    static void setDebugControls(bool on) { debugControls = on; }
    static bool isLightEditorOn() { return lightEditorOn; }
    static void resetSwitches();
    // Prints `text` on the debug console a line at a time: each line feed ends a line (two in a
    // row print an empty one); what follows the last line feed is printed when not empty.
    static void printLines(const char* text);

    // The cameras' console commands (initialise registers them); once, while the console is up.
    void registerCommands();

    // Off -> Flying -> Pole -> Pole Static -> In Car -> Overhead -> Off; the new mode starts
    // from the viewport's current view.
    void cycleMode(uint32_t viewport);
    void resetCamera(uint32_t viewport);
    void toggleLock(uint32_t viewport, bool toKart);
    // Pad p to camera c (both 0-3, else nothing): other cameras using p move to their own pad.
    void assignPad(int32_t pad, int32_t camera);
    // Viewport layout 0-3; every debug camera off, karts 0-3 to their players.
    void setSplit(uint32_t layout);
    void setShowText(bool on) { showText = on; }
    // "editui": on puts viewport 0 in the light editor's mode; off returns it to the game.
    void toggleLightEditor();
    // Debug camera 0 looks from the active UI scene camera's eye at its target; false without one.
    bool syncToUICamera();
    // The kart drops 10 units in front of the viewport's debug camera, facing it.
    void dropKart(uint32_t kart, uint32_t viewport);

    // The on-screen lines of a viewport's camera (up to kTextLines), each kTextLength long.
    static constexpr uint32_t kTextLines = 6;
    static constexpr uint32_t kTextLength = 96;
    uint32_t formatText(uint32_t viewport, char lines[kTextLines][kTextLength]) const;

    uint32_t getMode(uint32_t viewport) const { return view(viewport).mode; }
    bool isLocked(uint32_t viewport) const { return view(viewport).locked; }
    bool isLockedToKart(uint32_t viewport) const { return view(viewport).lockedToKart; }
    int32_t getPad(uint32_t viewport) const { return view(viewport).pad; }
    float getFov(uint32_t viewport) const { return view(viewport).fov; }
    uint32_t getModeKart(uint32_t viewport) const; // the kart of the viewport's mode
    bool isTextShown() const { return showText; }
    DebugCamera& getCamera(uint32_t viewport) { return cameras[viewport < kViewports ? viewport : 0]; }

private:
    struct ViewState {
        uint32_t mode = kDebugCameraOff;
        bool locked = false;
        bool lockedToKart = false;
        int32_t pad = 0;
        uint32_t flyingKart = 0, orbitKart = 0, inCarKart = 0;
        float fov = kStartFov;
        double switchHeld = 0.0;
        bool respawnStored = false;
        qevo::QeMatrix4 respawnPlacement;
    };
    class GameHost;
    class InputSystemPads;
    class TransformProperties;

    const ViewState& view(uint32_t viewport) const { return views[viewport < kViewports ? viewport : 0]; }
    bool kartPose(uint32_t kart, qevo::QeMatrix4* out) const; // identity when there is none
    void setAi(uint32_t kart, bool on);
    void handleSwitch(uint32_t viewport, float dt);
    void handleModeControls(uint32_t viewport, float dt);
    void handlePlacementKeys(uint32_t viewport);
    void updateCamera(uint32_t viewport, float dt);
    void updateLightEditorCamera(uint32_t viewport, float dt);
    void stepModeKart(uint32_t viewport, int32_t step);
    void startModeFromView(uint32_t viewport);
    void writeDescription(uint32_t viewport);
    void drawText(uint32_t viewport);
    void drawActiveCameras();
    void registerProperties();

    static qevo::QEerrno onWireframe(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onNoSplit(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onSplit2H(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onSplit2V(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onSplit4(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onText(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onSetPad(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onUnsetPad(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onLock(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onLockToKart(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onReset(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onSetPosition(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onSetFov(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onSetRoll(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onKartDrop(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onToggleControls(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onLightEditorHelp(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onLightEditor(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onLightEditorSync(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onLightEditorDump(const qevo::QeConsoleArgList& args, void* self);

    static bool debugControls;
    static bool lightEditorOn;

    qevo::QeIAllocPool* taken[1] = {};
    DebugCameraHost* host = nullptr;
    DebugCameraInput* input = nullptr;
    qevo::QeUILightEditor* lightEditor = nullptr;
    qevo::QePropertyRegistry* properties = nullptr;
    GameHost* gameHost = nullptr;        // owned, from the pool, when the game's is used
    InputSystemPads* gamePads = nullptr; // owned, from the pool
    TransformProperties* published[kViewports] = {}; // owned, from the pool
    DebugCamera cameras[kViewports];
    ViewState views[kViewports];
    bool showText = true;
    bool commandsRegistered = false;
};

} // namespace game
