// bundle_builder: writes a bundle folder (table of contents, one file per section, the "temp"
// staging file) from a bundle source document:
//
//   <bundle name="core">
//     <asset name="iaid://ixo_package/values/kart_defaults.xml" type="KXML" section="syst"
//            data="values/kart_defaults.xml" temp="..." alignment="16">
//       <dependency name="iaid://ixo_package/..."/>
//     </asset>
//   </bundle>
//
// data and temp name files under the data root (either may be left out). A "TPLT" or "INST" asset
// whose data is a templates or instances document (".xml") is packed as its package, compiled
// here by the same code as qe_object_package; an "EVGT" asset whose data is an event-graph source
// (".xml") is packed as its data and temporary blocks, compiled as event_graph_builder does. Records are written in
// dependency order. A section file that the loader reads whole must fit its staging block, so
// such a file may not pass 4718592 bytes. With --names, every asset must be listed in the asset
// names document, under its id.
//
// Usage: bundle_builder [--names <asset_names.xml>] [--order] <source.xml> <data root> <bundles root>
// --order prints the record order, one asset name per line.
#include "architecture/low_level/assets/QeBundleDependencies.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "QeEventGraphSource.h"
#include "QeObjectPackage.h"
#include "QeToolFile.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace qevo;

namespace {

struct Asset {
    std::string name;
    std::string type;    // four characters
    std::string section; // four characters
    std::string data;    // bytes of the permanent data
    std::string temp;    // bytes of the staging data
    std::vector<std::string> dependencies;
    uint32_t alignment = 16;
};

struct Bundle {
    std::string name;
    std::vector<Asset> assets;
};

bool fail(const std::string& message)
{
    fprintf(stderr, "bundle_builder: %s\n", message.c_str());
    return false;
}

bool isName(const QeXmlToken& t, const char* name)
{
    return t.type == QE_XML_ELEMENT_START && strcmp(t.text, name) == 0;
}

// A document reader over one file, with its own heap.
class Document {
public:
    explicit Document(const std::string& filePath)
        : path(filePath), readable(qetool::readFile(filePath.c_str(), &bytes)), arena(new uint8_t[1u << 20]),
          heap(arena.get(), 1u << 20, QeHeapDesc(QeAllocDesc("bundle_builder"), 32)),
          stream(bytes.data(), uint32_t(bytes.size())), reader(&stream, &heap, 4096)
    {
    }
    // Opens the document at its root element; false (reported) when the file cannot be read or
    // its root is another element.
    bool open(const char* root)
    {
        QeXmlToken t{};
        if (!readable)
            return fail("cannot read " + path);
        if (reader.open() != QE_OK || reader.nextToken(&t) != QE_OK || !isName(t, root))
            return fail(path + ": the root must be <" + root + ">");
        return true;
    }
    QeXmlReader& get() { return reader; }
    std::string attribute(const char* name)
    {
        QeTextValueReader a;
        reader.firstAttribute();
        return reader.findAttribute(name, &a) == QE_OK ? std::string(a.value) : std::string();
    }

private:
    std::string path;
    std::string bytes;
    bool readable;
    std::unique_ptr<uint8_t[]> arena;
    QeMemoryHeap heap;
    QeMemoryReadStream stream;
    QeXmlReader reader;
};

// Decimal, or hexadecimal after "0x"; the whole text must be the number, so a value too wide for
// 32 bits is refused rather than cut.
bool parseAlignment(const std::string& text, uint32_t* out)
{
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value == 0 || value > 65536 || (value & (value - 1)) != 0)
        return false;
    *out = uint32_t(value);
    return true;
}

