// The track builder's documents read back through the game's readers, in both document forms,
// and the default volumes of a track read without its design document.
#include "builder/TrackDocuments.h"

#include "ai/splines/AISpline.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlConvert.h"
#include "base/core/xml/QeXmlReader.h"
#include "runtime/source/track_data/TrackSpaceTestTracks.h"
#include "track_data/TrackVolumeList.h"
#include "ui/splines/SegmentedSpline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

// Builds a branched test track, writes it out as spline, design and art documents, and checks the
// text dump made by reading those documents back. The documents go in either as their raw text
// bytes or, through toBinary, in the binary XML form, and both must dump the same. The other cases
// leave documents out to see the default volumes, or search the design text for its cover
// properties.
std::vector<uint8_t> bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Parses the text and writes it again in binary form from the same reader, so the reader has to be
// opened first. A failed step is recorded but does not stop the function, which then returns
// whatever bytes were written.
std::vector<uint8_t> toBinary(const std::string& text)
{
    QeMemoryReadStream in(text.data(), uint32_t(text.size()));
    QeXmlReader reader(&in, &qeGetSystemPool(), 2048);
    // The stream writes straight into this buffer, so it is sized up front at twice the text plus
    // 1024 bytes (1000 characters give 3024) and must not be resized until writing ends. The
    // resize below then cuts off the unused tail.
    std::vector<uint8_t> out(text.size() * 2 + 1024);
    QeMemoryStream stream(out.data(), uint32_t(out.size()));
    EXPECT_EQ(reader.open(), QE_OK);
    EXPECT_EQ(qeXmlWriteBinary(reader, stream, 1), QE_OK);
    out.resize(stream.tell());
    return out;
}

// Members are destroyed in reverse order, so aiMain, which is built from a knot spline owned by
// the track, goes before the track does. Keep track declared first.
struct BranchTrack {
    BranchTrack()
    {
        qetool::TestTrackOptions options;
        options.pitLane = options.startShortcut = true;
        track = buildTestTrack(options);
        docs = qetool::writeTrackDocuments(track->space, track->splines);
        aiMain = std::make_unique<game::AISpline>(qeGetSystemPool(), *track->splines.trackSplines[0]->knotSpline, "main",
                                                  game::AISpline::kMain, nullptr, nullptr);
    }
    std::unique_ptr<BuiltTrack> track;
    qetool::TrackDocuments docs;
    std::unique_ptr<game::AISpline> aiMain;
};

} // namespace

TEST(TrackDocumentDump, DocumentsReadBackInBothForms)
{
    BranchTrack b;
    qetool::TrackDocumentInputs text;
    text.splines = bytes(b.docs.splines);
    text.design = bytes(b.docs.design);
    text.art = bytes(b.docs.art);
    const std::string dump = qetool::dumpTrackDocuments(text);
    // Three track splines are the main, the pit lane and the shortcut.
    EXPECT_NE(dump.find("splines: 3 track, 1 ai"), std::string::npos) << dump;
    // Main first, then the pit lane and the shortcut, each with its build-made join volume.
    EXPECT_NE(dump.find("main 0: 100\npit 1: 13 (end point)\nshortcut 2: 13 (end point)\n"), std::string::npos) << dump;
    // The indents are part of the match: two spaces for a property under its volume, four for a
    // value under its property.
    EXPECT_NE(dump.find("shortcut_0_v6:\n  alternative_start\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("pit_0_v0:\n  no_reset\n  pit_warning\n    pit warning name = PitSign$1, priority = 1\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("main_0_v0:\n  camera_up\n    up = 0.000000, 1.000000, 0.000000\n  ai_hint\n"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("post_event_camera\n    camera name = Cam$1\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("layer 1: 3 lists"), std::string::npos) << dump;

    qetool::TrackDocumentInputs binary;
    binary.splines = toBinary(b.docs.splines);
    binary.design = toBinary(b.docs.design);
    binary.art = toBinary(b.docs.art);
    // If toBinary handed the text back unchanged, the equal dumps below would prove nothing about
    // the binary form.
    ASSERT_NE(binary.design, text.design);
    EXPECT_EQ(qetool::dumpTrackDocuments(binary), dump);
}

TEST(TrackDocumentDump, WithoutDocumentsTheDefaultVolumesStand)
{
    BranchTrack b;
    qetool::TrackDocumentInputs splinesOnly;
    splinesOnly.splines = bytes(b.docs.splines);
    const std::string dump = qetool::dumpTrackDocuments(splinesOnly);
    // 150 + 15 + 15 read; the build adds a join volume before each branch.
    EXPECT_NE(dump.find("main 0: 150\npit 1: 16 (end point)\nshortcut 2: 16 (end point)\n"), std::string::npos) << dump;
    // Counted from zero, the last of the 15 volumes read is v14. The end point is expected there
    // although the join volume brings the count to 16.
    EXPECT_NE(dump.find("pit_0_v14:\n  end_point\n    w = -20.000000, 20.000000 h = -5.000000, 15.000000\n"),
              std::string::npos)
        << dump;
    EXPECT_EQ(dump.find("layer 1"), std::string::npos) << "no art document, no art layer";

    qetool::TrackDocumentInputs none;
    // With no documents at all, the main spline comes from this AI spline. It is passed as a raw
    // pointer, so b has to outlive the dump.
    none.aiMainSpline = b.aiMain.get();
    const std::string bare = qetool::dumpTrackDocuments(none);
    EXPECT_NE(bare.find("splines: 1 track, 0 ai"), std::string::npos) << bare;
    // There is no branch here, hence no join volume, and the count stays at the 150 generated.
    EXPECT_NE(bare.find("main 0: 150\n"), std::string::npos) << bare;
}

TEST(TrackDocumentDump, DataTracksMarkTheBridge)
{
    std::unique_ptr<BuiltTrack> figure8 = buildDataTrack("figure8.xml");
    const qetool::TrackDocuments docs = qetool::writeTrackDocuments(figure8->space, figure8->splines);
    EXPECT_NE(docs.design.find("<Property type=\"under_cover\"/>"), std::string::npos);
    EXPECT_NE(docs.design.find("<Property type=\"no_reset\"/>"), std::string::npos);
    std::unique_ptr<BuiltTrack> oval = buildDataTrack("oval.xml");
    const qetool::TrackDocuments flat = qetool::writeTrackDocuments(oval->space, oval->splines);
    // A flat track has no bridge: only its canopy is under cover.
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        // The search resumes one character after a hit, so overlapping matches count too: "aa" is
        // found twice in "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    // Without this check the equality below would also hold for 0 and 0.
    EXPECT_GT(count(flat.design, "under_cover"), 0u);
    EXPECT_EQ(count(flat.design, "under_cover"), count(flat.design, "Sky_Name=\"canopy\""));
}
