// track_builder: builds a track's volumes and splines from its centre-line source and answers
// track-space queries from the command line.
//   track_builder build <source.xml>
//   track_builder query <source.xml> [--distance-at X Y Z] [--transform-at D] [--volume-at-distance D]
//   track_builder generate [--volumes N] [--length L] [--pit-lane] [--start-shortcut] [--opened-for S] [--vip-shortcut] [--train] [--jump] <out.xml>
//   track_builder documents <source.xml> <out prefix>   # <prefix>_splines.xml, _design.xml, _art.xml
//   track_builder dump [--splines F] [--design F] [--art F] [--values F.gvdb] <source.xml>
//   track_builder ground <source.xml> <out.txt>   # the main track's ground, a ground_builder source
//   track_builder world <source.xml> <out prefix> [<sequencer.xml>...]  # <prefix>_templates.xml,
//                                                  # _instances.xml, _bundle.xml, _render_bundle.xml;
//                                                  # each sequencer document as _sequencer_<n>.xml
//   track_builder render <source.xml> <data folder> <name>  # <data folder>/tracks/<name>_render/
//   track_builder ailines <source.xml> <out.xml> [--report]  # the AI spline document (racing line
//                                                            # "ai_line_0"); --report compares it with the centre line
// generate writes a test track (a circle of equal chords), not game content; with --opened-for
// the start shortcut is taken only while open, and the track's event graph opens it for S seconds
// when the track loads. dump reads the
// documents through the game's readers (the source gives the AI main spline without a spline
// document; the game-value file the environment records).
#include "QeToolFile.h"
#include "builder/TrackDocuments.h"
#include "builder/TrackRacingLine.h"
#include "builder/TrackGround.h"
#include "builder/TrackSource.h"
#include "builder/TrackRender.h"
#include "builder/TrackWorld.h"

#include "ai/splines/AISpline.h"
#include "base/core/memory/QeMemorySystem.h"
#include "game_values/GameValueDatabase.h"
#include "track_data/EnvironmentRecords.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace qevo;

// Every bad command line ends here. The return value 2 becomes the process's exit code, which
// tells a misused command apart from a command that ran and failed (1). The text goes to stderr,
// so it never mixes with results that a script reads from stdout.
static int usage()
{
    fprintf(stderr, "usage: track_builder build <source.xml>\n"
                    "       track_builder query <source.xml> [--distance-at X Y Z] [--transform-at D] [--volume-at-distance D]\n"
                    "       track_builder generate [--volumes N] [--length L] [--pit-lane] [--start-shortcut] [--opened-for S] [--vip-shortcut] [--train] [--jump] <out.xml>\n"
                    "       track_builder documents <source.xml> <out prefix>\n"
                    "       track_builder dump [--splines F] [--design F] [--art F] [--values F.gvdb] <source.xml>\n"
                    "       track_builder ground <source.xml> <out.txt>\n"
                    "       track_builder world <source.xml> <out prefix> [<sequencer.xml>...]\n"
                    "       track_builder render <source.xml> <data folder> <name>\n"
                    "       track_builder ailines <source.xml> <out.xml> [--report]\n");
    return 2;
}

// Accepts the text only when strtof used all of it: "12.5" passes, "12m" fails because end stops
// at the 'm', and "" fails because end never moves from the start. `out` is written even on
// failure, so callers must look at the result first. strtof also takes "nan" and "inf", which is
// why generate tests ranges on top of this.
static bool parseFloat(const char* text, float* out)
{
    char* end = nullptr;
    *out = strtof(text, &end);
    return end != text && *end == '\0';
}

// Prints "<kind>_<list index>_v<volume id>" without a newline, so the caller can go on with the
// same line. `v` must not be null; the callers test it first.
static void printVolumeName(const game::TrackVolume* v)
{
    printf("%s_%d_v%d", v->list->getKindName(), v->list->index, int(v->id));
}

// Reads and builds a source into `space` and `splines`; false (reported) on failure.
static bool loadTrack(const char* path, qetool::TrackSource* source, game::TrackSpace& space, game::TrackSplineSet& splines)
{
    // Parsing comes first, because the build works from the filled source. The two steps have
    // separate messages, so a file that cannot be read as a source is told apart from one that
    // reads but cannot be built.
    if (qetool::readTrackSourceFile(path, source) != QE_OK) {
        fprintf(stderr, "track_builder: %s is not a valid track source\n", path);
        return false;
    }
    if (qetool::buildTrackSpace(*source, space, splines) != QE_OK) {
        fprintf(stderr, "track_builder: cannot build %s\n", path);
        return false;
    }
    return true;
}

