// env_render_demo: the environment's sky, sun disc and rain drawn alone in one view, headless on
// the OpenGL device, written to a PNG.
//
//   env_render_demo --wet 0|1 --out FILE [--data DIR] [--views 1|2] [--post NAME=X,Y,Z,W ...]
//                   [--post2 NAME=X,Y,Z,W ...]
//
// --wet 1 rains around the view (wet amount 1), --wet 0 is dry; the sky and sun are the built-in
// dry ones either way, so the two pictures differ by the rain alone. --views 2 splits the screen
// into two views of the same place, one above the other. Each --post (--post2; at most eight in
// all) sets the parameter NAME (such as "glare1_thresholds") of the first (second) view's player
// to the four numbers, as the environment sets a player's post-process values. DIR is the built data folder
// (default: ../data beside the program). The engine runs in a scratch folder holding a link to
// DIR and the demo's own module list (the project's without the game's modules, with the demo's),
// configuration layer (the GL device named, so the picture is drawn even where QE_HEADLESS would
// choose no device) and an empty boot script. Exit status 0 when the file was written, 1
// otherwise, 2 for bad arguments.
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 640, kHeight = 360;

const char* const kUsage = "usage: env_render_demo --wet 0|1 --out FILE [--data DIR] [--views 1|2] "
                           "[--post NAME=X,Y,Z,W ...] [--post2 NAME=X,Y,Z,W ...]\n";
constexpr size_t kMaxPostValues = 8;
constexpr size_t kMaxParameterName = 50;

// The game's modules are left out of the demo's module list: the demo draws without a game.
const char* const kLeftOut[] = {"\"GameModule\"", "\"GameRenderModule\"", "\"SaveSystemModule\"", "\"TestScene\""};

void windowSize(void*, uint32_t* width, uint32_t* height, uint8_t* fullscreen)
{
    *width = kWidth;
    *height = kHeight;
    *fullscreen = 0;
}

bool readText(const fs::path& path, std::string* out)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    *out = text.str();
    return true;
}

// The project's module list without the game's modules, with the demo's module updated last on
// the update thread (before the renderer's flush) and synchronised with the others.
bool demoModuleList(const std::string& project, std::string* out)
{
    std::istringstream lines(project);
    std::string line;
    bool placed[3] = {};
    while (std::getline(lines, line)) {
        bool keep = true;
        for (const char* name : kLeftOut)
            keep = keep && line.find(name) == std::string::npos;
        if (line.find("</modules>") != std::string::npos) {
            *out += "      <module name=\"EnvironmentDemo\" type=\"EnvironmentDemoModule\" contextMask=\"ALWAYS\"/>\n";
            placed[0] = true;
        } else if (line.find("<update module=\"RendererFlush\"/>") != std::string::npos) {
            *out += "      <update module=\"EnvironmentDemo\"/>\n";
            placed[1] = true;
        } else if (line.find("</synchronisation>") != std::string::npos) {
            *out += "      <synchronise module=\"EnvironmentDemo\"/>\n";
            placed[2] = true;
        }
        if (keep)
            *out += line + "\n";
    }
    return placed[0] && placed[1] && placed[2];
}

// "NAME=X,Y,Z,W" of view `view` as the module's "VIEW NAME X Y Z W"; false unless NAME is a plain parameter name and
// the four are numbers (the text goes into the configuration layer).
bool readPostValue(const char* argument, int view, std::string* out)
{
    const char* equals = strchr(argument, '=');
    if (equals == nullptr || equals == argument || size_t(equals - argument) > kMaxParameterName)
        return false;
    for (const char* c = argument; c < equals; ++c)
        if (!(isalnum(static_cast<unsigned char>(*c)) || *c == '_'))
            return false;
    std::string line = std::to_string(view) + " " + std::string(argument, equals);
    const char* at = equals + 1;
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        const double value = strtod(at, &end);
        if (end == at || !std::isfinite(value) || *end != (i < 3 ? ',' : '\0'))
            return false;
        char number[32];
        snprintf(number, sizeof(number), " %.9g", value);
        line += number;
        at = end + (i < 3 ? 1 : 0);
    }
    *out = line;
    return true;
}

std::string configLayer(bool wet, int views, const std::string& file, const std::vector<std::string>& postValues)
{
    std::string post = "<property name=\"views\" value=\"" + std::to_string(views) + "\"/>";
    for (size_t i = 0; i < postValues.size(); ++i)
        post += "<property name=\"post" + std::to_string(i) + "\" value=\"" + postValues[i] + "\"/>";
    return "<?xml version=\"1.0\"?>\n<config>\n"
           "  <configset name=\"Window\"><property name=\"headless\" value=\"true\"/>"
           "<property name=\"fullscreen\" value=\"false\"/></configset>\n"
           "  <configset name=\"DebugOSD\"><property name=\"visible\" value=\"false\"/></configset>\n"
           "  <configset name=\"TimeManager\"><property name=\"mode\" value=\"fixed\"/>"
           "<property name=\"framePacing\" value=\"false\"/></configset>\n"
           "  <configset name=\"Renderer\"><configset name=\"Gfx\"><property name=\"backend\" value=\"gl\"/>"
           "</configset></configset>\n"
           "  <configset name=\"TestScene\"><property name=\"enabled\" value=\"false\"/></configset>\n"
           "  <configset name=\"FrameCapture\"><property name=\"file\" value=\"" +
           file +
           "\"/><property name=\"onRequest\" value=\"true\"/><property name=\"exit\" value=\"true\"/></configset>\n"
           "  <configset name=\"EnvironmentDemo\"><property name=\"wet\" value=\"" +
           std::string(wet ? "true" : "false") + "\"/>" + post + "</configset>\n</config>\n";
}

