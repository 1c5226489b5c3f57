// Sound bank loading: a generated bank of 10,000 sound objects (1,000 varieties of nine clips),
// 5,000 events and 2,000 samples, read by the bank manager over the test configuration and
// unloaded again, against pugixml parsing the same text into its tree. Goal: the whole load at
// most three times pugixml's parse.
#include "architecture/high_level/sound/documents/QeSoundDocumentSet.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeMemoryStream.h"
#include "tests/engine/source/architecture/high_level/sound/documents/QeSoundDocFixtures.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <string>

using namespace qevo;

namespace {

// Generates one bank document in memory and times two readers on it. makeBank writes the samples,
// then the varieties with their nested clips, then the events that play the varieties; bankText
// keeps the result so both benchmarks read the same characters. BenchSamples answers the sample
// lookups for the guids that sampleGuid hands out. The load benchmark reads a configuration once
// and then loads and unloads the bank in turn, while the other builds and drops a pugixml tree.
const uint32_t kSamples = 2000;
const uint32_t kVarieties = 1000;
const uint32_t kClipsPerVariety = 9;
const uint32_t kEvents = 5000;

uint64_t sampleGuid(uint32_t i)
{
    return 0x5A00000000000000ull + i + 1;
}

// The asset handed back is the guid itself cast to a pointer, a distinct non-null token with no
// object behind it, so nothing may read through it. The 4,096 bytes agree with byteCount in the
// bank's samples.
class BenchSamples : public QeSoundSampleSource {
public:
    QEerrno findSample(uint64_t guid, QeSoundSampleAsset** asset, uint32_t* byteCount) override
    {
        // Accepts the base plus 1 to the base plus 2,000, the guids of samples 0 to 1,999; the
        // base itself is not found.
        if (guid <= sampleGuid(0) - 1 || guid > sampleGuid(kSamples - 1))
            return QE_ENOENT;
        *asset = reinterpret_cast<QeSoundSampleAsset*>(uintptr_t(guid));
        *byteCount = 4096;
        return QE_OK;
    }
};

std::string makeBank()
{
    using namespace qetest;
    std::string bank = soundHeader("SoundBank", "bench");
    // snprintf cuts off what does not fit, which would leave broken XML; the longest piece, an
    // event, is a little over 200 characters.
    char line[256];
    snprintf(line, sizeof(line), "<SampleList count=\"%u\">", kSamples);
    bank += line;
    for (uint32_t i = 0; i < kSamples; ++i) {
        snprintf(line, sizeof(line),
                 "<Sample byteCount=\"4096\" channelCount=\"1\" codec=\"pcm\" guid=\"0x%016llx\" sampleRate=\"22050\" "
                 "looping=\"0\" name=\"sample_%u\"/>",
                 static_cast<unsigned long long>(sampleGuid(i)), i);
        bank += line;
    }
    // count is the 1,000 varieties at the top level, while countTotal adds their clips: 1,000 * (9
    // + 1) = 10,000.
    snprintf(line, sizeof(line), "</SampleList><SoundObjectList count=\"%u\" countTotal=\"%u\">", kVarieties,
             kVarieties * (kClipsPerVariety + 1));
    bank += line;
    const std::string common = soundObjectCommon();
    uint32_t clip = 0;
    for (uint32_t v = 0; v < kVarieties; ++v) {
        snprintf(line, sizeof(line), "<Variety id=\"%u\" name=\"variety_%u\">", 1000000 + v, v);
        bank += line + common + "<Selection name=\"selectionMode\" value=\"Random\"/><Weights count=\"0\"/>";
        snprintf(line, sizeof(line), "<Children count=\"%u\">", kClipsPerVariety);
        bank += line;
        for (uint32_t c = 0; c < kClipsPerVariety; ++c, ++clip) {
            snprintf(line, sizeof(line), "<SoundClip id=\"%u\" name=\"clip_%u\">", 2000000 + clip, clip);
            bank += line + common + soundProperty("isMusic", "false") + soundProperty("isSampleLooping", "false");
            snprintf(line, sizeof(line), "<Sample guid=\"0x%016llx\"/></SoundClip>",
                     static_cast<unsigned long long>(sampleGuid(clip % kSamples)));
            bank += line;
        }
        bank += "</Children></Variety>";
    }
    snprintf(line, sizeof(line), "</SoundObjectList><EventList count=\"%u\">", kEvents);
    bank += line;
    for (uint32_t e = 0; e < kEvents; ++e) {
        // Events go round the varieties, five for each: event 4,321 has id 3,004,321 and plays
        // object 1,000,321. The id ranges of varieties, clips and events start a million apart, so
        // they do not meet.
        snprintf(line, sizeof(line),
                 "<Event id=\"%u\" name=\"event_%u\"><ActionList count=\"1\"><Action actionType=\"Play\" "
                 "targetType=\"SoundObject\"><TargetList count=\"1\"><SoundObject id=\"%u\"/></TargetList></Action>"
                 "</ActionList></Event>",
                 3000000 + e, e, 1000000 + e % kVarieties);
        bank += line;
    }
    return bank + "</EventList></SoundBank>";
}

const std::string& bankText()
{
    static const std::string text = makeBank();
    return text;
}

void BM_SoundBankLoad(benchmark::State& state)
{
    const std::string& bank = bankText();
    const std::string config = qetest::soundConfigText();
    QeMemorySystem general(QeAllocDesc("IXO_SOUND_GENERAL"));
    QeMemorySystem descriptions(QeAllocDesc("IXO_SOUND_META_DATA"));
    BenchSamples samples;
    QeSoundDocumentSet set(general, descriptions);
    QeMemoryReadStream configStream(config.data(), uint32_t(config.size()));
    if (set.banks.loadConfig(configStream) != QE_OK) {
        state.SkipWithError("configuration");
        return;
    }
    for (auto _ : state) {
        QeMemoryReadStream stream(bank.data(), uint32_t(bank.size()));
        if (set.banks.loadBank(stream, 1, &samples) != QE_OK) {
            state.SkipWithError("bank");
            return;
        }
        // The bank is unloaded before the next round loads it under the same number 1; with the
        // clock stopped, the result is the load alone.
        state.PauseTiming();
        set.banks.unloadBank(1);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bank.size()));
}
BENCHMARK(BM_SoundBankLoad)->Unit(benchmark::kMillisecond);

void BM_PugixmlParse(benchmark::State& state)
{
    const std::string& bank = bankText();
    for (auto _ : state) {
        pugi::xml_document document;
        // load_buffer copies the text and leaves the original untouched, so that copy is part of
        // the time, as is freeing the tree at the end of each round.
        const pugi::xml_parse_result result = document.load_buffer(bank.data(), bank.size());
        if (!result) {
            state.SkipWithError("pugixml");
            return;
        }
        benchmark::DoNotOptimize(document.first_child());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bank.size()));
}
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
