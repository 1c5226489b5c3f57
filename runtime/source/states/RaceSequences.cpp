/*
 * Drives a scene one frame at a time. The first call for a scene decides whether it plays, loads
 * the track's sequences and starts the control; that call and the later ones advance the control
 * by one fixed step until it reports the end. Both scenes share one control and one set of
 * services, so they have to run one after the other. Two flags a scene, started and over, carry
 * the state between frames, and rearming clears them for the next race.
 */
#include "states/RaceSequences.h"

#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/xml/QeXmlReader.h"
#include "gameplay/GameModule.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/trackside/DriverAnimationControl.h"
#include "gameplay/trackside/SequencerSequence.h"
#include "gameplay/trackside/SequencerSystem.h"
#include "main/RaceSwitches.h"
#include "platform/input/ScriptInput.h"
#include "states/GameFlowSystems.h"
#include "tasks/modules/QeApplicationServices.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace game {

using qevo::qeTraceChannel;

namespace {

constexpr uint32_t kReaderWorkspace = 4096;

// One document into the sequencer; false (with a trace line) when it cannot be read.
bool loadDocument(SequencerSystem& sequencer, const char* path)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        qeTraceChannel("GAME", "Sequencer: no document %s\n", path);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    // The read loop ends the same way at the end of the file and on an error, so the error flag is
    // read here, before the file is closed.
    const bool readAll = std::ferror(file) == 0;
    std::fclose(file);
    qevo::QeIAllocPool* pool = sequencer.getSequencerPool();
    // The stream takes a 32-bit length, so a larger file is refused rather than shortened by the
    // cast below.
    if (!readAll || pool == nullptr || bytes.size() > UINT32_MAX)
        return false;
    qevo::QeMemoryReadStream stream(bytes.data(), uint32_t(bytes.size()));
    qevo::QeXmlReader reader(&stream, pool, kReaderWorkspace);
    qevo::QEerrno err = reader.open();
    if (err == qevo::QE_OK) {
        err = sequencer.loadSequences(reader);
        // An opened reader is closed whether or not the sequences loaded; the error kept from the
        // load decides the result.
        reader.close();
    }
    if (err != qevo::QE_OK)
        qeTraceChannel("GAME", "Sequencer: %s not read (%d)\n", path, int(err));
    return err == qevo::QE_OK;
}

} // namespace

bool RaceSequences::enabled(GameModule& game) const
{
    const qevo::QeConfig* config = gameConfig(&game);
    // This value is also the fallback handed to getBool, so a configuration without the setting
    // leaves it as it is.
    bool on = !isCommandLineRace(config);
    if (config != nullptr)
        config->getBool("Race.sequences", &on, on);
    return on;
}

// The sequences of the race's track, read again when the track changes.
bool RaceSequences::load(GameModule& game)
{
    SequencerSystem* sequencer = game.findSystem<SequencerSystem>();
    RaceManagerSystem* race = game.getRaceManager();
    if (sequencer == nullptr || race == nullptr)
        return false;
    // Done on each load, ahead of the early returns, since the control needs its systems even when
    // the sequences are already there.
    services.bind(&game);
    sequencer->setServices(&services);
    control.bind(sequencer, game.findSystem<DriverAnimationControlSystem>());
    const char* track = race->getWorldName();
    if (sequencer->getWorldDocumentCount() > 0)
        return true; // the track's own "Sequencer" object brought them
    // The same track raced again keeps its sequences, but a count of zero forces another read even
    // under the same name.
    if (sequencer->getSequenceCount() > 0 && std::strcmp(loadedTrack, track) == 0)
        return true;
    sequencer->unloadSequences();
    qevo::qeStringCopy(loadedTrack, track, sizeof(loadedTrack));
    char path[128];
    std::snprintf(path, sizeof path, "data/sequences/grid_%s.xml", track);
    // Neither document is required: one that cannot be read does not keep the other from loading,
    // and the answer is still true.
    loadDocument(*sequencer, path);
    loadDocument(*sequencer, "data/sequences/podium.xml");
    qeTraceChannel("GAME", "Sequencer: %u sequences for %s\n", sequencer->getSequenceCount(), track);
    return true;
}

bool RaceSequences::play(GameModule& game, Scene scene, int32_t kind, int32_t driverMode)
{
    if (over[scene])
        return true;
    if (!started[scene]) {
        // Set before the checks, so a scene that is switched off or cannot load is marked over at
        // once and not tried again on later frames.
        started[scene] = true;
        if (!enabled(game) || !load(game)) {
            over[scene] = true;
            return true;
        }
        // The kind and the driver mode go in before the start, so the control already has them
        // when it begins.
        control.setKind(kind);
        control.setDriverMode(driverMode);
        const RaceManagerSystem* race = game.getRaceManager();
        control.start(race != nullptr && race->raceMode == 8);
        const SequencerSystem* sequencer = game.findSystem<SequencerSystem>();
        const SequencerSequence* sequence = sequencer != nullptr ? sequencer->getSelected() : nullptr;
        qeTraceChannel("GAME", "Sequencer: \"%s\" begins\n", sequence != nullptr ? sequence->name : "");
        // A scripted run (a test's keys) can wait for the scene before it presses "Skip".
        qevo::QeApplicationServices* application = game.getApplication();
        if (w32::ScriptInputBackend* script = application != nullptr ? application->getScriptedInput() : nullptr)
            script->reachMark(scene == eSceneGrid ? "grid_intro" : "podium");
    }
    // Reached on the starting frame too. Each call counts as 1/60 second, whatever the real frame
    // took.
    if (control.update(kFrameSeconds)) {
        over[scene] = true;
        qeTraceChannel("GAME", "Sequencer: the %s is over\n", scene == eSceneGrid ? "grid intro" : "podium");
    }
    return over[scene];
}

bool RaceSequences::playGrid(GameModule& game)
{
    return play(game, eSceneGrid, eTriggerStartRace, DriverAnimationControlSystem::eGridIntro);
}

bool RaceSequences::playPodium(GameModule& game)
{
    return play(game, eScenePodium, eTriggerEndRaceP1, DriverAnimationControlSystem::ePodium);
}

void RaceSequences::rearm()
{
    // The loaded track name and the sequences are left alone, so another race on the same track
    // can skip the reading.
    for (uint32_t i = 0; i < eScenes; ++i)
        started[i] = over[i] = false;
}

} // namespace game
