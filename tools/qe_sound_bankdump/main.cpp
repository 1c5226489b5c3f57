// qe_sound_bankdump --config FILE [--bank FILE]... [--samples DIR]: reads a sound configuration
// and banks the way the sound system does and prints the loaded-bank list. A bank named without
// a folder is looked for beside the configuration, in its "banks" folder. Samples are the files
// of DIR (by default the build's data/sound), each known by the asset id of "sound/<file>".
// Exit 0 when the configuration and every bank loaded.
#include "architecture/high_level/sound/descriptions/QeSoundSampleDescription.h"
#include "architecture/high_level/sound/documents/QeSoundDocumentSet.h"
#include "architecture/high_level/sound/documents/QeSoundSampleSource.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeMemoryStream.h"
#include "sound_files/QeSoundToolFiles.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace qevo;

namespace {

class FolderSamples : public QeSoundSampleSource {
public:
    explicit FolderSamples(const std::string& folder)
    {
        for (const qetool::SoundFile& file : qetool::listSoundFiles(folder))
            sizes[file.guid] = file.size;
    }
    QEerrno findSample(uint64_t guid, QeSoundSampleAsset** asset, uint32_t* byteCount) override
    {
        const auto found = sizes.find(guid);
        if (found == sizes.end())
            return QE_ENOENT;
        // The tool reads no sample data: the asset is only a token the descriptions carry.
        *asset = reinterpret_cast<QeSoundSampleAsset*>(&found->second);
        *byteCount = found->second;
        return QE_OK;
    }
    size_t count() const { return sizes.size(); }

private:
    std::map<uint64_t, uint32_t> sizes;
};

int usage()
{
    fprintf(stderr, "usage: qe_sound_bankdump --config FILE [--bank FILE]... [--samples DIR]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string config, samplesFolder = qetool::defaultSoundSamples();
    std::vector<std::string> banks;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--config") == 0 && i + 1 < argc)
            config = argv[++i];
        else if (strcmp(argv[i], "--bank") == 0 && i + 1 < argc)
            banks.push_back(argv[++i]);
        else if (strcmp(argv[i], "--samples") == 0 && i + 1 < argc)
            samplesFolder = argv[++i];
        else
            return usage();
    }
    if (config.empty())
        return usage();

    QeMemorySystem general(QeAllocDesc("IXO_SOUND_GENERAL"));
    QeMemorySystem descriptions(QeAllocDesc("IXO_SOUND_META_DATA"));
    FolderSamples samples(samplesFolder);
    int failures = 0;
    {
        QeSoundDocumentSet set(general, descriptions);
        qeSoundSetStringTable(&set.names);
        std::vector<uint8_t> text;
        if (!qetool::readWholeFile(config, &text)) {
            fprintf(stderr, "qe_sound_bankdump: cannot read %s\n", config.c_str());
            return 1;
        }
        QeMemoryReadStream configStream(text.data(), uint32_t(text.size()));
        const QEerrno configResult = set.banks.loadConfig(configStream);
        printf("config %s: %d (%u curves, %u listeners, %u presets, %u game parameters, %u mix groups, %u state groups)\n",
               config.c_str(), int(configResult), set.curves.count(), set.listeners.count(), set.spatialPresets.count(),
               set.gameParameters.count(), set.mixGroups.count(), set.states.groupCount());
        failures += configResult != QE_OK;
        uint64_t assetId = 1;
        for (const std::string& name : banks) {
            const std::string path = qetool::soundBankPath(config, name);
            std::vector<uint8_t> bank;
            if (!qetool::readWholeFile(path, &bank)) {
                fprintf(stderr, "qe_sound_bankdump: cannot read %s\n", path.c_str());
                ++failures;
                continue;
            }
            QeMemoryReadStream stream(bank.data(), uint32_t(bank.size()));
            const QEerrno result = set.banks.loadBank(stream, assetId++, &samples);
            printf("bank %s: %d\n", path.c_str(), int(result));
            failures += result != QE_OK;
        }
        // The bank manager's own listing goes to the trace (stderr); the report is stdout alone.
        const uint32_t listed = set.banks.listedCount();
        printf("[QeSound] %u banks loaded\n", unsigned(listed));
        for (uint32_t i = 0; i < listed; ++i)
            printf("[QeSound] %u/%u \"%s\"\n", unsigned(i + 1), unsigned(listed), set.banks.listedBank(i).name);
        qeSoundSetStringTable(nullptr);
    }
    return failures == 0 ? 0 : 1;
}
