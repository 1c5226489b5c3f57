// The options screen's control and marshals. One options state serves every options control of
// the program (the main menu's and the pause menu's screens share it). A resolution index that
// names no entry of the list (-1 when no mode reaches 800 x 600) is "no choice": nothing reads the
// list through it and no display change is made from it.
#include "ui/controls/OptionsControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "main/DisplaySettings.h"
#include "osd/HudSystems.h"
#include "states/GameFlowSystems.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/MarshalFactory.h"
#include "ui/controls/MenuDevices.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace ui {

using game::Player;
using game::PlayerSystem;
using game::ProfileSlots;
using qevo::qeUIHashName;

namespace {

// Ids of the link signals, both those onLinkEvent answers and those the control emits. They are
// hashes of the spelled names, so a changed letter gives another id and the link to a layout using
// the old name goes dead.
constexpr uint32_t kCheckProfile = qeUIHashName("check_profile");
constexpr uint32_t kLeadProfile = qeUIHashName("lead_profile");
constexpr uint32_t kNotLeadProfile = qeUIHashName("notlead_profile");
constexpr uint32_t kFinishMain = qeUIHashName("finish_t_main");
constexpr uint32_t kFinishPause = qeUIHashName("finish_t_pause");
constexpr uint32_t kSetMain = qeUIHashName("set_f_main");
constexpr uint32_t kSetPause = qeUIHashName("set_f_pause");
constexpr uint32_t kLoad = qeUIHashName("load");
constexpr uint32_t kDefaultControls = qeUIHashName("default_controls");
constexpr uint32_t kDefaultAudio = qeUIHashName("default_audio");
constexpr uint32_t kDefaultVideo = qeUIHashName("default_video");
constexpr uint32_t kCommit = qeUIHashName("commit");
constexpr uint32_t kRevert = qeUIHashName("revert");
constexpr uint32_t kReset = qeUIHashName("reset");
constexpr uint32_t kSave = qeUIHashName("save");
constexpr uint32_t kSaving = qeUIHashName("saving");
constexpr uint32_t kHandleSignout = qeUIHashName("handle_signout");
constexpr uint32_t kSignoutSplash = qeUIHashName("signout_t_splash");
constexpr uint32_t kSignoutRaceQuit = qeUIHashName("signout_t_racequit");
constexpr uint32_t kCancelSaveTransition = qeUIHashName("cancel_save_transition");
constexpr uint32_t kVoiceChanged = qeUIHashName("voice_changed");
constexpr uint32_t kEnableVoice = qeUIHashName("enable_voice");
constexpr uint32_t kDisableVoice = qeUIHashName("disable_voice");
constexpr uint32_t kOpenMic = qeUIHashName("open_mic");
constexpr uint32_t kNoOverlay = qeUIHashName("no_overlay");
constexpr uint32_t kEnableBright = qeUIHashName("enable_bright");
constexpr uint32_t kDisableBright = qeUIHashName("disable_bright");
constexpr uint32_t kShowResInfo = qeUIHashName("show_res_info");
constexpr uint32_t kCommitRes = qeUIHashName("commit_res");
constexpr uint32_t kShowResConfirm = qeUIHashName("show_res_confirm");
constexpr uint32_t kRevertResChange = qeUIHashName("revert_res_change");
constexpr uint32_t kResReverted = qeUIHashName("res_reverted");

// The marshal field ids optionsToggleText tells apart; each picks the pair of texts that the
// values 0 and 1 stand for.
constexpr uint32_t kFieldVibrateOnOff = qeUIHashName("vibrate_on_off");
constexpr uint32_t kFieldOnOff = qeUIHashName("on_off");
constexpr uint32_t kFieldEnDisAble = qeUIHashName("en_dis_able");
constexpr uint32_t kFieldPushToTalk = qeUIHashName("ptt_wispeak");
constexpr uint32_t kFieldWindowFull = qeUIHashName("win_full");

constexpr float kDefaultBrightness = 0.5f;
constexpr uint32_t kDefaultVideoWidth = 1280;
constexpr uint32_t kDefaultVideoHeight = 720;
constexpr uint32_t kLeadNameBytes = 64;

// Shared by every options control.
struct OptionsState {
    // Unsaved edits exist. "commit" and the three default signals set it; "revert", "reset" and a
    // save that reaches the profile step clear it. While it is clear, "save" and "revert" just
    // finish.
    bool changed = false;
    // The chosen display differs from the stored one and has not been applied. writeValues and the
    // video defaults raise it, applyDisplay and "reset" lower it; while it is up, "save" asks
    // about the display instead of saving the profile.
    bool displayChangePending = false;
    // The stored display as it was at the last writeValues or video default, which is what
    // revertDisplay goes back to.
    DisplayMode remembered;
};
OptionsState s_options;

// Turns a profile level into a slider position, rounding down. With 11 steps a level of 0.55 gives
// floor(0.55 * 10) = 5, and a level above 1 stops at the last position, 10.
uint32_t stepOf(float level, const OptionSlider& slider)
{
    // Written as a negated comparison so that a NaN level also gives 0 and never reaches the
    // integer conversion. Fewer than two steps leave no interval to divide.
    if (slider.steps < 2 || !(level > 0.0f))
        return 0;
    const uint32_t last = slider.steps - 1;
    const uint32_t step = uint32_t(std::floor(level * float(last)));
    return step < last ? step : last;
}

// The level of a slider position: position 5 of 11 steps gives 5 / 10 = 0.5. Fewer than two steps
// give 0, which avoids a division by zero and the unsigned wrap of steps - 1.
float levelOf(const OptionSlider& slider)
{
    return slider.steps < 2 ? 0.0f : float(slider.position) / float(slider.steps - 1);
}

// Reads the display from the settings, not from the window. Fullscreen and windowed sizes are kept
// apart there, so the mode decides which pair is returned.
DisplayMode storedDisplay(void*)
{
    game::DisplaySettings settings;
    game::readDisplaySettings(&settings);
    DisplayMode mode;
    mode.fullscreen = settings.fullscreen;
    mode.width = settings.fullscreen ? settings.fullscreenWidth : settings.windowWidth;
    mode.height = settings.fullscreen ? settings.fullscreenHeight : settings.windowHeight;
    return mode;
}

// `windowSize` must tell the true type of `message`: the casts are unchecked, and they choose
// which concrete message type is posted.
qevo::QEerrno postToApplication(void*, const qevo::QeMessage& message, bool windowSize)
{
    qevo::QeRef application = qevo::QeInterThreadDirectory::lookup("application_object");
    qevo::QeMessageQueue* queue = application.getQueue();
    // Without an application queue to post to, the caller gets QE_ENOENT and nothing is sent.
    if (queue == nullptr)
        return qevo::qeSetErrno(qevo::QE_ENOENT);
    return windowSize ? queue->post(static_cast<const qevo::QeWindowSizeChangeMessage&>(message))
                      : queue->post(static_cast<const qevo::QeBrightnessChangeMessage&>(message));
}

void storeDisplayConfig(void*, const DisplayMode& mode)
{
    game::writeDisplayConfig(mode.width, mode.height, mode.fullscreen ? 1u : 0u);
}

} // namespace

