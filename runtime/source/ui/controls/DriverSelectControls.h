// The driver-select screen's controls: "DriverSelectTrioToggle", a multi-user toggle over a
// local player's trio choice that previews the chosen trio's horn (the last horn stopped, the new
// one played with the player's split-screen routing cue), and "ToggleAvatarButton". Update thread.
#pragma once
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "base/core/values/QeValueType.h"
#include "ui/controls/MultiUserControls.h"

#include <cstdint>

namespace qevo {
class QeUIModule;
}

namespace ui {

struct ManagerData;
struct TrioChoice;

// The trio id at a toggle's choice; false past its quadrant's list.
bool trioAtChoice(const ManagerData& data, const TrioChoice& choice, int32_t* trio);

// Where the horn preview plays: the loaded events and the toggle's sound object. The defaults
// are the sound system's.
struct HornSounds {
    void* context = nullptr;
    bool (*exists)(void* context, uint32_t eventId) = nullptr;
    // Plays the event on the toggle's sound object, made on first use.
    void (*play)(void* context, uint32_t eventId) = nullptr;
};

class DriverSelectTrioToggle final : public MultiUserToggle {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DriverSelectTrioToggle", parent MultiUserToggle
    static constexpr uint32_t kTag = qevo::qeFourCC("DSTT");
    explicit DriverSelectTrioToggle(qevo::QeUIOwner* owner);
    ~DriverSelectTrioToggle() override; // the sound object let go
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // The multi-user toggle's properties; 22 without the UI manager's record.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // The horn preview of the choice now bound.
    void onStepped(qevo::QeUIDataBinding& binding) override;
    void previewHorn(const TrioChoice& choice);
    void setData(const ManagerData* given) { data = given; }
    void setHornSounds(const HornSounds& given) { sounds = given; }
    int32_t getLastHorn() const { return lastHorn; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    static bool soundExists(void* self, uint32_t eventId);
    static void playSound(void* self, uint32_t eventId);

    const ManagerData* data = nullptr; // the UI manager's; outlives the screens
    HornSounds sounds;
    qevo::QeSoundGameObjectRef soundObject;
    int32_t lastHorn = 0;
};

// A button that keeps the game module; it presses and releases as the base button does.
class ToggleAvatarButton final : public qevo::QeUIButton {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ToggleAvatarButton", parent UIButton
    static constexpr uint32_t kTag = qevo::qeFourCC("AVBT");
    explicit ToggleAvatarButton(qevo::QeUIOwner* owner) : QeUIButton(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game module.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void* game = nullptr; // the game module; not owned
};

} // namespace ui
