// A sound system started on the null OpenAL driver with test pools and every log line kept;
// shut down (and checked to have given every block back) when the rig goes.
#pragma once
#include "architecture/high_level/sound/QeSoundLog.h"
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qetest {

struct QeSoundLine {
    qevo::QeSoundLogLevel level;
    std::string text;
};

class QeSoundRig {
public:
    QeSoundRig()
    {
        lines = &kept;
        qevo::qeSoundSetLogSink(&keep);
        settings.verbosity = qevo::QE_SOUND_LOG_DETAIL;
    }
    ~QeSoundRig()
    {
        qevo::soundSystemShutdown();
        qevo::qeSoundTakeStatus();
        qevo::qeSoundSetLogSink(nullptr);
        qevo::qeSoundSetVerbosity(qevo::QE_SOUND_LOG_WARNING);
        lines = nullptr;
        EXPECT_EQ(general.getLiveCount(), 0);
        EXPECT_EQ(instances.getLiveCount(), 0);
    }
    // Initialises and takes the status word.
    int32_t start()
    {
        qevo::soundSystemInitialise(settings, nullptr, general, descriptions, instances, nullptr);
        return qevo::qeSoundTakeStatus();
    }
    bool logged(const std::string& text) const
    {
        for (const QeSoundLine& line : kept)
            if (line.text == text)
                return true;
        return false;
    }
    bool loggedPrefix(const std::string& prefix) const
    {
        for (const QeSoundLine& line : kept)
            if (line.text.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

    qevo::QeSoundSettings settings;
    QeTestPool general, descriptions, instances;
    std::vector<QeSoundLine> kept;

private:
    static void keep(qevo::QeSoundLogLevel level, const char* text) { lines->push_back({level, text}); }
    static inline std::vector<QeSoundLine>* lines = nullptr;
};

} // namespace qetest