// Fills a local copy first, so `out` stays untouched when the game's services cannot be found.
qevo::QEerrno findOptionsServices(OptionsServices* out)
{
    OptionsServices services;
    const qevo::QEerrno err = findSignInServices(&services.game);
    if (err != qevo::QE_OK)
        return err;
    services.currentDisplay = &storedDisplay;
    services.postApplication = &postToApplication;
    services.storeDisplay = &storeDisplayConfig;
    *out = services;
    return qevo::QE_OK;
}

// ---- OptionsControl

const qevo::QeObjectTypeInfo OptionsControl::typeInfo("OptsControl", "OptionsControl", &qevo::QeUIControl::typeInfo);

// Profile requests carry this control as their completeObject, so the posting side is told to
// forget it before the memory goes.
OptionsControl::~OptionsControl()
{
    if (services.game.forget != nullptr)
        services.game.forget(services.game.postContext, this);
}

const char* OptionsControl::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno OptionsControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    // Whatever error the look-up gives, the layout loader sees QE_EINVAL, and the control keeps
    // the services it had.
    OptionsServices found;
    if (findOptionsServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    float seconds = kDefaultRevertTime;
    reader.getFloat("resRevertTime", &seconds);
    configure(found, seconds);
    return qevo::QE_OK;
}

