// The options screen: "OptionsControl" moves the exclusive player's saved options between the
// profile, the UI manager's bound option values and the running game (audio levels, brightness,
// window mode), saves the profile, and guards a display change with a confirmation that reverts by
// itself after `resRevertTime` seconds. Its marshals give the toggles' texts, the resolution's
// text and the controller picture. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"
#include "gameplay/players/SaveRequest.h"
#include "ui/controls/DataSourceFamilies.h"
#include "ui/controls/SignInControls.h"

#include <cstdint>

namespace qevo {
class QeMessage;
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo

namespace ui {

struct ManagerData;

// The display mode the program runs in.
struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    bool fullscreen = false;
};

struct OptionsServices {
    SignInServices game; // players, the UI manager, the save system
    // The mode the program shows now; the user's stored display settings by default.
    DisplayMode (*currentDisplay)(void* context) = nullptr;
    // "windowsizechange" and "brightnesschange" to "application_object" by default.
    qevo::QEerrno (*postApplication)(void* context, const qevo::QeMessage& message, bool windowSize) = nullptr;
    // Stores an applied mode in the user's "hardwareconfig" by default.
    void (*storeDisplay)(void* context, const DisplayMode& mode) = nullptr;
    void* context = nullptr;
    bool overlayEnabled = false; // the platform overlay; the stand-in has none
};
// The game's: 22 without the game module or its player system.
qevo::QEerrno findOptionsServices(OptionsServices* out);

class OptionsControl final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "OptsControl", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("OPTS");
    static constexpr float kDefaultRevertTime = 15.0f; // s
    explicit OptionsControl(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    ~OptionsControl() override; // its profile requests still out call it back no more
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // "resRevertTime" (15 s); 22 without the game's services.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // Runs the confirmation's countdown; at its end an unanswered display change reverts.
    void update(float frameTime) override;
    void configure(const OptionsServices& services, float revertTime);
    bool isDisplayChangePending() const;
    bool areOptionsChanged() const;
    float getCountdown() const { return countdown; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void finish();
    void checkProfile(game::Player& player);
    void load(game::Player& player);
    void loadDisplay();
    void takeValues(game::Player& player, bool lead);
    void writeValues(game::Player& player);
    void defaults(uint32_t signal, game::Player& player);
    void apply(game::Player& player);
    void applyDisplay(game::Player& player, bool reverting);
    void revertDisplay(game::Player& player);
    void save(game::Player& player);
    bool postProfile(game::Player& player, bool load);
    void setConfirmationText();
    static void onProfileDone(void* self, qevo::QEerrno code);
    bool isLead(const game::Player& player) const;
    int32_t findResolution(uint32_t width, uint32_t height) const;

    OptionsServices services;
    float revertTime = kDefaultRevertTime;
    float countdown = 0.0f;
    uint32_t shownSeconds = 0;
    bool pauseMode = false;
    bool skipNextFinish = false;
    bool countdownRunning = false;
};

// "UIMarshalOptionsToggles": the text of option value `value` for the toggle's field; false
// ("ptt_wispeak" with a value outside 0 and 1) leaves the element's text as it was.
bool optionsToggleText(int32_t value, uint32_t field, const char** text);
// "UIMarshalOptionsResolutionToggle": "%u x %u" of the list's entry `index`, "" outside it.
void resolutionToggleText(const ManagerData* data, int32_t index, qevo::QeUIString& out);
// "ControlPicMarshal": the picture of the lead's input device kind; null for none.
const char* controllerPictureName(const char* kindName);

class OptionsTogglesMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "UIMarshalOptionsToggles";
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);
};

class ResolutionToggleMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "UIMarshalOptionsResolutionToggle";
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);
};

class ControlPicMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "ControlPicMarshal";
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);
};

} // namespace ui
