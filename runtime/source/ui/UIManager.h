// The front end's manager: its type record, the pools it takes in initialise (14, recorded,
// when one is missing) and the flags the game module relies on; what more it does is said
// at its calls.
#pragma once
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/cameras/UISceneCamera.h"
#include "ui/FlowActions.h"
#include "ui/ManagerData.h"
#include "ui/controls/ControlTable.h"
#include "ui/controls/InputMenuDevices.h"
#include "ui/controls/ScreenMarshals.h"

namespace qevo {
class QeIAllocPool;
class QeMessage;
class QeUIMarshalFactory;
class QeUIModule;
struct QeConsoleArgList;
} // namespace qevo
namespace game {
class Player;
}

namespace ui {

class MenuDevices;
using game::GameSubsystem;
using game::GameSubsystemPools;

class Manager : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "Manager", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    Manager(); // runs while paused
    const qevo::QeObjectTypeInfo* getType() const override;

    // The menus' scene camera joins the camera system (updated every frame, viewport 0's camera)
    // and the UI system's camera director as soon as both are up; shutdown takes it out of both.
    qevo::QEerrno initialise() override;
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override;
    // The race set-up's lists are built again from the tuning, for the lead player's unlocks.
    void onGameValuesChanged() override;
    // Viewport 0 shows the menus' scene camera again (the flow is back in the menus).
    void useSceneCamera();
    game::UISceneCamera& getSceneCamera() { return sceneCamera; }
    bool isSceneCameraAttached() const { return cameraAttached; }

    // The UI flow's "LoadingMusicStart" and "LoadingMusicStop": the HUD audio system's
    // loading-music timer on and off (nothing without its music state).
    static constexpr const char* kLoadingMusicStart = "LoadingMusicStart";
    static constexpr const char* kLoadingMusicStop = "LoadingMusicStop";
    void onLoadingMusicStart();
    void onLoadingMusicStop();
    bool areFlowSignalsAttached() const { return flowSignalsAttached; }

    // The UI flow's "SetExclusiveInputIndex" (the flow call's data a mask of input devices): the
    // exclusive device becomes the lowest set bit's number; an empty mask changes nothing.
    static constexpr const char* kSetExclusiveInputIndex = "SetExclusiveInputIndex";
    void setExclusiveInputIndex(uint32_t deviceMask);
    int32_t getExclusiveDevice() const { return exclusiveDevice; } // -1: none
    // The player who has the exclusive input; null for none. Not owned. A remote player is
    // refused and null changes nothing (resetInputMode ends it); a player with an input device
    // makes that device's index the exclusive device.
    void setExclusivePlayer(game::Player* player);
    game::Player* getExclusivePlayer() const { return exclusivePlayer; }
    // No exclusive player, and the exclusive device -1: every device drives the menus again.
    void resetInputMode();
    // The first local player whose device index is the mask's lowest set bit (-1 for an empty
    // mask) becomes exclusive; when none is, the local player on the exclusive device. An empty
    // mask without an exclusive device changes nothing.
    void setExclusiveInputMode(uint32_t deviceMask);
    // The player system's lead player becomes the exclusive player.
    void setLeadInputMode();
    // The UI slots of the input modes and the pads' vibration ("StopVibrations" does nothing:
    // the stand-in pads do not vibrate).
    static constexpr const char* kResetInputModeSlot = "ResetInputModeSlot";
    static constexpr const char* kSetExclusiveInputModeSlot = "SetExclusiveInputModeSlot";
    static constexpr const char* kSetLeadInputModeSlot = "SetLeadInputModeSlot";
    static constexpr const char* kStopVibrations = "StopVibrations";

    // The UI-flow action at `index` (FlowActionIndex); null past the last, before the UI system is
    // up, or for an action that could not be made.
    UIFlowAction* getFlowAction(uint32_t index) const { return flowActions.get(index); }

    // The popup queue, made from the UI module's pool once the module is up (null before); its
    // "interrupt_handler" queue starts at the first update, and each update handles the messages
    // posted to it.
    PopupManager* getPopups() const { return popups; }
    static constexpr const char* kPopupTableName = "popup_data";
    // A controller went ("ctrllerdisc" on "update_task"): when a local player holds the pad slot,
    // one more interruption, the player's number (local index + 1) the popup's text,
    // "controller_disconnected" and RACE_FORCE_PAUSE; CONTROLLERDISCONNECTED in every case.
    void onControllerDisconnected(int32_t padSlot);
    // It came back ("ctrllerconn"): when a local player holds the slot, the first open
    // "controller_disconnected" is flagged closed and the interruption ends.
    void onControllerConnected(int32_t padSlot);
    bool areControllerHandlersRegistered() const { return controllerHandlers; }
    // The devices the sign-in controls watch; null for none. Not owned. Until one is set, the
    // input module's player slots, read at every update.
    void setMenuDevices(const MenuDevices* devices) { menuDevices = devices; }
    const MenuDevices* getMenuDevices() const { return menuDevices; }