// Also stops a running countdown, so one started under the former services cannot revert the
// display through the new ones.
void OptionsControl::configure(const OptionsServices& given, float seconds)
{
    services = given;
    revertTime = seconds;
    countdownRunning = false;
}

// Reads the shared state, so it also reports a change made through another options control.
bool OptionsControl::isDisplayChangePending() const
{
    return s_options.displayChangePending;
}

bool OptionsControl::areOptionsChanged() const
{
    return s_options.changed;
}

// Compares identity with the lead player. Without a player system, or while there is no lead, the
// answer is false.
bool OptionsControl::isLead(const Player& player) const
{
    return services.game.players != nullptr && services.game.players->getLeadPlayer() == &player;
}

// Needs a manager, which the callers have checked. Width and height must both match exactly; the
// first such entry wins, and -1 means none.
int32_t OptionsControl::findResolution(uint32_t width, uint32_t height) const
{
    const ResolutionList& list = services.game.manager->getData().resolutions;
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i].width == width && list[i].height == height)
            return int32_t(i);
    return -1;
}

// Tells the layout that the screen may go on, by the signal for the menu that "set_f_main" or
// "set_f_pause" chose last.
void OptionsControl::finish()
{
    emitSignal(pauseMode ? kFinishPause : kFinishMain);
}

void OptionsControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                 uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    const uint32_t signal = pin.toPin;
    // Handled before the player checks, so it works without a player too. The flag waits for the
    // next profile completion, where onProfileDone uses it up; a finish that needs no profile
    // request ignores it.
    if (signal == kCancelSaveTransition) {
        skipNextFinish = true;
        return;
    }
    Manager* manager = services.game.manager;
    Player* player = manager != nullptr ? manager->getExclusivePlayer() : nullptr;
    // Everything below, the helpers included, uses the manager, the player and the player system
    // without testing them again.
    if (player == nullptr || services.game.players == nullptr)
        return;
    ManagerData& data = manager->getData();
    if (signal == kSetMain || signal == kSetPause) {
        pauseMode = signal == kSetPause;
    } else if (signal == kCheckProfile) {
        checkProfile(*player);
    } else if (signal == kLoad) {
        load(*player);
    } else if (signal == kDefaultControls || signal == kDefaultAudio || signal == kDefaultVideo) {
        defaults(signal, *player);
    } else if (signal == kCommit) {
        // The order matters: writeValues copies the screen's values into the profile component,
        // and apply then sends audio and brightness from that component. A changed display is
        // merely marked here and waits for "save" and "commit_res".
        s_options.changed = true;
        writeValues(*player);
        apply(*player);
    } else if (signal == kRevert) {
        // With nothing changed there is no reason to read the profile back, so the screen goes on
        // at once.
        if (!s_options.changed) {
            finish();
            return;
        }
        postProfile(*player, true);
        s_options.changed = false;
    } else if (signal == kReset) {
        // Forgets both marks without touching the profile, the screen's values or the display.
        s_options.changed = false;
        s_options.displayChangePending = false;
    } else if (signal == kSave) {
        if (!s_options.changed) {
            finish();
            return;
        }
        // A save during the countdown means the player keeps the new display, so the timed revert
        // must not fire any more.
        countdownRunning = false;
        // A pending display change takes two saves. The first shows the notice and leaves
        // `changed` set; "commit_res" then applies the display and lowers the pending flag; the
        // second save takes the other branch and writes the profile.
        if (s_options.displayChangePending) {
            // Remembered so that a countdown running out in update reverts on behalf of the player
            // who asked.
            data.savePromptOwner = player;
            char seconds[16];
            // A negative time is raised to 0 because converting a negative float to unsigned is
            // undefined.
            snprintf(seconds, sizeof(seconds), "%u", unsigned(revertTime > 0.0f ? revertTime : 0.0f));
            data.popupPendingValues.clear();
            data.popupPendingValues.add(seconds);
            emitSignal(kShowResInfo);
        } else {
            data.savePromptOwner = nullptr;
            save(*player);
            s_options.changed = false;
        }
    } else if (signal == kHandleSignout) {
        emitSignal(pauseMode ? kSignoutRaceQuit : kSignoutSplash);
    } else if (signal == kVoiceChanged) {
        // A value other than 0 or 1 emits neither signal.
        if (data.voice == 0)
            emitSignal(kDisableVoice);
        else if (data.voice == 1)
            emitSignal(kEnableVoice);
    } else if (signal == kOpenMic) {
        if (!services.overlayEnabled)
            emitSignal(kNoOverlay);
    } else if (signal == kCommitRes) {
        // Applies the display, then starts the time in which it must be confirmed. shownSeconds is
        // set before the text is built because the text prints it; a revert time of 10.5 s starts
        // at 11. The popup is shown last, with its text ready.
        applyDisplay(*player, false);
        countdown = revertTime;
        shownSeconds = uint32_t(std::ceil(countdown));
        countdownRunning = true;
        setConfirmationText();
        emitSignal(kShowResConfirm);
    } else if (signal == kRevertResChange) {
        revertDisplay(*player);
    }
}

