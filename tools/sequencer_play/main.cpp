// sequencer_play DOCUMENT [--dt S] [--kind K] [--plays N] [--skip-at S] [--online]: loads a
// sequencer document with the game's own reader and plays one of its sequences headless, printing
// the marker timeline: every marker's start and finish and everything the sequencer asks of the
// game, with the sequence's elapsed time. --kind picks the sequence as the sequencer control does
// (0 grid, 2-6 podium; default: the grid sequence, else the first sequence's trigger); --plays
// plays it again (each play prints "play N"); --skip-at presses "Skip" on the first frame at or
// after S seconds. Exit 0 when every play ended, 1 when one ran past 1000 s, 2 for a document
// that cannot be read.
#include "base/core/hashing/QeMd5.h"
#include "base/core/memory/QeMemoryContext.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "gameplay/trackside/SequencerMarker.h"
#include "gameplay/trackside/SequencerSequence.h"
#include "gameplay/trackside/SequencerServices.h"
#include "gameplay/trackside/SequencerSystem.h"
#include "gameplay/trackside/SequencerTrack.h"
#include "ui/controls/SequencerControl.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace game;

namespace {

// Compared with the simulated clock, not real time: at the default step a play is stopped after
// about 60000 frames.
constexpr float kPlayLimit = 1000.0f; // s
// Backs the root heap, which serves both as the region's root pool and as the heap given to the
// two XML readers.
constexpr uint32_t kArenaBytes = 8u << 20;

// Indexed by record.markerType with no range check, so the order must follow the marker type
// values and a new type needs its name here.
const char* const kMarkerNames[] = {"MarkerAnimationPlay", "MarkerVFXPlay", "MarkerCamera",
                                    "MarkerFadeIn",        "MarkerFadeOut", "MarkerUIMessage"};

// Appends to *out, so bytes read before a failure stay in it.
bool readFile(const char* path, std::vector<uint8_t>* out)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0)
        out->insert(out->end(), chunk, chunk + n);
    // fread gives 0 both at the end and on an error; only ferror tells them apart, and it must be
    // asked before the file is closed.
    const bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

// Prints what the sequencer asks, stamped with the elapsed time the tool keeps.
class PrintingServices : public SequencerServices {
public:
    void sendMessage(const char* name) override { line("message %s", name); }
    void sendTrackAnimation(int32_t track, int32_t anim, int32_t lo, int32_t hi) override
    {
        line("driver animation: track %d animation %d random %d..%d", int(track), int(anim), int(lo), int(hi));
    }
    void sendSetPosition(int32_t track, const qevo::QeMatrix4& p) override
    {
        // Row 3 is read as the matrix's translation.
        line("driver position: track %d at %.2f %.2f %.2f", int(track), double(p.row[3].x), double(p.row[3].y), double(p.row[3].z));
    }
    void startPodiumNames() override { line("podium names shown"); }
    void stopPodiumNames() override { line("podium names taken down"); }
    SequencerCameraId spawnCamera(uint32_t index, uint64_t animation, const qevo::QeMatrix4&) override
    {
        line("camera object \"%u\" spawned from \"AnimCamObject\" (animation %016llx)", index, (unsigned long long)animation);
        // Ids are the index plus one, so camera 0 gets id 1; the other camera methods take the one
        // off again, and a camera prints under the same number throughout.
        return SequencerCameraId(index) + 1;
    }
    void startCamera(SequencerCameraId id, const qevo::QeMatrix4&) override { line("camera \"%u\" starts", unsigned(id - 1)); }
    void showCamera(SequencerCameraId id) override { line("viewport 0 shows camera \"%u\"", unsigned(id - 1)); }
    void despawnCamera(SequencerCameraId id) override { line("camera \"%u\" despawned", unsigned(id - 1)); }
    void restoreGameCamera() override { line("viewport 0 shows \"MainLayer_GameCamera\""); }
    // Hands back the value setViewportLayout last stored, or 0 before the first change.
    uint32_t getViewportLayout() override { return layout; }
    void setViewportLayout(uint32_t value) override
    {
        layout = value;
        line("viewport layout %u", value);
    }
    void fadeIn() override { line("screen fades in"); }
    void fadeOut() override { line("screen fades out"); }
    // True for at most one frame in a play: main works out skipNow anew before each system update.
    bool skipPressed() override { return skipNow; }
    bool isOnline() override { return online; }
    void setPreRace(bool on) override { line("pre-race look %s", on ? "on" : "off"); }
    void sequenceBegins(int32_t kind) override { line("sound: sequence kind %d begins", int(kind)); }
    void sequenceCameraCut(int32_t kind, int32_t count) override { line("sound: kind %d camera cut %d", int(kind), int(count)); }
    void sequenceReset(int32_t kind) override { line("sound: sequence kind %d reset", int(kind)); }
    void setKartDetail(bool low) override { line("kart models %s", low ? "at their lowest detail" : "at full detail"); }
    void hideEventBoard() override { line("hide_event_board"); }
    void markerStarted(uint32_t track, uint32_t marker, const SequencerMarker& record, float) override
    {
        line("marker %u.%u %s (time %.2f) starts", track, marker, kMarkerNames[record.markerType], double(record.time));
    }
    void markerFinished(uint32_t track, uint32_t marker, const SequencerMarker& record, float) override
    {
        line("marker %u.%u %s finishes", track, marker, kMarkerNames[record.markerType]);
    }

