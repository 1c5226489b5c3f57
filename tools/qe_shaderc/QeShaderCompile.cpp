// HLSL -> SPIR-V -> GLSL 4.50 and reflection. The reflection is told in HLSL terms, as the
// engine's shader queries expect them: glslang stores a row_major matrix as SPIR-V ColMajor
// with rows and columns swapped, names the globals block "$Global", and with --hlsl-offsets
// lays buffers out with the HLSL packing rules. glslang runs with --hlsl-iomap and one binding
// range per register class (b from 0, t from 32, s from 64) so registers survive into SPIR-V
// and unassigned ones are given free registers of their class.
#include "QeShaderCompile.h"

#include "renderer/device/shader_reflection/QeGfxShaderFormat.h"

#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Turns one HLSL entry point into OpenGL GLSL plus a description of its buffers, resources,
// texture units and inputs, and packs the result into a byte container. compileShader checks the
// includes, makes a temporary folder, runs glslang to get SPIR-V, lets Reflector fill the result
// and rewrite bindings and locations through SPIRV-Cross, and has glslang check the generated
// text; a failing step ends the run. writeShaderContainer then serialises the filled result. The
// child's pid and the folder path are global because the signal handler needs them, so one compile
// runs at a time.
extern char** environ;

namespace qetool {

using namespace qevo;

namespace {

// Start of each register class's range in the SPIR-V bindings. hlslToSpirv passes these to glslang
// and registerOf subtracts them again, so t3 travels as 35 and s3 as 67, and both come back as 3.
// The gaps of 32 leave room for the 16 registers a class may use.
constexpr uint32_t uboBindingBase = 0;
constexpr uint32_t textureBindingBase = 32;
constexpr uint32_t samplerBindingBase = 64;

const char* glslangProgram()
{
    const char* path = getenv("QE_GLSLANG");
    return path != nullptr && path[0] != 0 ? path : "glslangValidator";
}

// The compiler's pid while it runs, so a signal that ends this tool ends it too.
volatile sig_atomic_t runningChild = 0;

// Seconds a compiler run may take (QE_SHADERC_TIME_LIMIT overrides); a shader that takes longer
// is stuck, not slow.
unsigned timeLimitSeconds()
{
    const char* text = getenv("QE_SHADERC_TIME_LIMIT");
    const unsigned long seconds = text != nullptr ? strtoul(text, nullptr, 10) : 0;
    return seconds > 0 && seconds <= 3600 ? unsigned(seconds) : 120u;
}

// Runs a program with its arguments (no shell, so no file name is ever interpreted), its
// stdout and stderr collected in *output. The exit status, or -1 when it did not run or exit;
// a run past the time limit is killed and reported.
int runProgram(const std::vector<std::string>& args, std::string* output)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading: while it stays open, read never sees
    // the end of the output and the loop would run to the time limit. After a failed spawn no
    // writer is left, so the loop ends at once and the error is reported below.
    close(pipeFds[1]);
    if (spawned == 0)
        runningChild = pid;
    const unsigned limit = timeLimitSeconds();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    bool late = false;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            break;
        }
        pollfd readable{pipeFds[0], POLLIN, 0};
        // Waits at most a second at a time, which also keeps the value within int; a timeout or an
        // interrupted poll goes round again and rechecks the deadline.
        const int ready = poll(&readable, 1, int(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        output->append(buffer, size_t(got));
    }
    close(pipeFds[0]);
    if (spawned != 0) {
        fprintf(stderr, "qe_shaderc: cannot run %s\n", argv[0]);
        return -1;
    }
    if (late)
        kill(pid, SIGKILL);
    int status = 0;
    // The child is reaped after a kill as well, so that no zombie stays. Only then is the pid
    // cleared: after waitpid the system may give the number to another process, which the signal
    // handler must not kill.
    const bool waited = waitpid(pid, &status, 0) == pid;
    runningChild = 0;
    if (late) {
        fprintf(stderr, "qe_shaderc: %s ran longer than %u s and was stopped\n", argv[0], limit);
        return -1;
    }
    if (!waited || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The one temporary folder and its files as plain strings, for the signal handler.
constexpr size_t kTempPathBytes = 4096;
char cleanupFolder[kTempPathBytes];
// These are the names hlslToSpirv and validateGlsl create. A new intermediate file has to be added
// here, or rmdir fails on the non-empty folder when a signal ends the tool.
const char* const kTempFiles[] = {"shader.spv", "shader.vert", "shader.frag"};

void removeTempFiles()
{
    // Works with fixed buffers and memcpy, since a signal handler must not allocate. The 16 spare
    // bytes hold the slash, the longest name (11 characters) and the terminating zero, 13 in all.
    char file[kTempPathBytes + 16];
    const size_t n = strlen(cleanupFolder);
    if (n == 0)
        return;
    for (const char* name : kTempFiles) {
        memcpy(file, cleanupFolder, n);
        file[n] = '/';
        memcpy(file + n + 1, name, strlen(name) + 1);
        unlink(file);
    }
    rmdir(cleanupFolder);
}

// Interrupted or killed by a signal: stop the compiler, remove the folder, then end as the signal
// would. Only calls that are safe in a handler.
void stopOnSignal(int signal)
{
    if (runningChild != 0)
        kill(pid_t(runningChild), SIGKILL);
    removeTempFiles();
    // With the default action restored, the raised signal ends the process once the handler
    // returns, so the parent sees a death by signal and not a normal exit.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// A private folder for the intermediate files, removed with everything in it however the tool
// ends: on return, or on SIGINT, SIGTERM or SIGHUP.
class TempDir {
public:
    // On failure path stays empty, which compileShader checks and the destructor takes as nothing
    // to do. mkdtemp replaces the six X in place, hence the writable, zero-terminated copy.
    TempDir()
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/qe_shaderc.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (pattern.size() >= kTempPathBytes || mkdtemp(name.data()) == nullptr)
            return;
        path = name.data();
        // The path is copied before the handlers are installed, so they cannot find it half
        // written. The length check above guarantees that it fits together with its zero.
        memcpy(cleanupFolder, path.c_str(), path.size() + 1);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            std::signal(signal, stopOnSignal);
    }
    ~TempDir()
    {
        if (path.empty())
            return;
        // The handlers go first: once the default action is back, none of them can run while the
        // folder name is being cleared.
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            std::signal(signal, SIG_DFL);
        cleanupFolder[0] = 0;
        std::error_code ec;
        std::filesystem::remove_all(path, ec); // the compiler may leave files of its own
    }
    std::string file(const char* name) const { return path + "/" + name; }
    std::string path;
};

// Include nesting and the number of files read while checking the includes.
constexpr uint32_t kMaxIncludeDepth = 16;
constexpr uint32_t kMaxIncludedFiles = 1024;

struct IncludeWalk {
    std::vector<std::string> chain; // the files being read, outermost first
    uint32_t visited = 0;
    std::string error;
};

// The name of an `#include "name"` or `#include <name>` line, or "" for any other line.
std::string includedName(const std::string& line)
{
    // Allows blanks before the #, between the # and the word, and before the name. A macro in
    // place of the name or a missing closing mark gives "", so such a line is not followed.
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return "";
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || (line[at] != '"' && line[at] != '<'))
        return "";
    const size_t end = line.find(line[at] == '"' ? '"' : '>', at + 1);
    return end == std::string::npos ? "" : line.substr(at + 1, end - at - 1);
}

// glslang follows #include without a depth limit: a file that includes itself makes it recurse
// until memory runs out. The includes are walked here first, each name relative to the file that
// includes it as glslang resolves it; a cycle, deeper nesting or too many files is refused. A
// name that cannot be opened is left to the compiler to report.
bool walkIncludes(const std::filesystem::path& file, IncludeWalk& walk)
{
    std::error_code ec;
    const std::string key = std::filesystem::weakly_canonical(file, ec).string();
    for (const std::string& open : walk.chain) {
        if (open == key) {
            walk.error = file.string() + ": error: #include cycle: ";
            for (const std::string& f : walk.chain)
                walk.error += f + " -> ";
            walk.error += key;
            return false;
        }
    }
    // The chain holds the files above this one, so with a limit of 16 the starting file and 15
    // nested ones pass and the next is refused. The cycle test comes first, which gives a cycle
    // its own message.
    if (walk.chain.size() >= kMaxIncludeDepth || ++walk.visited > kMaxIncludedFiles) {
        walk.error = file.string() + ": error: #include nests deeper than " + std::to_string(kMaxIncludeDepth) +
                     " or reads more than " + std::to_string(kMaxIncludedFiles) + " files";
        return false;
    }
    std::ifstream in(file);
    if (!in)
        return true;
    walk.chain.push_back(key);
    std::string line;
    while (std::getline(in, line)) {
        const std::string name = includedName(line);
        if (!name.empty() && !walkIncludes(file.parent_path() / name, walk))
            return false;
    }
    // Leaving the file takes it off the chain again, so two siblings may include the same header
    // without being taken for a cycle. On failure the chain is left as it is, since the whole walk
    // stops.
    walk.chain.pop_back();
    return true;
}

// glslang prints the input's name first and then its messages; only the messages matter.
void printCompilerMessages(const std::string& text)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find("ERROR") != std::string::npos || line.find("WARNING") != std::string::npos ||
            line.find("error") != std::string::npos)
            fprintf(stderr, "%s\n", line.c_str());
        start = end + 1;
    }
}