bool readSource(const std::string& path, const std::string& dataRoot, Bundle* bundle)
{
    Document doc(path);
    if (!doc.open("bundle"))
        return false;
    QeXmlReader& r = doc.get();
    QeXmlToken t{};
    bundle->name = doc.attribute("name");
    if (bundle->name.empty())
        return fail(path + ": the bundle has no name");
    // The loader cuts a bundle's path at its buffer, so a longer name would be checked here and
    // then written under another one.
    if (bundle->name.size() >= QE_BUNDLE_PATH_SIZE)
        return fail(path + ": bundle name longer than " + std::to_string(QE_BUNDLE_PATH_SIZE - 1) + " characters");
    if (!qetool::isSafeRelativeName(bundle->name))
        return fail(path + ": bundle name \"" + bundle->name + "\" would leave the bundles folder");
    while (r.nextToken(&t) == QE_OK) {
        if (t.type != QE_XML_ELEMENT_START) {
            r.leaveElement();
            continue;
        }
        if (!isName(t, "asset"))
            return fail(path + ": unexpected <" + std::string(t.text) + ">");
        Asset a;
        a.name = doc.attribute("name");
        a.type = doc.attribute("type");
        a.section = doc.attribute("section");
        const std::string data = doc.attribute("data"), temp = doc.attribute("temp"), align = doc.attribute("alignment");
        if (a.name.empty() || a.type.size() != 4 || a.section.size() != 4)
            return fail(path + ": an asset needs a name, a four-character type and a four-character section");
        if (a.section.find_first_of("/\\.:") != std::string::npos)
            return fail(a.name + ": section \"" + a.section + "\" is not a file name");
        if (a.section == "temp" || a.section == "_toc")
            return fail(a.name + ": \"" + a.section + "\" is not an asset section");
        if (!align.empty() && !parseAlignment(align, &a.alignment))
            return fail(a.name + ": alignment \"" + align + "\" is not a power of two up to 65536");
        std::string dataPath, tempPath;
        if (!data.empty() && !qetool::resolveInside(dataRoot, data, &dataPath))
            return fail(a.name + ": data \"" + data + "\" is not a file under the data root " + dataRoot);
        if (!temp.empty() && !qetool::resolveInside(dataRoot, temp, &tempPath))
            return fail(a.name + ": temp \"" + temp + "\" is not a file under the data root " + dataRoot);
        if (!data.empty() && !qetool::readFile(dataPath.c_str(), &a.data))
            return fail(a.name + ": cannot read " + dataRoot + "/" + data);
        if ((a.type == "TPLT" || a.type == "INST") && data.size() > 4 && data.compare(data.size() - 4, 4, ".xml") == 0) {
            std::vector<uint8_t> document(a.data.begin(), a.data.end()), package;
            std::string error;
            if (!qetool::compileObjectDocument(document, &package, &error))
                return fail(dataRoot + "/" + data + ": " + error);
            a.data.assign(package.begin(), package.end());
        }
        if (a.type == "EVGT" && data.size() > 4 && data.compare(data.size() - 4, 4, ".xml") == 0) {
            if (!temp.empty())
                return fail(a.name + ": an event-graph source makes its own temporary block");
            std::vector<uint8_t> source(a.data.begin(), a.data.end()), block, staging;
            std::string error;
            if (!qetool::compileEventGraph(source, &block, &staging, &error))
                return fail(dataRoot + "/" + data + ": " + error);
            a.data.assign(block.begin(), block.end());
            a.temp.assign(staging.begin(), staging.end());
        }
        if (!temp.empty() && !qetool::readFile(tempPath.c_str(), &a.temp))
            return fail(a.name + ": cannot read " + dataRoot + "/" + temp);
        while (r.nextToken(&t) == QE_OK) {
            if (isName(t, "dependency"))
                a.dependencies.push_back(doc.attribute("name"));
            r.leaveElement();
        }
        r.leaveElement();
        bundle->assets.push_back(a);
    }
    r.leaveElement();
    if (r.close() != QE_OK)
        return fail(path + ": malformed document");
    return true;
}

// Ids of the names document, for --names.
bool readNames(const std::string& path, std::map<uint64_t, std::string>* names)
{
    Document doc(path);
    if (!doc.open("assetnames"))
        return false;
    QeXmlReader& r = doc.get();
    QeXmlToken t{};
    while (r.nextToken(&t) == QE_OK) {
        if (isName(t, "asset")) {
            QeTextValueReader guid("guid", nullptr);
            const std::string g = doc.attribute("guid");
            guid.value = g.c_str();
            uint64_t id = 0;
            if (guid.readUInt64(&id) != QE_OK)
                return fail(path + ": bad guid " + g);
            (*names)[id] = doc.attribute("name");
        }
        r.leaveElement();
    }
    r.leaveElement();
    if (r.close() != QE_OK)
        return fail(path + ": malformed document");
    return true;
}

// Dependencies inside the bundle first; names from other bundles are met by the loader. A
// depth-first walk with its own stack: dependency chains can be far deeper than the call stack.
bool orderAssets(std::vector<Asset>& assets)
{
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < assets.size(); ++i)
        if (!index.emplace(assets[i].name, i).second)
            return fail(assets[i].name + " is listed twice");
    std::vector<Asset> ordered;
    ordered.reserve(assets.size());
    std::vector<int> mark(assets.size(), 0); // 0 new, 1 visiting, 2 placed
    struct Visit {
        size_t asset;
        size_t next; // the next dependency to look at
    };
    std::vector<Visit> stack;
    for (size_t root = 0; root < assets.size(); ++root) {
        if (mark[root] != 0)
            continue;
        mark[root] = 1;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            Visit& v = stack.back();
            const std::vector<std::string>& deps = assets[v.asset].dependencies;
            if (v.next == deps.size()) {
                mark[v.asset] = 2;
                ordered.push_back(std::move(assets[v.asset]));
                stack.pop_back();
                continue;
            }
            auto it = index.find(deps[v.next++]);
            if (it == index.end() || mark[it->second] == 2)
                continue;
            if (mark[it->second] == 1) {
                // The cycle is the part of the stack from the dependency back to here.
                size_t from = stack.size() - 1;
                while (stack[from].asset != it->second)
                    --from;
                std::string cycle;
                for (size_t k = from; k < stack.size(); ++k)
                    cycle += assets[stack[k].asset].name + " -> ";
                return fail("dependency cycle: " + cycle + assets[it->second].name);
            }
            mark[it->second] = 1;
            stack.push_back({it->second, 0});
        }
    }
    assets.swap(ordered);
    return true;
}