// Decides whether the player may change the shared options. The lead also learns whether
// brightness can be set, which goes with a fullscreen display; for anyone else the popup gets the
// lead's name.
void OptionsControl::checkProfile(Player& player)
{
    if (isLead(player)) {
        emitSignal(kLeadProfile);
        const DisplayMode current = services.currentDisplay(services.context);
        emitSignal(current.fullscreen ? kEnableBright : kDisableBright);
        return;
    }
    const Player* lead = services.game.players->getLeadPlayer();
    // Zeroed, so the popup gets an empty name when there is no lead player. The text goes in
    // before the signal that shows the popup.
    char name[kLeadNameBytes] = {};
    if (lead != nullptr)
        services.game.players->getDisplayName(*lead, name, sizeof(name));
    PopupTexts& texts = services.game.manager->getData().popupPendingValues;
    texts.clear();
    texts.add(name);
    emitSignal(kNotLeadProfile);
}

// The display is loaded for any player because it comes from the display settings, not from a
// profile.
void OptionsControl::load(Player& player)
{
    takeValues(player, isLead(player));
    loadDisplay();
}

// Copies the profile into the values the screen shows. Vibration belongs to the player; the rest
// is taken when `lead` is true, as audio, voice and brightness apply to the whole game.
void OptionsControl::takeValues(Player& player, bool lead)
{
    const game::GameOptionsProfileComponent* options = player.getGameOptions();
    if (options == nullptr)
        return;
    ManagerData& data = services.game.manager->getData();
    // Flags are reduced to 0 or 1 here and below, the two values optionsToggleText has texts for.
    data.vibration = options->forceFeedback != 0 ? 1 : 0;
    if (!lead)
        return;
    data.musicVolume.position = stepOf(options->audioLevels[0], data.musicVolume);
    data.effectsVolume.position = stepOf(options->audioLevels[1], data.effectsVolume);
    data.brightness.position = stepOf(options->brightness, data.brightness);
    data.vocals = options->audioFlag != 0 ? 1 : 0;
    data.voice = options->voiceChat != 0 ? 1 : 0;
    emitSignal(data.voice != 0 ? kEnableVoice : kDisableVoice);
    data.voiceMethod = options->pushToTalk != 0 ? 1 : 0;
}

// The default resolution stands in when the current size is not in the list, as a free window size
// may not be. It can itself be -1, which the readers of the index take as no choice.
void OptionsControl::loadDisplay()
{
    ManagerData& data = services.game.manager->getData();
    const DisplayMode current = services.currentDisplay(services.context);
    data.display = current.fullscreen ? 1 : 0;
    data.resolution = data.defaultResolution;
    const int32_t index = findResolution(current.width, current.height);
    if (index >= 0)
        data.resolution = index;
}