// Compiles into shader.spv in the temporary folder and appends its 32-bit words to *words. A stage
// other than vertex is compiled as a fragment shader. An output file that is missing or holds no
// full word counts as failure.
bool hlslToSpirv(const char* path, uint32_t stage, const char* entryPoint, const TempDir& temp, std::vector<uint32_t>* words)
{
    const char* stageName = stage == QE_SHADER_STAGE_VERTEX ? "vert" : "frag";
    std::string spv = temp.file("shader.spv");
    // The option -fhlsl_functionality1 keeps the semantic names as decorations, which addInput and
    // locateVaryings read; without it user inputs would be refused for having no semantic.
    std::vector<std::string> args = {glslangProgram(), "-D", "-V", "-S", stageName, "-e", entryPoint,
                                     "--hlsl-offsets", "--hlsl-iomap", "--auto-map-bindings",
                                     "--shift-UBO-binding", stageName, std::to_string(uboBindingBase),
                                     "--shift-texture-binding", stageName, std::to_string(textureBindingBase),
                                     "--shift-sampler-binding", stageName, std::to_string(samplerBindingBase),
                                     "-fhlsl_functionality1", "-o", spv, path};
    std::string output;
    int status = runProgram(args, &output);
    // A missing entry point is only a warning to glslang; here it is an error.
    if (status != 0 || output.find("Entry point not found") != std::string::npos) {
        printCompilerMessages(output);
        fprintf(stderr, "%s: error: compilation failed (entry point \"%s\")\n", path, entryPoint);
        return false;
    }
    FILE* file = fopen(spv.c_str(), "rb");
    if (file == nullptr)
        return false;
    uint32_t word = 0;
    while (fread(&word, 4, 1, file) == 1)
        words->push_back(word); // SPIR-V from the same machine: native order
    fclose(file);
    return !words->empty();
}