    // The UI flow's "QuitGame": a race that is set up is ended (RACE_FLOW_UNINITIALISE), then the
    // application is asked to exit ("exitNow" to "application_object").
    static constexpr const char* kQuitGame = "QuitGame";
    void quitGame();

    // The options screens' values and display modes. The modes are read from the renderer's
    // device at initialise, or at the first update that finds the device.
    ManagerData& getData() { return data; }
    const ManagerData& getData() const { return data; }
    void fillResolutions(const qevo::QeGfxDX11* device);
    // The options' values are published for layouts once the UI's bound data is up (the first
    // update that finds it); shutdown withdraws them.
    bool areValuesBound() const { return valuesBound; }

    // "hpdebug" toggles the holding pen's debug flag and prints "Holding Pen Debug: ON" or "OFF".
    static constexpr const char* kHoldingPenDebugCommand = "hpdebug";
    void toggleHoldingPenDebug();

    // The front end's control classes, registered with the UI system the first frame it is up
    // (again after it was made anew); "fe_registry" lists them and the refused layout nodes.
    static constexpr const char* kRegistryCommand = "fe_registry";
    const ControlTable& getControlTable() const { return controls; }
    void describeControls(ControlTableLine line, void* context) const;

    // Re-evaluates the current screen's data; counted until the screens land.
    void refresh() { ++refreshCount; }
    // Room for the longest ticker the news system builds: 16 items of a 127-character header
    // and a 511-character body, each with its " : " and two spaces.
    static constexpr uint32_t kNewsTickerBytes = 16 * (127 + 3 + 511 + 2) + 1;
    void setNewsTicker(const char* text); // copied, cut to fit
    const char* getNewsTicker() const { return newsTicker; }

    // The data block the event structures read and write.
    int32_t championshipKind = 0; // free play: 0 single race, 1 championship
    int32_t raceMode = 0;         // the race mode chosen for a dev_single race
    bool quitRequested = false;
    bool raceFinished = false;  // "RaceFinished" came before the race state ran
    bool savesFinished = false; // the race's end-of-race saves are done
    bool ghostLoading = false;  // a time-trial ghost is being loaded for the front end
    uint32_t refreshCount = 0;

private:
    void attachSceneCamera();
    void attachFlowSignals();
    void registerControls();
    void bindValues();
    void unbindValues();
    void detachFlowSignals();
    void setLoadingMusic(bool active);
    static void onLoadingMusicStartSignal(void* self);
    static void onLoadingMusicStopSignal(void* self);
    static qevo::QEerrno onRegistryCommand(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onHoldingPenDebugCommand(const qevo::QeConsoleArgList& args, void* self);
    static void onSetExclusiveInputIndexSignal(void* self);
    static void onQuitGameSignal(void* self);
    static void onResetInputModeSignal(void* self);
    static void onSetExclusiveInputModeSignal(void* self);
    static void onSetLeadInputModeSignal(void* self);
    static void onStopVibrationsSignal(void* self);
    struct FlowSlot {
        const char* name;
        void (*function)(void* self);
    };
    static const FlowSlot* flowSlots(uint32_t* count); // the UI-flow callbacks the manager serves
    const qevo::QeGfxDX11* findDevice() const;

    char newsTicker[kNewsTickerBytes] = {};
    game::UISceneCamera sceneCamera;
    bool cameraAttached = false;
    bool flowSignalsAttached = false;
    ControlTable controls;
    const void* controlsSystem = nullptr; // the UI system the table was registered with
    ManagerData data;
    bool resolutionsFilled = false;
    bool valuesBound = false;
    const void* valuesSystem = nullptr; // the UI system the values were bound with
    int32_t exclusiveDevice = -1;
    game::Player* exclusivePlayer = nullptr;
    const MenuDevices* menuDevices = nullptr;
    InputMenuDevices inputDevices;
    void readInputDevices();
    PopupManager* popups = nullptr; // owned, from popupPool
    qevo::QeIAllocPool* popupPool = nullptr;
    void makePopups();
    void makePopupTable();
    void startInterrupts();
    bool interruptsTried = false;
    void registerControllerHandlers();
    void unregisterControllerHandlers();
    static uint32_t onControllerDisconnectedMessage(void* self, qevo::QeMessage* message);
    static uint32_t onControllerConnectedMessage(void* self, qevo::QeMessage* message);
    bool controllerHandlers = false;
    void makeFlowActions();
    FlowActions flowActions;
    const void* flowActionsSystem = nullptr; // the UI system the actions' callbacks went to
    void registerMarshals(qevo::QeUIModule& module);
    void releaseMarshals();
    qevo::QeUIMarshalFactory* marshals[20] = {}; // the front end's marshals; owned, from marshalPool
    qevo::QeUIMarshalFactory* screenMarshals[kScreenMarshalCount] = {}; // the screens' data sources; likewise
    qevo::QeIAllocPool* marshalPool = nullptr;
};

} // namespace ui