// Serves two commands after the same load: with `summary` it prints the lengths and the volume
// lists and ignores argc and argv, otherwise it treats argv as a run of query options. A track
// that does not load gives 1 before anything is printed to stdout.
static int build(const char* path, bool summary, int argc, char** argv)
{
    qetool::TrackSource source;
    game::TrackSpace space(qeGetSystemPool(), 0);
    game::TrackSplineSet splines(qeGetSystemPool());
    if (!loadTrack(path, &source, space, splines))
        return 1;
    if (summary) {
        printf("track %s: main length %.3f\n", source.name.c_str(), space.getMainLength());
        // One line for each volume list, with the list's own length and the two main-track
        // distances where it joins.
        for (uint32_t i = 0; i < space.getListCount(); ++i) {
            const game::TrackVolumeList* list = space.getList(i);
            printf("%s_%d: %u volumes, length %.3f, joins main %.3f to %.3f\n", list->getKindName(), list->index,
                   list->getVolumeCount(), space.getSplineLength(list->kind, list->index), list->startDistance,
                   list->endDistance);
        }
        return 0;
    }
    // Options are answered in the order given and may be repeated. Each answer is printed at once,
    // so a bad option late on the line ends in the usage text after the earlier answers are
    // already out.
    for (int i = 0; i < argc; ++i) {
        float a = 0.0f, b = 0.0f, c = 0.0f;
        // The operands are parsed inside the condition, so a missing or malformed number makes the
        // whole test fail and falls through to the usage branch. With i = 0 the option needs argc
        // of at least 4, as i + 3 must still be a valid index.
        if (strcmp(argv[i], "--distance-at") == 0 && i + 3 < argc && parseFloat(argv[i + 1], &a) && parseFloat(argv[i + 2], &b) && parseFloat(argv[i + 3], &c)) {
            QeMatrix4 m;
            // The distance query takes a whole transform, but the command line gives only a point.
            // The identity supplies the axes, and the point goes into row 3, which holds the
            // position.
            qeMatrixIdentity(&m);
            m.row[3] = QeVector4{a, b, c, 1.0f};
            const game::TrackVolume* v = space.findVolumeAt(m.row[3], nullptr, false);
            // The volume is looked up first, so a point that lies in none prints "none 0" instead
            // of a distance with no volume to name.
            if (v == nullptr) {
                printf("none 0\n");
            } else {
                printVolumeName(v);
                printf(" %.3f\n", space.getTrackDistanceAt(m, nullptr));
            }
            // Skips the three operands; the loop's own ++i then steps past the option. From i = 0
            // this gives 3, then 4, the next option.
            i += 3;
        } else if (strcmp(argv[i], "--transform-at") == 0 && i + 1 < argc && parseFloat(argv[i + 1], &a)) {
            QeMatrix4 m;
            // `m` is read only when the call succeeds; on failure the line just repeats the
            // distance asked for.
            if (!space.getTransformAtDistance(&m, a, nullptr)) {
                printf("transform-at %g: none\n", a);
            } else {
                // The distance is measured back from the transform just found, and the volume is
                // looked up at that measured distance, not at `a`. The "samples" figure printed
                // below is this same round trip, so it can be compared with the distance asked
                // for.
                const game::TrackVolume* v = space.findVolumeAtDistance(space.getTrackDistanceAt(m, nullptr), nullptr);
                printf("transform-at %g: samples %.3f position %.3f %.3f %.3f forward %.3f %.3f %.3f", a,
                       space.getTrackDistanceAt(m, nullptr), m.row[3].x, m.row[3].y, m.row[3].z, m.row[2].x, m.row[2].y,
                       m.row[2].z);
                // The volume is an optional ending of the line: without one, " in ..." is left out
                // and the newline still closes the answer.
                if (v != nullptr) {
                    printf(" in ");
                    printVolumeName(v);
                }
                printf("\n");
            }
            i += 1;
        } else if (strcmp(argv[i], "--volume-at-distance") == 0 && i + 1 < argc && parseFloat(argv[i + 1], &a)) {
            const game::TrackVolume* v = space.findVolumeAtDistance(a, nullptr);
            if (v == nullptr) {
                printf("none\n");
            } else {
                printVolumeName(v);
                printf("\n");
            }
            i += 1;
        } else {
            // Also reached by a known option whose operands are missing or are not numbers.
            return usage();
        }
    }
    return 0;
}