// glslangValidator picks the stage from the file extension, hence the two names. Without -V it
// checks the text by OpenGL rules, which is the kind of GLSL spirvToGlsl asks for.
bool validateGlsl(const std::string& glsl, uint32_t stage, const TempDir& temp, const char* path)
{
    std::string file = temp.file(stage == QE_SHADER_STAGE_VERTEX ? "shader.vert" : "shader.frag");
    FILE* out = fopen(file.c_str(), "wb");
    if (out == nullptr || fwrite(glsl.data(), 1, glsl.size(), out) != glsl.size()) {
        if (out != nullptr)
            fclose(out);
        return false;
    }
    fclose(out);
    std::string output;
    if (runProgram({glslangProgram(), file}, &output) != 0) {
        printCompilerMessages(output);
        fprintf(stderr, "%s: error: the generated GLSL does not compile\n", path);
        return false;
    }
    return true;
}

// System-value semantics keep the spelling HLSL documents (glslang upper-cases every semantic).
std::string canonicalSemantic(const std::string& upper)
{
    static const char* const systemValues[] = {"SV_VertexID", "SV_InstanceID", "SV_Position", "SV_IsFrontFace",
                                               "SV_PrimitiveID", "SV_SampleIndex", "SV_Coverage", "SV_Target",
                                               "SV_Depth", "SV_ClipDistance", "SV_CullDistance"};
    for (const char* name : systemValues) {
        // The case-blind match turns SV_POSITION into SV_Position. Names that are not in the
        // table, such as TEXCOORD, stay as they came.
        if (strcasecmp(name, upper.c_str()) == 0)
            return name;
    }
    return upper;
}