    // The format attribute counts the hidden this as argument 1, hence 2 and 3. Text beyond 511
    // characters is cut by vsnprintf, not written past the buffer.
    void line(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[512];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        printf("%8.3f %s\n", double(now), text);
    }

    // Set by main before each update, because lines printed from inside the update take their time
    // stamp from here.
    float now = 0.0f;
    uint32_t layout = 0;
    bool skipNow = false;
    bool online = false;
};

// Triggers 3 and then eTriggerStartRace give eTriggerStartRace although it stands second; 3 and 5
// give 3; a document without sequences gives 0.
int32_t defaultKind(const SequencerSystem& system)
{
    for (uint32_t i = 0; i < system.getSequenceCount(); ++i)
        if (system.getSequence(i)->trigger == eTriggerStartRace)
            return eTriggerStartRace;
    return system.getSequenceCount() > 0 ? system.getSequence(0)->trigger : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const char* path = nullptr;
    float dt = 1.0f / 60.0f;
    // Stands for "no --kind given", since the default can only be chosen once the document is
    // loaded. Passing --kind -100 therefore means the same as leaving it out.
    int32_t kind = -100;
    int plays = 1;
    // A negative time means that "Skip" is never pressed.
    float skipAt = -1.0f;
    bool online = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value fails this test, and its leading '-' keeps it from being
        // taken as the path, so it ends in the usage message. A value is consumed with its option,
        // so "--kind -1" works.
        if (arg == "--dt" && i + 1 < argc)
            dt = float(atof(argv[++i]));
        else if (arg == "--kind" && i + 1 < argc)
            kind = atoi(argv[++i]);
        else if (arg == "--plays" && i + 1 < argc)
            plays = atoi(argv[++i]);
        else if (arg == "--skip-at" && i + 1 < argc)
            skipAt = float(atof(argv[++i]));
        else if (arg == "--online")
            online = true;
        else if (path == nullptr && arg[0] != '-')
            path = argv[i];
        else {
            fprintf(stderr, "usage: sequencer_play DOCUMENT [--dt S] [--kind K] [--plays N] [--skip-at S] [--online]\n");
            return 2;
        }
    }
    // Written as !(dt > 0) so that NaN is refused too, along with the 0 atof gives for text that
    // is no number. With a zero step the clock would stand still and never reach kPlayLimit.
    if (path == nullptr || !(dt > 0.0f)) {
        fprintf(stderr, "usage: sequencer_play DOCUMENT [--dt S] [--kind K] [--plays N] [--skip-at S] [--online]\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!readFile(path, &bytes)) {
        fprintf(stderr, "sequencer_play: cannot read %s\n", path);
        return 2;
    }

    // Static because a block of this size could overflow the stack.
    static uint8_t arena[kArenaBytes];
    qevo::QeMemoryHeap root(arena, kArenaBytes, qevo::QeHeapDesc(qevo::QeAllocDesc("sequencer_play"), 32));
    qevo::QeMemoryContextTable table;
    static const char kMap[] = "<memorymap name=\"UPDATE\" shared=\"1\"><HEAP name=\"SEQUENCER\" size=\"2M\"/>"
                               "<HEAP name=\"SYSTEM_MODULES\" size=\"64K\"/></memorymap>";
    // The size leaves out the literal's terminating NUL, which is not part of the XML.
    qevo::QeMemoryReadStream mapStream(kMap, uint32_t(sizeof(kMap) - 1));
    qevo::QeXmlReader mapReader(&mapStream, &root, 1024);
    // The steps run in this order and stop at the first failure: the region is set up, then given
    // its root pool, then the map's heaps are loaded.
    if (table.setupRegions(1) != qevo::QE_OK || table.setRegionRootPool(0, &root) != qevo::QE_OK ||
        table.loadContext(mapReader, nullptr, 0) != qevo::QE_OK) {
        fprintf(stderr, "sequencer_play: no memory for the sequencer\n");
        return 2;
    }
    // Declared after the table and before the system, so both outlive the system that is given
    // pointers to them.
    PrintingServices services;
    services.online = online;
    SequencerSystem system;
    system.setMemoryContexts(&table);
    if (system.initialise() != qevo::QE_OK)
        return 2;
    system.setServices(&services);
    {
        qevo::QeMemoryReadStream stream(bytes.data(), uint32_t(bytes.size()));
        qevo::QeXmlReader reader(&stream, &root, 4096);
        // A reader that does not open is reported as QE_EIO, and loadSequences runs only on an
        // open one.
        const qevo::QEerrno err = reader.open() != qevo::QE_OK ? qevo::QE_EIO : system.loadSequences(reader);
        if (err != qevo::QE_OK) {
            fprintf(stderr, "sequencer_play: %s is no sequencer document (%d)\n", path, int(err));
            return 2;
        }
    }
    for (uint32_t i = 0; i < system.getSequenceCount(); ++i) {
        const SequencerSequence& s = *system.getSequence(i);
        uint32_t markers = 0;
        for (uint32_t t = 0; t < s.tracks.size(); ++t)
            markers += s.tracks[t]->markers.size();
        printf("sequence \"%s\": trigger %d, length %d, %s, %u tracks, %u markers\n", s.name, int(s.trigger), int(s.length),
               s.skippable != 0 ? "skippable" : "not skippable", s.tracks.size(), markers);
    }
    if (kind == -100)
        kind = defaultKind(system);
    // Stays 1 once a play has hit the limit, though the remaining plays still run.
    int status = 0;
    // A count of zero or less, or text that atoi turns into 0, plays nothing and exits 0.
    for (int play = 1; play <= plays; ++play) {
        printf("play %d: kind %d\n", play, int(kind));
        // Each play gets a new control, while the system and the services, with the viewport
        // layout last set, carry over.
        ui::SequencerControl control(&system, nullptr);
        control.setKind(kind);
        // The lambda captures nothing, so it can serve as a plain function pointer; the services
        // come back to it as self.
        control.setSignalSink([](void* self, const char* signal) { static_cast<PrintingServices*>(self)->line("signal \"%s\"", signal); },
                              &services);
        // Reset before start, so that whatever start prints is stamped 0 and not with the end of
        // the previous play.
        services.now = 0.0f;
        control.start(false);
        bool skipped = false;
        // Frames count from 1 so the clock is a whole number of steps, the same in every play.
        for (uint32_t frame = 1;; ++frame) {
            services.now = float(frame) * dt;
            // With --dt 0.2 and --skip-at 0.5 the press falls on frame 3, at 0.6 s; skipped then
            // holds it off for the rest of the play.
            services.skipNow = !skipped && skipAt >= 0.0f && services.now >= skipAt;
            skipped = skipped || services.skipNow;
            if (services.skipNow)
                services.line("\"Skip\" pressed");
            // The system goes first and the control, updated after it, says whether the play has
            // ended. The limit is tested last, so a play that ends on the very frame that passes
            // it still counts as ended.
            system.update(dt);
            if (control.update(dt))
                break;
            if (services.now > kPlayLimit) {
                services.line("still playing: stopped");
                status = 1;
                break;
            }
        }
    }
    // Called while the services, the memory table and the root heap still exist.
    system.shutdown();
    return status;
}
