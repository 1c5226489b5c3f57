// Logic controls of the boot and title screens that answer one question each by the signal they
// emit, or wait for one piece of work: the age-rating screen for the player's country
// ("LocaleDecision"), the standard- or high-definition layout ("HDModeDecision"), whether the boot's file groups stand as the front end needs them, or
// bringing them there ("BootFileLoadSync"), loading or unloading one group ("FileLoader"), and the
// icon set of a player's input device ("InputTypeDecision").
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"

#include <cstdint>

namespace qevo {
class QeGfxDX11;
class QeUIModule;
} // namespace qevo
namespace game {
class FileManager;
}

namespace ui {

// The signal shown for an age-rating board (0 PEGI .. 10 CSRR); "rating_none" for -1 or any other.
const char* ratingBoardSignal(int32_t board);

// The layout for a display output this many pixels high: "sd" below 720, "hd" from 720 on.
const char* displayModeSignal(uint32_t outputHeight);

// The boot's file groups by key: 0 application-wide assets, 1 boot scenes, 2 front-end scenes,
// 3 race-common assets, 4, 5 kart assets.
inline constexpr uint32_t kBootFileGroups = 6;
// True when group 0 is loaded, group 1 unloaded and groups 2 to 5 loaded (statuses: 1 loaded,
// 0 unloaded, 2 on its way).
bool bootGroupsInPlace(const uint32_t (&status)[kBootFileGroups]);
// What "sync" starts: load group 0 when unloaded, unload group 1 when loaded, load each of groups
// 2 to 5 that is unloaded; a group on its way is left alone.
struct BootGroupMoves {
    bool load[kBootFileGroups];
    bool unload[kBootFileGroups];
};
BootGroupMoves bootGroupMoves(const uint32_t (&status)[kBootFileGroups]);

class LocaleDecision final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "LocaleDecision", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("LOCA");
    explicit LocaleDecision(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // "get_rating_board": emits the rating id of the player's country.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);
};

// The icon-set signal of an input device kind: "xinput_pad" "x360pad", "xinput_wheel" "x360wheel",
// "keyboard" "keyboard"; null for any other kind and for none.
const char* inputTypeSignal(const char* kindName);

class InputTypeDecision final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "InputTypeDecision", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("ITDE");
    explicit InputTypeDecision(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // "activate" with its bool "lead_player": the device kind of the lead (true) or of the UI
    // manager's exclusive player (false).
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // Emits the kind's signal; for any other kind, or none, "unknown" and then "keyboard".
    void decide(const char* kindName);
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);
};

class HDModeDecision final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "HDModeDecision", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("HDMD");
    explicit HDModeDecision(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // "activate": emits "hd" or "sd" for the renderer's display output; nothing without a device.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // The same for a given device (the game's is found through the game module).
    void decide(const qevo::QeGfxDX11& device);
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);
};

class BootFileLoadSync final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "BootFileLoadSync", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("BFLS");
    explicit BootFileLoadSync(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // "query": emits "yes" or "no"; "sync": starts the groups' moves. Nothing without the game's
    // file manager.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // The same on a given file manager (the game's is found through the game module).
    void answer(uint32_t signal, game::FileManager& files);
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);
};

// Properties "loading" (bool, true) and "data" (the group's key, -1). Disabled once its
// properties are read; "activate" enables it and starts the load (or unload); its update, while
// enabled, emits "finished" and disables it once the group is loaded (or unloaded). Without the
// game's file manager its properties fail with 22 and it stays inert.
class FileLoader final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "FileLoader", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("FLLD");
    explicit FileLoader(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void update(float frameTime) override;
    // The properties a layout gives, on a given file manager (a layout's come from the game's).
    void configure(game::FileManager* manager, bool load, int32_t groupKey);
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    game::FileManager* files = nullptr; // the game module's; outlives the screens
    bool loading = true;
    int32_t group = -1;
};

} // namespace ui