// Splits off the trailing digits as the index: "TEXCOORD12" gives TEXCOORD and 12, "COLOR" gives
// COLOR and 0, "SV_TARGET1" gives SV_Target and 1.
void splitSemantic(const char* text, std::string* name, uint32_t* index)
{
    size_t length = strlen(text);
    size_t digits = length;
    while (digits > 0 && isdigit(static_cast<unsigned char>(text[digits - 1])))
        --digits;
    *index = digits < length ? uint32_t(strtoul(text + digits, nullptr, 10)) : 0;
    *name = canonicalSemantic(std::string(text, digits));
}

// Reads one stage's resources through SPIRV-Cross and appends them to the CompiledShader, while
// changing the bindings and locations that the GLSL generated later will carry. The compiler
// handle and the path are borrowed and must outlive the object. A check that fails prints its
// reason and returns false. The order of the calls in spirvToGlsl matters, since some methods read
// decorations that others have rewritten.
class Reflector {
public:
    Reflector(spvc_compiler c, uint32_t s, const char* p) : compiler(c), stage(s), path(p) {}

    // The format needs exactly one %s, filled by what. The constant false lets callers return the
    // call directly.
    bool error(const char* format, const char* what)
    {
        fprintf(stderr, "%s: error: ", path);
        fprintf(stderr, format, what);
        fprintf(stderr, "\n");
        return false;
    }

    // The binding glslang gave a resource, as a register of its class.
    bool registerOf(spvc_variable_id id, uint32_t base, const char* name, uint32_t* out)
    {
        uint32_t binding = spvc_compiler_get_decoration(compiler, id, SpvDecorationBinding);
        // Testing binding < base first keeps the unsigned subtraction from wrapping. For textures,
        // binding 35 gives register 3, while 48 gives 16 and is refused.
        if (binding < base || binding - base >= QE_SHADER_REGISTERS_PER_STAGE)
            return error("%s: register 16 or above (each class has registers 0-15)", name);
        *out = binding - base;
        return true;
    }

    // Fills one cbuffer member in HLSL terms: byte offset, size without trailing padding, shape,
    // and array length, which is 0 for a non-array. A float3 gets 12 bytes; a float array of 4
    // with a stride of 16 gets 16 * 3 + 4 = 52.
    void describeMember(spvc_type_id blockType, uint32_t index, ShaderVariable* var)
    {
        spvc_type block = spvc_compiler_get_type_handle(compiler, blockType);
        spvc_type_id memberId = spvc_type_get_member_type(block, index);
        spvc_type member = spvc_compiler_get_type_handle(compiler, memberId);
        var->name = spvc_compiler_get_member_name(compiler, blockType, index);
        unsigned offset = 0;
        spvc_compiler_type_struct_member_offset(compiler, block, index, &offset);
        var->offset = offset;
        var->elements = spvc_type_get_num_array_dimensions(member) > 0 ? spvc_type_get_array_dimension(member, 0) : 0;
        const uint32_t spirvColumns = spvc_type_get_columns(member);
        const uint32_t vectorSize = spvc_type_get_vector_size(member);
        uint32_t elementSize = 0;
        if (spvc_type_get_basetype(member) == SPVC_BASETYPE_STRUCT) {
            var->variableClass = QE_SHADER_CLASS_STRUCT;
            var->rows = 1;
            var->columns = spvc_type_get_num_member_types(member);
            size_t size = 0;
            spvc_compiler_get_declared_struct_size(compiler, member, &size);
            elementSize = uint32_t(size);
        } else if (spirvColumns > 1) {
            // SPIR-V columns are HLSL rows; SPIR-V ColMajor is HLSL row_major.
            const bool rowMajor = spvc_compiler_has_member_decoration(compiler, blockType, index, SpvDecorationColMajor);
            // For an HLSL float4x3, rows is 4 and columns is 3. As row_major it stores four
            // vectors of three, 3 * 16 + 12 = 60 bytes; as column_major it stores three vectors of
            // four, 2 * 16 + 16 = 48.
            var->variableClass = rowMajor ? QE_SHADER_CLASS_MATRIX_ROWS : QE_SHADER_CLASS_MATRIX_COLUMNS;
            var->rows = spirvColumns;
            var->columns = vectorSize;
            // Each stored vector takes a register; the last one only its components.
            elementSize = rowMajor ? (var->rows - 1) * 16 + var->columns * 4 : (var->columns - 1) * 16 + var->rows * 4;
        } else {
            var->variableClass = vectorSize > 1 ? QE_SHADER_CLASS_VECTOR : QE_SHADER_CLASS_SCALAR;
            var->rows = 1;
            var->columns = vectorSize;
            elementSize = vectorSize * 4;
        }
        var->size = elementSize;
        if (var->elements > 0) {
            unsigned stride = 16;
            spvc_compiler_type_struct_member_array_stride(compiler, block, index, &stride);
            // The stride includes the padding between elements; the last element counts with its
            // bare size.
            var->size = stride * (var->elements - 1) + elementSize;
        }
    }