// Resets one group in the profile component, brings the screen's values in line and applies the
// result. Any player may reset the controls, but audio and video need the lead.
void OptionsControl::defaults(uint32_t signal, Player& player)
{
    game::GameOptionsProfileComponent* options = player.getGameOptions();
    if (options == nullptr || (signal != kDefaultControls && !isLead(player)))
        return;
    ManagerData& data = services.game.manager->getData();
    s_options.changed = true;
    if (signal == kDefaultControls) {
        options->forceFeedback = 1;
        data.vibration = 1;
    } else if (signal == kDefaultAudio) {
        options->audioLevels[0] = 1.0f;
        options->audioLevels[1] = 1.0f;
        options->audioFlag = 1;
        options->voiceChat = 1;
        options->pushToTalk = 1;
        // Refreshes the screen from the component just written. Passing true is right because the
        // check at the top let no one but the lead reach this branch.
        takeValues(player, true);
    } else {
        options->brightness = kDefaultBrightness;
        data.brightness.position = stepOf(options->brightness, data.brightness);
        // Kept before anything changes, both for the comparison below and as the display to return
        // to.
        s_options.remembered = services.currentDisplay(services.context);
        data.display = 0;
        const int32_t chosen = findResolution(kDefaultVideoWidth, kDefaultVideoHeight);
        // If the list lacks the default size, the resolution chosen before stays.
        if (chosen >= 0)
            data.resolution = chosen;
        const ResolutionList& list = data.resolutions;
        // The range tests come first, so the list is read through an index that names an entry.
        // From a stored fullscreen 1920 x 1080, the defaults of windowed 1280 x 720 raise the
        // pending flag; from a stored windowed 1280 x 720 they do not.
        const bool sizeDiffers = data.resolution < 0 || uint32_t(data.resolution) >= list.size() ||
                                 list[uint32_t(data.resolution)].width != s_options.remembered.width ||
                                 list[uint32_t(data.resolution)].height != s_options.remembered.height;
        if (s_options.remembered.fullscreen || sizeDiffers)
            s_options.displayChangePending = true;
    }
    apply(player);
}

// The reverse of takeValues: screen values go into the profile component in memory, and storing
// them is left to save. Values other than the lead's vibration are skipped for other players,
// whose own vibration is still written.
void OptionsControl::writeValues(Player& player)
{
    game::GameOptionsProfileComponent* options = player.getGameOptions();
    if (options == nullptr)
        return;
    ManagerData& data = services.game.manager->getData();
    options->forceFeedback = data.vibration == 1 ? 1 : 0;
    if (isLead(player)) {
        options->audioLevels[0] = levelOf(data.musicVolume);
        options->audioLevels[1] = levelOf(data.effectsVolume);
        options->brightness = levelOf(data.brightness);
        options->audioFlag = data.vocals != 0 ? 1 : 0;
        options->voiceChat = data.voice == 1 ? 1 : 0;
        options->pushToTalk = data.voiceMethod == 1 ? 1 : 0;
    }
    // Compares the choice with the stored display, which stays the old one until applyDisplay
    // stores another, so repeated commits before that keep the same display to return to.
    s_options.remembered = services.currentDisplay(services.context);
    const ResolutionList& list = data.resolutions;
    const bool chosen = data.resolution >= 0 && uint32_t(data.resolution) < list.size();
    // Without a valid choice the size counts as unchanged and the list is not read; a switch
    // between window and fullscreen can still raise the flag.
    const bool sizeDiffers = chosen && (list[uint32_t(data.resolution)].width != s_options.remembered.width ||
                                        list[uint32_t(data.resolution)].height != s_options.remembered.height);
    if (s_options.remembered.fullscreen != (data.display == 1) || sizeDiffers)
        s_options.displayChangePending = true;
}