// Fills the test track's options from the arguments, keeping the defaults for those not named,
// then writes the source text in one go. Nothing is written until the whole line has been
// accepted, so a bad option leaves an existing output file as it was.
static int generate(int argc, char** argv)
{
    qetool::TestTrackOptions options;
    const char* out = nullptr;
    for (int i = 0; i < argc; ++i) {
        float value = 0.0f;
        // True only when a value follows. A "--length" at the very end is therefore not numbered,
        // and as it starts with '-' it cannot be taken for the output path either, so it ends in
        // the usage text.
        const bool numbered = (strcmp(argv[i], "--volumes") == 0 || strcmp(argv[i], "--length") == 0) && i + 1 < argc;
        if (strcmp(argv[i], "--opened-for") == 0 && i + 1 < argc) {
            // The range is written as a negated "inside" test on purpose: every comparison with
            // NaN is false, so "nan" is refused here, while a plain "value <= 0 || value > max"
            // would let it through. The two range checks below use the same form.
            if (!parseFloat(argv[i + 1], &value) || !(value > 0.0f && value <= qetool::kMaxShortcutOpenSeconds)) {
                fprintf(stderr, "track_builder: --opened-for wants seconds above 0 up to %.0f, not %s\n",
                        double(qetool::kMaxShortcutOpenSeconds), argv[i + 1]);
                return 1;
            }
            // The time has meaning only for a shortcut that needs activation, so both are set
            // together. Whether the track has a start shortcut at all is left to its own option.
            options.shortcutNeedsActivation = true;
            options.shortcutOpenedFor = value;
            ++i;
        } else if (numbered && strcmp(argv[i], "--volumes") == 0) {
            if (!parseFloat(argv[i + 1], &value) || !(value >= 3.0f && value <= float(qetool::kMaxTrackPoints))) {
                fprintf(stderr, "track_builder: --volumes wants a number from 3 to %u, not %s\n", qetool::kMaxTrackPoints,
                        argv[i + 1]);
                return 1;
            }
            // The cast drops the fraction, so "12.7" gives 12 volumes. The range check before it
            // keeps the result at 3 or more and within what uint32_t can hold.
            options.volumeCount = uint32_t(value);
            ++i;
        } else if (numbered) {
            if (!parseFloat(argv[i + 1], &value) ||
                !(value >= qetool::kMinMainTrackLength && value <= qetool::kMaxMainTrackLength)) {
                fprintf(stderr, "track_builder: --length wants a number from %.0f to %.0f, not %s\n",
                        double(qetool::kMinMainTrackLength), double(qetool::kMaxMainTrackLength), argv[i + 1]);
                return 1;
            }
            options.length = value;
            ++i;
        } else if (strcmp(argv[i], "--pit-lane") == 0) {
            options.pitLane = true;
        } else if (strcmp(argv[i], "--start-shortcut") == 0) {
            options.startShortcut = true;
        } else if (strcmp(argv[i], "--vip-shortcut") == 0) {
            options.vipShortcut = true;
        } else if (strcmp(argv[i], "--train") == 0) {
            options.train = true;
        } else if (strcmp(argv[i], "--jump") == 0) {
            // The first argument without a leading '-' is the output path, wherever it stands
            // among the options. A second one finds `out` already set and falls to the usage
            // branch.
            options.jump = true;
        } else if (argv[i][0] != '-' && out == nullptr) {
            out = argv[i];
        } else {
            return usage();
        }
    }
    if (out == nullptr)
        return usage();
    const std::string text = qetool::writeTrackSource(qetool::makeTestTrack(options));
    if (!qetool::writeFile(out, text.data(), text.size())) {
        fprintf(stderr, "track_builder: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

// Builds the track and writes its three documents beside each other, with the prefix used as it
// stands: "out/oval" gives "out/oval_splines.xml" and so on. Writing stops at the first file that
// fails, and those written before it stay on disk.
static int documents(const char* path, const char* prefix)
{
    qetool::TrackSource source;
    game::TrackSpace space(qeGetSystemPool(), 0);
    game::TrackSplineSet splines(qeGetSystemPool());
    if (!loadTrack(path, &source, space, splines))
        return 1;
    // The cameras are handed over from the source on their own, as a separate argument beside the
    // built space and splines.
    const qetool::TrackDocuments docs = qetool::writeTrackDocuments(space, splines, source.cameras);
    // The table holds pointers into `docs`, so `docs` must stay alive and unchanged until the loop
    // has finished.
    const struct {
        const char* suffix;
        const std::string* text;
    } files[] = {{"_splines.xml", &docs.splines}, {"_design.xml", &docs.design}, {"_art.xml", &docs.art}};
    for (const auto& f : files) {
        const std::string name = std::string(prefix) + f.suffix;
        if (!qetool::writeFile(name.c_str(), f.text->data(), f.text->size())) {
            fprintf(stderr, "track_builder: cannot write %s\n", name.c_str());
            return 1;
        }
    }
    return 0;
}

static int ground(const char* path, const char* out)
{
    qetool::TrackSource source;
    game::TrackSpace space(qeGetSystemPool(), 0);
    game::TrackSplineSet splines(qeGetSystemPool());
    if (!loadTrack(path, &source, space, splines))
        return 1;
    uint32_t triangles = 0;
    const std::string text = qetool::writeTrackGround(space, &triangles);
    // An empty text counts as a failure and is tested first, so no empty ground file is created.
    // Both cases share one message.
    if (text.empty() || !qetool::writeFile(out, text.data(), text.size())) {
        fprintf(stderr, "track_builder: cannot write the ground of %s to %s\n", path, out);
        return 1;
    }
    printf("track %s: ground of %u triangles\n", source.name.c_str(), triangles);
    return 0;
}

// The track's world objects and bundle; the track is named by the prefix's file name.
static int world(const char* path, const char* prefix, int sequencerCount, char** sequencerPaths)
{
    std::vector<std::string> sequencers;
    // The sequencer documents are read before the track is loaded, so an unreadable one stops the
    // command before any output. Their order on the command line is kept, because their place in
    // the list gives them their number.
    for (int i = 0; i < sequencerCount; ++i) {
        std::string text;
        if (!qetool::readFile(sequencerPaths[i], &text)) {
            fprintf(stderr, "track_builder: cannot read the sequencer document %s\n", sequencerPaths[i]);
            return 1;
        }
        sequencers.push_back(text);
    }
    qetool::TrackSource source;
    game::TrackSpace space(qeGetSystemPool(), 0);
    game::TrackSplineSet splines(qeGetSystemPool());
    if (!loadTrack(path, &source, space, splines))
        return 1;
    // Only the part after the last '/' names the track: "data/tracks/oval" gives "oval", and a
    // prefix without a slash is the name itself.
    const char* slash = strrchr(prefix, '/');
    const std::string name = slash != nullptr ? slash + 1 : prefix;
    const qetool::TrackWorld content =
        qetool::writeTrackWorld(space, name.c_str(), source.cameras, source.movers, source.objects, source.modes, sequencers,
                                source.branches);
    // An empty object list is how writeTrackWorld reports a space without a main track; its
    // documents are empty then, so this check must come before the writing.
    if (content.objects.empty()) {
        fprintf(stderr, "track_builder: %s has no main track to place objects on\n", path);
        return 1;
    }
    const struct {
        const char* suffix;
        const std::string* text;
    } files[] = {{"_templates.xml", &content.templates},
                 {"_instances.xml", &content.instances},
                 {"_bundle.xml", &content.bundle},
                 {"_render_bundle.xml", &content.renderBundle}};
    for (const auto& f : files) {
        const std::string out = std::string(prefix) + f.suffix;
        if (!qetool::writeFile(out.c_str(), f.text->data(), f.text->size())) {
            fprintf(stderr, "track_builder: cannot write %s\n", out.c_str());
            return 1;
        }
    }
    // The data folder is the prefix's grandparent: "<data>/tracks/<name>".
    const std::string data = std::string(prefix).substr(0, std::string(prefix).rfind('/') + 1) + "../";
    const size_t skip = std::string("iaid://ixo_package/").size();
    for (const qetool::TrackWorldDocument& d : content.documents) {
        const std::string out = data + d.uri.substr(skip);
        if (!qetool::writeFile(out.c_str(), d.text.data(), d.text.size())) {
            fprintf(stderr, "track_builder: cannot write %s\n", out.c_str());
            return 1;
        }
    }
    printf("track %s: %zu objects\n", name.c_str(), content.objects.size());
    return 0;
}

// The track's render content (models, textures, materials) under the data folder. The name must
// be a plain lower-case word: it becomes file and asset names.
static int render(const char* path, const char* folder, const char* name)
{
    // strspn gives the length of the leading run of allowed characters, so it equals strlen only
    // when every character is allowed. The empty name needs its own test, because 0 equals 0 would
    // pass. Refusing '/' and '.' also keeps the name to a single folder level in the paths below.
    if (name[0] == '\0' || strspn(name, "abcdefghijklmnopqrstuvwxyz0123456789_") != strlen(name)) {
        fprintf(stderr, "track_builder: \"%s\" is not a track name (lower-case letters, digits, _)\n", name);
        return 1;
    }
    qetool::TrackSource source;
    game::TrackSpace space(qeGetSystemPool(), 0);
    game::TrackSplineSet splines(qeGetSystemPool());
    if (!loadTrack(path, &source, space, splines))
        return 1;
    std::vector<qetool::TrackRenderFile> files;
    std::string error;
    if (!qetool::writeTrackRender(space, name, &files, &error)) {
        fprintf(stderr, "track_builder: cannot make the render content of %s: %s\n", path, error.c_str());
        return 1;
    }
    const std::string root = std::string(folder) + "/tracks/" + name + "_render";
    std::error_code ec;
    // The error_code form reports through `ec` instead of throwing. The folder has to exist before
    // the files are written into it.
    std::filesystem::create_directories(root, ec);
    for (const qetool::TrackRenderFile& f : files) {
        // Each file's path is relative to the data folder, not to `root`, so only the folder is
        // put in front.
        const std::string out = std::string(folder) + "/" + f.path;
        if (!qetool::writeFile(out.c_str(), f.bytes.data(), f.bytes.size())) {
            fprintf(stderr, "track_builder: cannot write %s\n", out.c_str());
            return 1;
        }
    }
    printf("track %s: %zu render files\n", name, files.size());
    return 0;
}

// Takes the options and the one source path in any order. The documents are read as the line is
// parsed; the source and the game values are loaded afterwards, once the line is known to be
// complete.
static int dump(int argc, char** argv)
{
    qetool::TrackDocumentInputs inputs;
    const char* values = nullptr;
    const char* sourcePath = nullptr;
    for (int i = 0; i < argc; ++i) {
        // Picks the buffer the option fills, or null for any other argument, so the three document
        // options share one reading branch.
        std::vector<uint8_t>* doc = strcmp(argv[i], "--splines") == 0  ? &inputs.splines
                                    : strcmp(argv[i], "--design") == 0 ? &inputs.design
                                    : strcmp(argv[i], "--art") == 0    ? &inputs.art
                                                                       : nullptr;
        if (doc != nullptr && i + 1 < argc) {
            // The increment moves `i` onto the file name, so the message below names the file and
            // not the option.
            if (!qetool::readFile(argv[++i], doc)) {
                fprintf(stderr, "track_builder: cannot read %s\n", argv[i]);
                return 1;
            }
        } else if (strcmp(argv[i], "--values") == 0 && i + 1 < argc) {
            values = argv[++i];
        } else if (argv[i][0] != '-' && sourcePath == nullptr) {
            sourcePath = argv[i];
        } else {
            return usage();
        }
    }
    if (sourcePath == nullptr)
        return usage();
    qetool::TrackSource source;
    game::TrackSpace built(qeGetSystemPool(), 0);
    game::TrackSplineSet builtSplines(qeGetSystemPool());
    if (!loadTrack(sourcePath, &source, built, builtSplines))
        return 1;
    // The racing line stands in for the track's AI main spline.
    game::AISpline aiMain(qeGetSystemPool(), *builtSplines.trackSplines[0]->knotSpline, "main", game::AISpline::kMain,
                          nullptr, nullptr);
    // `inputs` keeps only a pointer, so `aiMain`, and the built splines it was made from, must
    // outlive the dump.
    inputs.aiMainSpline = &aiMain;
    game::GameValueDatabase database;
    if (database.initialise(&qeGetSystemPool(), nullptr) != QE_OK)
        return 1;
    // The database is initialised in any case; without "--values" it just has no file read into
    // it.
    if (values != nullptr) {
        std::string bytes;
        if (!qetool::readFile(values, &bytes) || database.readFile(bytes.data(), uint32_t(bytes.size())) != QE_OK) {
            fprintf(stderr, "track_builder: cannot read the game values %s\n", values);
            return 1;
        }
    }
    {
        // The inner block ends the lists' life before the database is shut down.
        // `inputs.environment` points at them, so the dump has to run inside the block too.
        game::EnvironmentRecordLists environment(qeGetSystemPool());
        inputs.environment = &environment;
        const std::string text = qetool::dumpTrackDocuments(inputs);
        fwrite(text.data(), 1, text.size(), stdout);
    }
    database.shutdown();
    return 0;
}

// The radius is the inverse of the curvature: 0.02 1/m prints as 50.0 m. A line with no curvature
// prints 0.0 instead of dividing by zero. The name is padded to ten characters so that the rows of
// a report line up.
static void printFigures(const char* what, const qetool::RacingLineFigures& f)
{
    printf("%-10s length %.3f m, largest curvature %.5f 1/m (radius %.1f m), smallest margin %.3f m\n", what,
           double(f.length), double(f.largestCurvature), f.largestCurvature > 0.0f ? double(1.0f / f.largestCurvature) : 0.0,
           double(f.smallestMargin));
}

static int aiLines(const char* path, const char* out, bool report)
{
    qetool::TrackSource source;
    game::TrackSpace space(qeGetSystemPool(), 0);
    game::TrackSplineSet splines(qeGetSystemPool());
    if (!loadTrack(path, &source, space, splines))
        return 1;
    const std::vector<QeVector4> line = qetool::trackRacingLineKnots(space);
    // A closed line needs at least three knots; fewer is taken as a space without a main track,
    // and nothing is written.
    if (line.size() < 3) {
        fprintf(stderr, "track_builder: %s has no main track to lay a racing line on\n", path);
        return 1;
    }
    const std::string document = qetool::writeAISplineDocument(line);
    if (!qetool::writeFile(out, document.data(), document.size())) {
        fprintf(stderr, "track_builder: cannot write %s\n", out);
        return 1;
    }
    // The report comes after the document is on disk and does not change it. Both rows are
    // measured by the same function in the same space, so the racing line's figures compare
    // directly with those of the centre line.
    if (report) {
        printf("track %s: %zu knots\n", source.name.c_str(), line.size());
        printFigures(qetool::kMainRacingLineName, qetool::measureRacingLine(space, line));
        printFigures("centre", qetool::measureRacingLine(space, qetool::trackCentreKnots(space)));
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    // generate and dump parse their own arguments and print the usage themselves when something is
    // lacking, so they are tried before the check that a third argument exists.
    if (strcmp(argv[1], "generate") == 0)
        return generate(argc - 2, argv + 2);
    if (strcmp(argv[1], "dump") == 0)
        return dump(argc - 2, argv + 2);
    // The exact count is part of the match, which makes argv[2] and argv[3] valid to read. With
    // another count the name matches nothing further down, and the last line prints the usage.
    if (strcmp(argv[1], "documents") == 0 && argc == 4)
        return documents(argv[2], argv[3]);
    // From here on each command reads argv[2]; build and query have no count check of their own
    // and rely on this one.
    if (argc < 3)
        return usage();
    if (strcmp(argv[1], "ground") == 0 && argc == 4)
        return ground(argv[2], argv[3]);
    // Everything after the prefix is a sequencer document; with none, the count is 0 and the loop
    // over them does not run.
    if (strcmp(argv[1], "world") == 0 && argc >= 4)
        return world(argv[2], argv[3], argc - 4, argv + 4);
    if (strcmp(argv[1], "render") == 0 && argc == 5)
        return render(argv[2], argv[3], argv[4]);
    // The fifth argument is accepted only if it is "--report", so argc == 5 alone can serve as the
    // report flag in the call.
    if (strcmp(argv[1], "ailines") == 0 && (argc == 4 || (argc == 5 && strcmp(argv[4], "--report") == 0)))
        return aiLines(argv[2], argv[3], argc == 5);
    if (strcmp(argv[1], "build") == 0)
        return build(argv[2], true, 0, nullptr);
    // Without options the count is 0: the track is still loaded and built, so the exit code tells
    // whether the source is valid, and nothing is printed to stdout.
    if (strcmp(argv[1], "query") == 0)
        return build(argv[2], false, argc - 3, argv + 3);
    return usage();
}