    // Describes each cbuffer under its HLSL register, then rebinds it for GL. Rebinding overwrites
    // the value registerOf reads, so this may run only once per compiler: a buffer at b2 in a
    // stage numbered 1 becomes 18, which a second pass would refuse.
    bool reflectBuffers(const spvc_reflected_resource* list, size_t count, CompiledShader* out)
    {
        for (size_t i = 0; i < count; ++i) {
            ShaderBuffer buffer;
            buffer.name = spvc_compiler_get_name(compiler, list[i].base_type_id);
            if (buffer.name == "$Global")
                buffer.name = QE_SHADER_GLOBALS_NAME;
            if (!registerOf(list[i].id, uboBindingBase, buffer.name.c_str(), &buffer.bindPoint))
                return false;
            spvc_type block = spvc_compiler_get_type_handle(compiler, list[i].base_type_id);
            size_t size = 0;
            spvc_compiler_get_declared_struct_size(compiler, block, &size);
            // Rounds up to whole 16-byte registers: a block of 52 bytes gives 64.
            buffer.size = uint32_t((size + 15) / 16 * 16);
            for (unsigned m = 0; m < spvc_type_get_num_member_types(block); ++m) {
                ShaderVariable var;
                describeMember(list[i].base_type_id, m, &var);
                buffer.variables.push_back(var);
            }
            // GL has one uniform-buffer binding space for all stages of a program, so each stage
            // gets its own 16 slots, while bindPoint keeps the HLSL register.
            spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationBinding, stage * QE_SHADER_REGISTERS_PER_STAGE + buffer.bindPoint);
            out->resources.push_back({buffer.name, QE_SHADER_RESOURCE_CBUFFER, buffer.bindPoint, QE_SHADER_DIMENSION_UNKNOWN});
            out->buffers.push_back(buffer);
        }
        return true;
    }

    uint32_t dimensionOf(spvc_type_id typeId)
    {
        spvc_type type = spvc_compiler_get_type_handle(compiler, typeId);
        const bool arrayed = spvc_type_get_image_arrayed(type);
        const bool multisampled = spvc_type_get_image_multisampled(type);
        switch (spvc_type_get_image_dimension(type)) {
        case SpvDim1D:
            return arrayed ? QE_SHADER_DIMENSION_TEXTURE1DARRAY : QE_SHADER_DIMENSION_TEXTURE1D;
        case SpvDim2D:
            if (multisampled)
                return arrayed ? QE_SHADER_DIMENSION_TEXTURE2DMSARRAY : QE_SHADER_DIMENSION_TEXTURE2DMS;
            return arrayed ? QE_SHADER_DIMENSION_TEXTURE2DARRAY : QE_SHADER_DIMENSION_TEXTURE2D;
        case SpvDim3D:
            return QE_SHADER_DIMENSION_TEXTURE3D;
        case SpvDimCube:
            return QE_SHADER_DIMENSION_TEXTURECUBE;
        case SpvDimBuffer:
            return QE_SHADER_DIMENSION_BUFFER;
        default:
            return QE_SHADER_DIMENSION_UNKNOWN;
        }
    }

    // Textures and samplers are separate objects here and keep their glslang bindings;
    // combineSamplers reads those later and relies on the range check made here.
    bool reflectTextures(spvc_resources resources, CompiledShader* out)
    {
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            ShaderResource resource = {list[i].name, QE_SHADER_RESOURCE_TEXTURE, 0, dimensionOf(list[i].type_id)};
            if (!registerOf(list[i].id, textureBindingBase, list[i].name, &resource.bindPoint))
                return false;
            out->resources.push_back(resource);
        }
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            ShaderResource resource = {list[i].name, QE_SHADER_RESOURCE_SAMPLER, 0, QE_SHADER_DIMENSION_UNKNOWN};
            if (!registerOf(list[i].id, samplerBindingBase, list[i].name, &resource.bindPoint))
                return false;
            out->resources.push_back(resource);
        }
        return true;
    }

    // GL reads a texture through one sampler bound to its unit, so each texture may be read
    // with one sampler only.
    bool combineSamplers(CompiledShader* out)
    {
        spvc_variable_id dummy = 0;
        // The dummy stands in for the sampler in texture reads that name none, such as Load,
        // because texelFetch in GLSL needs a combined sampler. It must exist before the combined
        // ones are built; the id is 0 when no read needs it.
        spvc_compiler_build_dummy_sampler_for_combined_images(compiler, &dummy);
        spvc_compiler_build_combined_image_samplers(compiler);
        const spvc_combined_image_sampler* list = nullptr;
        size_t count = 0;
        spvc_compiler_get_combined_image_samplers(compiler, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            ShaderUnit unit;
            // The subtractions need no range check of their own, as reflectTextures has already
            // refused registers outside 0-15.
            unit.textureRegister = spvc_compiler_get_decoration(compiler, list[i].image_id, SpvDecorationBinding) - textureBindingBase;
            unit.samplerRegister = list[i].sampler_id == dummy && dummy != 0
                                       ? QE_SHADER_NONE
                                       : spvc_compiler_get_decoration(compiler, list[i].sampler_id, SpvDecorationBinding) - samplerBindingBase;
            // Texture t3 in a stage numbered 1 gets unit 16 + 3 = 19, so the stages do not share
            // units.
            unit.unit = stage * QE_SHADER_REGISTERS_PER_STAGE + unit.textureRegister;
            for (const ShaderUnit& other : out->units) {
                if (other.textureRegister == unit.textureRegister)
                    return error("%s: a texture is read with two samplers", spvc_compiler_get_name(compiler, list[i].image_id));
            }
            spvc_compiler_set_decoration(compiler, list[i].combined_id, SpvDecorationBinding, unit.unit);
            out->units.push_back(unit);
        }
        return true;
    }

    uint32_t componentTypeOf(spvc_type_id typeId)
    {
        switch (spvc_type_get_basetype(spvc_compiler_get_type_handle(compiler, typeId))) {
        case SPVC_BASETYPE_UINT32:
            return QE_SHADER_COMPONENT_UINT32;
        case SPVC_BASETYPE_INT32:
            return QE_SHADER_COMPONENT_SINT32;
        case SPVC_BASETYPE_FP32:
            return QE_SHADER_COMPONENT_FLOAT32;
        default:
            return QE_SHADER_COMPONENT_UNKNOWN;
        }
    }

    bool addInput(spvc_variable_id id, spvc_type_id typeId, uint32_t location, CompiledShader* out)
    {
        const char* semantic = spvc_compiler_get_decoration_string(compiler, id, SpvDecorationHlslSemanticGOOGLE);
        if (semantic == nullptr || semantic[0] == 0)
            return error("input %s has no semantic", spvc_compiler_get_name(compiler, id));
        ShaderInput input;
        splitSemantic(semantic, &input.semantic, &input.semanticIndex);
        input.location = location;
        input.componentType = componentTypeOf(typeId);
        out->inputs.push_back(input);
        return true;
    }

    // In the pixel stage the locations read here are those locateVaryings assigned, so that method
    // has to run first; in the vertex stage they are the ones glslang gave.
    bool reflectInputs(spvc_resources resources, CompiledShader* out)
    {
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            spvc_type type = spvc_compiler_get_type_handle(compiler, list[i].type_id);
            if (spvc_type_get_columns(type) > 1 || spvc_type_get_num_array_dimensions(type) > 0)
                return error("input %s: matrix and array inputs are not supported", list[i].name);
            if (!addInput(list[i].id, list[i].base_type_id, spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation), out))
                return false;
        }
        // System values such as SV_VertexID are listed apart from the user inputs. They have no
        // location, so they are recorded with QE_SHADER_NONE.
        const spvc_reflected_builtin_resource* builtins = nullptr;
        spvc_resources_get_builtin_resource_list_for_type(resources, SPVC_BUILTIN_RESOURCE_TYPE_STAGE_INPUT, &builtins, &count);
        for (size_t i = 0; i < count; ++i) {
            if (!addInput(builtins[i].resource.id, builtins[i].value_type_id, QE_SHADER_NONE, out))
                return false;
        }
        return true;
    }

    // Vertex outputs and pixel inputs meet by GL location; glslang numbers them in declaration
    // order, so two stages declaring different sets would miss each other. Locations come from
    // the semantic instead: TEXCOORD0-15 0-15, COLOR0-3 16-19, NORMAL, TANGENT, BINORMAL and
    // POSITION 0-1 from 20 on, two each.
    bool locateVaryings(spvc_resources resources)
    {
        static const struct {
            const char* name;
            uint32_t first, count;
        } slots[] = {{"TEXCOORD", 0, 16}, {"COLOR", 16, 4}, {"NORMAL", 20, 2}, {"TANGENT", 22, 2}, {"BINORMAL", 24, 2}, {"POSITION", 26, 2}};
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        const bool vertex = stage == QE_SHADER_STAGE_VERTEX;
        // Looks at the side of the stage that faces the other one: vertex outputs or pixel inputs.
        // Vertex inputs and pixel outputs keep their locations, and SV_Position is a built-in that
        // does not appear in this list.
        spvc_resources_get_resource_list_for_type(resources, vertex ? SPVC_RESOURCE_TYPE_STAGE_OUTPUT : SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            spvc_type type = spvc_compiler_get_type_handle(compiler, list[i].type_id);
            if (spvc_type_get_columns(type) > 1 || spvc_type_get_num_array_dimensions(type) > 0)
                return error("%s: matrix and array values cannot pass between stages", list[i].name);
            const char* text = spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationHlslSemanticGOOGLE);
            std::string name;
            uint32_t index = 0;
            splitSemantic(text != nullptr ? text : "", &name, &index);
            uint32_t location = QE_SHADER_NONE;
            // COLOR2 gives 16 + 2 = 18 and NORMAL1 gives 20 + 1 = 21; TEXCOORD16 is past its
            // count, matches no slot and is refused below.
            for (const auto& slot : slots) {
                if (name == slot.name && index < slot.count)
                    location = slot.first + index;
            }
            if (location == QE_SHADER_NONE)
                return error("%s: semantic cannot pass between stages (TEXCOORD0-15, COLOR0-3, NORMAL, TANGENT, BINORMAL or POSITION 0-1)", text != nullptr ? text : list[i].name);
            spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, location);
        }
        return true;
    }

    // Stops at storage buffers and images, ready-combined samplers and push constants. The other
    // methods do not describe them, so without this check they could reach the GLSL while missing
    // from the reflection.
    bool refuseUnsupported(spvc_resources resources)
    {
        static const spvc_resource_type unsupported[] = {SPVC_RESOURCE_TYPE_STORAGE_BUFFER, SPVC_RESOURCE_TYPE_STORAGE_IMAGE,
                                                         SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, SPVC_RESOURCE_TYPE_PUSH_CONSTANT};
        for (spvc_resource_type type : unsupported) {
            const spvc_reflected_resource* list = nullptr;
            size_t count = 0;
            spvc_resources_get_resource_list_for_type(resources, type, &list, &count);
            if (count > 0)
                return error("%s: only cbuffers, textures and sampler states are supported", list[0].name);
        }
        return true;
    }