// Sends the lead's audio levels and brightness to the running game. Other players change nothing
// here, as these settings are common to all. The display is left to applyDisplay.
void OptionsControl::apply(Player& player)
{
    const game::GameOptionsProfileComponent* options = player.getGameOptions();
    if (options == nullptr || !isLead(player))
        return;
    game::GameModule* game = game::GameModule::getInstance();
    // The audio system may be absent, and the brightness is still sent then.
    if (game::HudAudioSystem* audio = game != nullptr ? game::findGameSystem<game::HudAudioSystem>(game, "HudAudioSystem") : nullptr)
        audio->setRaceAudioLevel(options->audioLevels[0], options->audioLevels[1], options->audioFlag != 0, false);
    qevo::QeBrightnessChangeMessage brightness;
    static_assert(sizeof(brightness.value) == sizeof(options->brightness), "the brightness travels as its float's bits");
    // Copies the bit pattern instead of converting the number: 0.5f travels as 0x3F000000.
    memcpy(&brightness.value, &options->brightness, sizeof(brightness.value));
    if (services.postApplication != nullptr)
        services.postApplication(services.context, brightness, false);
}

// Switches to the chosen display, or back to the remembered one when `reverting`, and stores that
// mode. It does nothing for a player who is not the lead.
void OptionsControl::applyDisplay(Player& player, bool reverting)
{
    if (!isLead(player))
        return;
    const ManagerData& data = services.game.manager->getData();
    // A revert uses this mode as it stands and needs no list entry, so it also works for a size
    // the list does not hold.
    DisplayMode mode = s_options.remembered;
    if (!reverting) {
        if (data.resolution < 0 || uint32_t(data.resolution) >= data.resolutions.size())
            return; // no resolution chosen: nothing to apply
        mode.fullscreen = data.display == 1;
        mode.width = data.resolutions[uint32_t(data.resolution)].width;
        mode.height = data.resolutions[uint32_t(data.resolution)].height;
    }
    // The fourth field is the device's aspect correction here, not an "apply" flag: left off.
    const qevo::QeWindowSizeChangeMessage change(mode.width, mode.height, mode.fullscreen ? 1 : 0, 0);
    if (services.postApplication != nullptr)
        services.postApplication(services.context, change, true);
    // Lowered for a revert too, so the next "save" goes on to the profile instead of asking about
    // the display again.
    s_options.displayChangePending = false;
    if (services.storeDisplay != nullptr)
        services.storeDisplay(services.context, mode);
}

// Reached by "revert_res_change" and by the countdown running out. It restores the display and
// then the screen's values, so the toggles show what is in use again. `changed` is left as it was,
// so the other edits can still be saved.
void OptionsControl::revertDisplay(Player& player)
{
    ManagerData& data = services.game.manager->getData();
    data.savePromptOwner = &player;
    countdownRunning = false;
    applyDisplay(player, true);
    data.display = s_options.remembered.fullscreen ? 1 : 0;
    const int32_t index = findResolution(s_options.remembered.width, s_options.remembered.height);
    // A remembered size that is not in the list selects the list's default entry; that changes the
    // shown choice, not the display just restored.
    data.resolution = index >= 0 ? index : data.resolutions.defaultIndex();
    emitSignal(kResReverted);
    emitSignal(s_options.remembered.fullscreen ? kEnableBright : kDisableBright);
}

// postProfile returns false when the player has no lead profile slot. No completion follows then,
// so the finish is sent from here.
void OptionsControl::save(Player& player)
{
    if (!postProfile(player, false))
        finish();
}

