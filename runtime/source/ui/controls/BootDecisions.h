// Logic controls of the boot and title screens that answer one question each by the signal they
// emit: the age-rating screen for the player's country ("LocaleDecision") and whether the boot's
// file groups stand as the front end needs them, or bringing them there ("BootFileLoadSync").
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"

#include <cstdint>

namespace qevo {
class QeUIModule;
}
namespace game {
class FileManager;
}

namespace ui {

// The signal shown for an age-rating board (0 PEGI .. 10 CSRR); "rating_none" for -1 or any other.
const char* ratingBoardSignal(int32_t board);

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

} // namespace ui