private:
    spvc_compiler compiler;
    uint32_t stage;
    const char* path;
};

void reportSpirvCrossError(void* userData, const char* message)
{
    fprintf(stderr, "%s: error: SPIRV-Cross: %s\n", static_cast<const char*>(userData), message);
}

bool spirvToGlsl(const std::vector<uint32_t>& words, const char* path, CompiledShader* out)
{
    spvc_context context = nullptr;
    if (spvc_context_create(&context) != SPVC_SUCCESS)
        return false;
    spvc_context_set_error_callback(context, reportSpirvCrossError, const_cast<char*>(path));
    bool ok = false;
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_compiler_options options = nullptr;
    spvc_resources resources = nullptr;
    // With TAKE_OWNERSHIP the compiler takes over the parsed module, so ir must not be used
    // afterwards. The context owns the compiler, the resources and their strings, and one destroy
    // at the end releases them.
    if (spvc_context_parse_spirv(context, words.data(), words.size(), &ir) == SPVC_SUCCESS &&
        spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) == SPVC_SUCCESS &&
        spvc_compiler_create_compiler_options(compiler, &options) == SPVC_SUCCESS &&
        spvc_compiler_create_shader_resources(compiler, &resources) == SPVC_SUCCESS) {
        // No clip-space or y-flip fix-ups: the device sets GL to the HLSL conventions instead.
        spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
        // Redeclared gl_PerVertex lets the device link stages as separate programs too.
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_SEPARATE_SHADER_OBJECTS, SPVC_TRUE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_FIXUP_DEPTH_CONVENTION, SPVC_FALSE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_FLIP_VERTEX_Y, SPVC_FALSE);
        // SV_InstanceID counts from 0 in every draw, as gl_InstanceID does; no base-instance uniform.
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_SUPPORT_NONZERO_BASE_INSTANCE, SPVC_FALSE);
        spvc_compiler_install_compiler_options(compiler, options);
        Reflector reflector(compiler, out->stage, path);
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
        // The chain fixes the order: unsupported kinds are refused first, locations are set before
        // reflectInputs records them, and combineSamplers comes after the register checks of
        // reflectTextures. A failure skips the rest.
        ok = reflector.refuseUnsupported(resources) && reflector.locateVaryings(resources) && reflector.reflectBuffers(list, count, out) &&
             reflector.reflectTextures(resources, out) && reflector.reflectInputs(resources, out) &&
             reflector.combineSamplers(out);
        const char* source = nullptr;
        // Generating the source comes last, so that it carries the rewritten bindings and
        // locations. The text belongs to the context and is copied into glsl before the destroy
        // below.
        if (ok && spvc_compiler_compile(compiler, &source) == SPVC_SUCCESS)
            out->glsl = source;
        else
            ok = false;
    }
    spvc_context_destroy(context);
    return ok;
}