// Starts a load or save of the player's profile. True means a completion has come or is to come
// and will send the finish; false means nothing was posted.
bool OptionsControl::postProfile(Player& player, bool load)
{
    const int32_t local = player.getLocalIndex();
    const ProfileSlots::Entry* entry =
        local >= 0 ? services.game.players->getRequestTracker().getEntry(uint32_t(local)) : nullptr;
    if (entry == nullptr || entry->state != ProfileSlots::kLeadProfile)
        return false;
    // Emitted before the post, so "saving" comes ahead of the finish even when the post is refused
    // and completes at once.
    if (!load)
        emitSignal(kSaving);
    game::LoadRequest loadRequest;
    game::SaveRequest saveRequest;
    // Both kinds are filled through the common base, and the `load` flag given to post tells which
    // of the two objects stands behind the reference.
    game::SaveRequest& request = load ? loadRequest : saveRequest;
    request.storageSlot = entry->storageSlot;
    request.localIndex = local;
    request.setCollection("Profile");
    // A static function with the control as its object; the destructor's forget call is the
    // counterpart of this pair.
    request.complete = &OptionsControl::onProfileDone;
    request.completeObject = this;
    request.data = &player;
    request.flag = load ? 1 : 0;
    request.profile = 1;
    request.mode = load ? kSaveCodeOptions : kSaveCodeSave;
    const qevo::QEerrno err = services.game.post(services.game.postContext, request, load);
    if (err == qevo::QE_OK)
        return true;
    // No completion will come: the screen goes on as after one.
    qevo::qeTraceChannel("UI", "OptionsControl: the profile %s was refused (%d)\n", load ? "load" : "save", int(err));
    // Goes through the same function as a real completion, so a requested skip is honoured here
    // too. Returning true afterwards keeps save from sending a second finish.
    onProfileDone(this, qevo::QEerrno(game::kSaveCompletionFailed));
    return true;
}

// The error is ignored, so a failed request lets the screen go on as a successful one does. The
// skip works once: it swallows one finish and is cleared.
void OptionsControl::onProfileDone(void* self, qevo::QEerrno)
{
    OptionsControl& control = *static_cast<OptionsControl*>(self);
    if (control.skipNextFinish) {
        control.skipNextFinish = false;
        return;
    }
    control.finish();
}

// Builds the popup's text from countdown and shownSeconds, so both must be current before the
// call. The singular text serves the last second and 0.
void OptionsControl::setConfirmationText()
{
    ManagerData& data = services.game.manager->getData();
    const char* key = countdown <= 1.0f ? "lng_settings_resolution_confirm_body_singular" : "lng_settings_resolution_confirm_body";
    const char* text = owner != nullptr ? owner->localise(key) : nullptr;
    char body[256];
    // A missing translation shows its key in angle brackets instead of an empty popup.
    if (text == nullptr) {
        snprintf(body, sizeof(body), "<%s>", key);
    } else {
        // The number markup: "[value_0]" becomes the whole seconds left.
        const char* mark = strstr(text, "[value_0]");
        // Prints the part before the mark, the number, then the rest: "Keep? [value_0] s" with 9
        // seconds left becomes "Keep? 9 s". The translation is passed as an argument, never as the
        // format, so percent signs in it are harmless; a text over 255 bytes is cut.
        if (mark != nullptr)
            snprintf(body, sizeof(body), "%.*s%u%s", int(mark - text), text, shownSeconds, mark + strlen("[value_0]"));
        else
            snprintf(body, sizeof(body), "%s", text);
    }
    data.popupShownValues.clear();
    data.popupShownValues.add(body);
}

// Runs the confirmation countdown. When it ends without a "save" or a revert, the former display
// comes back by itself, which rescues a player who cannot see the new one.
void OptionsControl::update(float frameTime)
{
    QeUIControl::update(frameTime);
    if (!countdownRunning)
        return;
    countdown -= frameTime;
    // Rounded up, so 14.5 s left shows 15 and 0 appears when the time is over. A frame longer than
    // the time left makes countdown negative, which also gives 0.
    const uint32_t seconds = countdown > 0.0f ? uint32_t(std::ceil(countdown)) : 0;
    // The text is rebuilt when the whole second changes, not on each frame.
    if (seconds != shownSeconds) {
        shownSeconds = seconds;
        setConfirmationText();
    }
    if (countdown > 0.0f)
        return;
    countdownRunning = false;
    Manager* manager = services.game.manager;
    Player* promptOwner =
        manager != nullptr ? const_cast<Player*>(static_cast<const Player*>(manager->getData().savePromptOwner)) : nullptr;
    // With no prompt owner on record, the exclusive player stands in, so the revert still has a
    // player to act for.
    if (promptOwner == nullptr && manager != nullptr)
        promptOwner = manager->getExclusivePlayer();
    if (promptOwner != nullptr)
        revertDisplay(*promptOwner);
}