fs::path programFolder()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}

// Makes the scratch folder; empty on failure.
std::string makeScratch(const fs::path& data, bool wet, int views, const std::string& file,
                        const std::vector<std::string>& postValues)
{
    std::string project;
    if (!readText(data / "system" / "modules.xml", &project)) {
        fprintf(stderr, "env_render_demo: cannot read %s\n", (data / "system" / "modules.xml").c_str());
        return {};
    }
    std::string modules;
    if (!demoModuleList(project, &modules)) {
        fprintf(stderr, "env_render_demo: the project's module list has no place for the demo's module\n");
        return {};
    }
    char pattern[] = "/tmp/env_render_demo_XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return {};
    const fs::path root(pattern);
    std::error_code error;
    fs::create_directory_symlink(data, root / "data", error);
    fs::create_directories(root / "data_win" / "system", error);
    std::ofstream(root / "data_win" / "system" / "modules.xml") << modules;
    std::ofstream(root / "data_win" / "system" / "config_user.xml") << configLayer(wet, views, file, postValues);
    // The game's boot script starts the game's flow, which is not here.
    std::ofstream(root / "data_win" / "system" / "boot_script.lua") << "-- the environment demo boots no flow\n";
    return error ? std::string() : root.string();
}

} // namespace

int main(int argc, char** argv)
{
    int wet = -1;
    std::string out;
    std::vector<std::string> postValues;
    int views = 1;
    bool secondView = false; // a --post2 was given
    fs::path data = programFolder() / ".." / "data";
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        const bool wetValue = hasValue && (strcmp(argv[i + 1], "0") == 0 || strcmp(argv[i + 1], "1") == 0);
        if (strcmp(argv[i], "--wet") == 0 && wetValue) {
            wet = argv[++i][0] - '0';
        } else if (strcmp(argv[i], "--out") == 0 && hasValue) {
            out = argv[++i];
        } else if (strcmp(argv[i], "--data") == 0 && hasValue) {
            data = argv[++i];
        } else if (strcmp(argv[i], "--views") == 0 && hasValue &&
                   (strcmp(argv[i + 1], "1") == 0 || strcmp(argv[i + 1], "2") == 0)) {
            views = argv[++i][0] - '0';
        } else if ((strcmp(argv[i], "--post") == 0 || strcmp(argv[i], "--post2") == 0) && hasValue &&
                   postValues.size() < kMaxPostValues) {
            const int view = argv[i][6] == '2' ? 1 : 0;
            std::string line;
            secondView = secondView || view == 1;
            if (!readPostValue(argv[++i], view, &line)) {
                fputs(kUsage, stderr);
                return 2;
            }
            postValues.push_back(line);
        } else {
            fputs(kUsage, stderr);
            return 2;
        }
    }
    // The file name goes into an XML attribute: characters that would need escaping are refused.
    if (wet < 0 || out.empty() || (secondView && views < 2) || out.find_first_of("\"<>&") != std::string::npos) {
        fputs(kUsage, stderr);
        return 2;
    }
    std::error_code error;
    const fs::path file = fs::absolute(out, error);
    data = fs::absolute(data, error);
    if (error || file.string().size() > 259)
        return 2;
    fs::remove(file, error);

    const std::string root = makeScratch(data, wet == 1, views, file.string(), postValues);
    if (root.empty())
        return 1;
    const fs::path previous = fs::current_path(error);
    if (chdir(root.c_str()) != 0)
        return 1;
    qevo::qeSetDisplayModeQuery(&windowSize, nullptr);
    int status = 1;
    {
        qevo::QeUpdateTask updateTask;
        qevo::QeRenderTask renderTask;
        qevo::QeApplication2 app;
        if (app.initialise(&updateTask, &renderTask, 0, nullptr) == qevo::QE_OK)
            app.runLoop();
        app.cleanUp();
    }
    if (chdir(previous.c_str()) != 0)
        status = 1;
    fs::remove_all(root, error);
    if (fs::exists(file)) {
        printf("env_render_demo: wrote %s (%s)\n", file.c_str(), wet == 1 ? "wet" : "dry");
        status = 0;
    } else {
        fprintf(stderr, "env_render_demo: no frame was written\n");
    }
    return status;
}