// Writes the low byte first whatever the machine's byte order: 0x12345678 becomes 78 56 34 12.
void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

// The length leaves out the terminating zero: "ab" is stored as the number 2, the two letters and
// a zero, 7 bytes in all. No padding follows, so later numbers may start at odd offsets.
void putString(std::vector<uint8_t>& out, const std::string& text)
{
    putU32(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

} // namespace

// Expects a freshly made *out: the reflection appends to its lists, and units left from an earlier
// shader would look like a second sampler on the same texture. After a false return *out may be
// partly filled.
bool compileShader(const char* path, uint32_t stage, const char* entryPoint, CompiledShader* out)
{
    IncludeWalk walk;
    if (!walkIncludes(path, walk)) {
        fprintf(stderr, "%s\n", walk.error.c_str());
        return false;
    }
    // Lives until the return, so the files stay available to both compiler runs and are removed on
    // failure as well.
    TempDir temp;
    if (temp.path.empty()) {
        fprintf(stderr, "qe_shaderc: cannot create a temporary folder\n");
        return false;
    }
    out->stage = stage;
    out->entryPoint = entryPoint;
    std::vector<uint32_t> words;
    return hlslToSpirv(path, stage, entryPoint, temp, &words) && spirvToGlsl(words, path, out) &&
           validateGlsl(out->glsl, stage, temp, path);
}

// The field order is the file format: a reader has to take the fields in the same order, with each
// list led by its count. A change here calls for a matching change in the reader; magic and
// version stand at the front.
std::vector<uint8_t> writeShaderContainer(const CompiledShader& shader)
{
    std::vector<uint8_t> out;
    putU32(out, QE_SHADER_MAGIC);
    putU32(out, QE_SHADER_VERSION);
    putU32(out, shader.stage);
    putString(out, shader.entryPoint);
    putString(out, shader.glsl);
    putU32(out, uint32_t(shader.buffers.size()));
    for (const ShaderBuffer& b : shader.buffers) {
        putString(out, b.name);
        putU32(out, b.size);
        putU32(out, b.bindPoint);
        putU32(out, uint32_t(b.variables.size()));
        for (const ShaderVariable& v : b.variables) {
            putString(out, v.name);
            for (uint32_t field : {v.offset, v.size, v.variableClass, v.rows, v.columns, v.elements})
                putU32(out, field);
        }
    }
    putU32(out, uint32_t(shader.resources.size()));
    for (const ShaderResource& r : shader.resources) {
        putString(out, r.name);
        putU32(out, r.type);
        putU32(out, r.bindPoint);
        putU32(out, r.dimension);
    }
    putU32(out, uint32_t(shader.units.size()));
    for (const ShaderUnit& u : shader.units) {
        putU32(out, u.textureRegister);
        putU32(out, u.samplerRegister);
        putU32(out, u.unit);
    }
    putU32(out, uint32_t(shader.inputs.size()));
    for (const ShaderInput& i : shader.inputs) {
        putString(out, i.semantic);
        putU32(out, i.semanticIndex);
        putU32(out, i.location);
        putU32(out, i.componentType);
    }
    return out;
}

} // namespace qetool