void put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char(uint8_t(v >> (8 * i))));
}

void putId(std::string& s, uint64_t id)
{
    put32(s, uint32_t(id));
    put32(s, uint32_t(id >> 32));
}

// A rebuild may have fewer sections than the last build; only the bundle's own files go, never
// anything else that shares the folder (the data root can hold the bundles).
bool removeOldSectionFiles(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::vector<std::filesystem::path> old;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::filesystem::path& file = entry.path();
        if (file.extension() == ".bundle" && !entry.is_directory(ec))
            old.push_back(file);
    }
    for (const auto& file : old) {
        if (!std::filesystem::remove(file, ec) && ec)
            return false;
    }
    return !ec;
}

bool writeBundle(const Bundle& bundle, const std::string& root)
{
    std::map<std::string, std::string> sections; // section name -> file bytes
    std::map<std::string, uint32_t> blocks;      // section name -> addressed blocks
    std::string toc = "_toc", temp;
    put32(toc, uint32_t(bundle.assets.size()));
    for (const Asset& a : bundle.assets) {
        std::string& file = sections[a.section];
        const uint32_t offset = a.data.empty() ? 0 : uint32_t(file.size());
        file += a.data;
        if (!a.data.empty())
            ++blocks[a.section];
        const uint32_t tempOffset = a.temp.empty() ? 0 : uint32_t(temp.size());
        temp += a.temp;
        while (temp.size() % 16 != 0) // staging data stays 16-aligned inside the staging block
            temp.push_back('\0');
        toc += a.section;
        putId(toc, qeMd5Hash64(a.name.c_str()));
        put32(toc, a.alignment);
        put32(toc, offset);
        put32(toc, uint32_t(a.data.size()));
        toc += a.type;
        put32(toc, uint32_t(a.dependencies.size()));
        for (const std::string& d : a.dependencies)
            putId(toc, qeMd5Hash64(d.c_str()));
        put32(toc, uint32_t(a.temp.size()));
        put32(toc, tempOffset);
    }
    if (!bundle.assets.empty()) {
        if (temp.empty())
            temp.push_back('\0'); // every section file holds at least one byte
        sections["temp"] = temp;
        blocks["temp"] = 2;
    }
    for (const auto& s : sections) {
        const bool readWhole = blocks[s.first] > 1 || s.first == "temp";
        if (readWhole && s.second.size() > QE_BUNDLE_STAGING_MAX)
            return fail(bundle.name + ": section " + s.first + " holds more than the staging block (" +
                        std::to_string(s.second.size()) + " bytes); split the bundle");
    }
    char normal[QE_BUNDLE_PATH_SIZE];
    qeNormaliseBundlePath(bundle.name.c_str(), normal);
    if (!qetool::isSafeRelativeName(normal) || !qetool::hasNoLinkedStep(root, normal))
        return fail(bundle.name + ": the bundle's folder \"" + normal + "\" would leave the bundles root");
    const std::filesystem::path folder = std::filesystem::path(root) / normal;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return fail("cannot create " + folder.string());
    if (!removeOldSectionFiles(folder))
        return fail("cannot clear the old section files in " + folder.string());
    sections["_toc"] = toc;
    for (const auto& s : sections) {
        if (s.second.empty())
            continue; // an empty section file would fail the load
        const std::string file = (folder / (s.first + ".bundle")).string();
        if (!qetool::writeFile(file.c_str(), s.second.data(), s.second.size()))
            return fail("cannot write " + file);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string namesPath;
    bool printOrder = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--names") == 0 && i + 1 < argc)
            namesPath = argv[++i];
        else if (strcmp(argv[i], "--order") == 0)
            printOrder = true;
        else
            args.push_back(argv[i]);
    }
    if (args.size() != 3) {
        fprintf(stderr, "usage: bundle_builder [--names <asset_names.xml>] [--order] <source.xml> <data root> <bundles root>\n");
        return 2;
    }
    Bundle bundle;
    if (!readSource(args[0], args[1], &bundle) || !orderAssets(bundle.assets))
        return 1;
    if (!namesPath.empty()) {
        std::map<uint64_t, std::string> names;
        if (!readNames(namesPath, &names))
            return 1;
        for (const Asset& a : bundle.assets) {
            auto it = names.find(qeMd5Hash64(a.name.c_str()));
            if (it == names.end() || it->second != a.name) {
                fail(a.name + " is not listed in " + namesPath);
                return 1;
            }
        }
    }
    if (!writeBundle(bundle, args[2]))
        return 1;
    if (printOrder)
        for (const Asset& a : bundle.assets)
            printf("%s\n", a.name.c_str());
    return 0;
}
