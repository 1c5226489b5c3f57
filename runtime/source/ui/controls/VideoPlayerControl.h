// The full-screen video of a layout ("VideoPlayer"): "activate" plays the "video" property's
// clip through the video module's queue, "stop" asks it to stop, "skippable" lets a press of
// "Menu Select" skip it; the module's started and stopped events come back as "started" and
// "finished". A name with "%N" (decimal, or hexadecimal after "0x") is a numbered name: the plays
// go through "<base>0" ... "<base>N-1" in turn. Every clip is "videos/<name>.bik", streamed or
// read whole as the "streamed" property says. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"

#include <cstdint>

namespace qevo {
class QeInputSystemModule;
class QeUIModule;
class QeVideoModule;
} // namespace qevo

namespace ui {

class QeUIVideoPlayer final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "QeUIVideoPlayer", short name "VideoPlayer", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("UIVP");
    static constexpr uint32_t kNameChars = 31;
    static constexpr uint32_t kPathBytes = 256; // a longer path is cut to 255 characters

    explicit QeUIVideoPlayer(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // "video", "skippable", "streamed", "looped"; 22 without the game's video and input modules.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // While playing: "started" and "finished" from the module's events (each read once), and the
    // skip for every local player who pressed "Menu Select".
    void update(float frameTime) override;
    // The properties as a layout gives them, with the modules a layout's come from. `input` may be
    // null: nobody skips.
    void configure(qevo::QeVideoModule* video, qevo::QeInputSystemModule* input, const char* name, bool skippable,
                   bool streamed, bool looped);
    // One skip a pressing device: "stopVideo" and "skipped" each, while playing and skippable.
    void skip(uint32_t pressingDevices);
    // The clip the next play takes, advancing a numbered name's count.
    void nextPath(char* out, uint32_t capacity);
    bool isPlaying() const { return playing; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void play();
    void postStop();

    qevo::QeVideoModule* video = nullptr;      // the game's; outlives the screens
    qevo::QeInputSystemModule* input = nullptr;
    char name[kNameChars + 1] = "";            // the base name of a numbered one
    bool skippable = false;
    bool streamed = false;
    bool looped = false;
    bool playing = false;
    int32_t numberedCount = -1;                // -1: not numbered
    int32_t nextNumber = 0;
    bool selectWasDown[4] = {};
};

} // namespace ui