qevo::QEerrno OptionsControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<OptionsControl>(module, blockCount);
}

// ---- Marshals

bool optionsToggleText(int32_t value, uint32_t field, const char** text)
{
    // Values outside 0 and 1 differ by field: push-to-talk returns false and leaves `text` alone,
    // while the other fields return true with an empty text. A field not listed here also gives an
    // empty text.
    const bool known = value == 0 || value == 1;
    if (field == kFieldPushToTalk) {
        if (!known)
            return false;
        *text = value == 0 ? "lng_settings_audio_voice_activation_volume" : "lng_settings_audio_voice_activation_push";
        return true;
    }
    *text = "";
    if (!known)
        return true;
    if (field == kFieldVibrateOnOff)
        *text = value == 0 ? "lng_settings_vibration_off" : "lng_settings_vibration_on";
    else if (field == kFieldOnOff || field == kFieldEnDisAble)
        *text = value == 0 ? "lng_off" : "lng_on";
    else if (field == kFieldWindowFull)
        *text = value == 0 ? "lng_settings_video_windowed" : "lng_settings_video_fullscreen";
    return true;
}

// Entry 1280 by 720 gives "1280 x 720". No data, -1 or an index past the end clears the text, so
// no stale size stays on screen.
void resolutionToggleText(const ManagerData* data, int32_t index, qevo::QeUIString& out)
{
    if (data == nullptr || index < 0 || uint32_t(index) >= data->resolutions.size()) {
        out.assign("");
        return;
    }
    const Resolution& entry = data->resolutions[uint32_t(index)];
    out.format("%u x %u", entry.width, entry.height);
}

const char* controllerPictureName(const char* kindName)
{
    // Indexed by the device kind without a range test, so the order and the length must follow
    // that enum. The null entry is a kind without a picture.
    static const char* const kPictures[] = {"Controler.Pad", "Controler.Wheel", "Controler.Key", nullptr}; // by kind
    return kPictures[uint32_t(menuDeviceKindOf(kindName))];
}

// Null while there is no game module; the marshals below test for it.
static const Manager* gameManager()
{
    game::GameModule* game = game::GameModule::getInstance();
    return game != nullptr ? game::GameEventStructureFacade::findUIManager(game) : nullptr;
}

void OptionsTogglesMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const auto* value = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    const char* text = nullptr;
    // `out` keeps its former text when the binding has no value or the value has no text for this
    // field.
    if (value != nullptr && optionsToggleText(*value, field, &text))
        out.assign(text);
}

qevo::QEerrno OptionsTogglesMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<OptionsTogglesMarshal>(module, kName, made);
}

void ResolutionToggleMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t)
{
    const auto* index = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    const Manager* manager = gameManager();
    // A binding without a value is passed on as -1, which clears the text.
    resolutionToggleText(manager != nullptr ? &manager->getData() : nullptr, index != nullptr ? *index : -1, out);
}

qevo::QEerrno ResolutionToggleMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<ResolutionToggleMarshal>(module, kName, made);
}

// Goes from the lead player to its input device, then to the device's kind and picture. Any
// missing link ends at index -1 and no picture, and `out` is still written.
void ControlPicMarshal::getObject(uint32_t* out, qevo::QeUIDataBinding&, uint32_t)
{
    game::GameModule* game = game::GameModule::getInstance();
    const Manager* manager = gameManager();
    PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    const Player* lead = players != nullptr ? players->getLeadPlayer() : nullptr;
    const MenuDevices* devices = manager != nullptr ? manager->getMenuDevices() : nullptr;
    const int32_t index = lead != nullptr && devices != nullptr ? devices->find(lead->inputDevice) : -1;
    // An index of 0 or more implies that `devices` is not null, so it is used here without another
    // test.
    const char* picture = index >= 0 ? controllerPictureName(devices->kindName(uint32_t(index))) : nullptr;
    *out = qeUIHashName(picture != nullptr ? picture : "");
}

qevo::QEerrno ControlPicMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<ControlPicMarshal>(module, kName, made);
}

} // namespace ui
