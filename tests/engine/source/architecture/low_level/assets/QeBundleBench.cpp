/*
 * Builds bundle folders in memory and drives a loader by hand for tests that derive from the
 * fixture. benchBundleFiles turns a list of assets into a table of contents plus section and
 * staging files, writeBundle puts them on the test disc, and pump or settle then alternates loader
 * passes with section updates on the calling thread. SetUp has to mount the disc before it writes
 * the dependency document, and write that before the loader is initialised.
 */
#include "QeBundleBench.h"

#include "architecture/low_level/assets/QeBundleDependencies.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/values/QeValueType.h"

using namespace qevo;

namespace qetest {

uint64_t benchAssetId(const std::string& uri)
{
    return qeMd5Hash64(uri.c_str());
}

static void put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char(uint8_t(v >> (8 * i))));
}

// With no assets the result is just an eight byte table: the tag and a zero count.
std::map<std::string, std::string> benchBundleFiles(const std::vector<BenchAsset>& assets)
{
    std::map<std::string, std::string> files;
    std::string toc = "_toc";
    put32(toc, uint32_t(assets.size()));
    std::string syst;
    std::string temp;
    for (const BenchAsset& a : assets) {
        // The offset is taken before the data is appended, so two assets of 4 and 8 bytes get
        // offsets 0 and 4. Nothing pads the file between them.
        const uint32_t offset = uint32_t(syst.size());
        syst += a.data;
        toc.append("syst", 4);
        const uint64_t id = benchAssetId(a.uri);
        put32(toc, uint32_t(id));
        put32(toc, uint32_t(id >> 32));
        put32(toc, 16);
        put32(toc, a.data.empty() ? 0 : offset);
        put32(toc, uint32_t(a.data.size()));
        toc.append(a.type, 4);
        put32(toc, uint32_t(a.deps.size()));
        for (const std::string& d : a.deps) {
            put32(toc, uint32_t(benchAssetId(d)));
            put32(toc, uint32_t(benchAssetId(d) >> 32));
        }
        put32(toc, uint32_t(a.temp.size()));
        put32(toc, a.temp.empty() ? 0 : uint32_t(temp.size()));
        temp += a.temp;
    }
    files["_toc.bundle"] = toc;
    if (!syst.empty())
        files["syst.bundle"] = syst;
    // A folder with assets gets a temp.bundle even when none has staging data; one zero byte then
    // keeps the file from being empty.
    if (!assets.empty())
        files["temp.bundle"] = temp.empty() ? std::string(1, '\0') : temp;
    return files;
}

void BundleBench::SetUp()
{
    section.reset(new QeBundleSection(&pool, "syst", "systBundleSectionQueue", &allocator, &assets, 131072, 15.0f));
    BundleDiscDesc desc(&pool, &disc);
    QeStorageMount* mount = nullptr;
    ASSERT_EQ(storage.mount("/", desc, true, false, &mount), QE_OK);
    ASSERT_EQ(assets.initialise(256), QE_OK);
    ASSERT_EQ(assets.registerFactory(&factory, qeFourCC("GVDB")), QE_OK);
    writeFile("system/bundle_dependencies.xml", dependencyDocument());
    ASSERT_EQ(loader.initialise("system/bundle_dependencies.xml"), QE_OK);
    ASSERT_EQ(loader.addSection(section.get()), QE_OK);
}

// A path can hold several load references and one unload drops one, so each path is unloaded until
// it reports not loaded.
void BundleBench::TearDown()
{
    for (int round = 0; round < 4; ++round)
        for (const std::string& path : bundlePaths)
            while (loader.isLoaded(path.c_str()))
                pump(loader.requestUnload(path.c_str()));
    settle();
    loader.removeSection(section.get());
    section.reset();
}

void BundleBench::writeFile(const std::string& path, const std::string& content)
{
    // The request holds a pointer into content, so the wait also keeps that memory valid until the
    // write has finished.
    QeStorageRequestRef w = storage.requestWrite(("/" + path).c_str(), {const_cast<char*>(content.data()), uint32_t(content.size())},
                                                 uint32_t(content.size()), 2, true);
    ASSERT_EQ(w->wait(QE_WAIT_INFINITE), QE_OK) << path;
}

void BundleBench::writeBundle(const std::string& path, const std::vector<BenchAsset>& assetList)
{
    for (const auto& f : benchBundleFiles(assetList))
        writeFile("bundles/" + path + "/" + f.first, f.second);
    bundlePaths.push_back(path);
}

QEerrno BundleBench::pump(const QeBundleRequestRef& request)
{
    if (!request)
        return QE_ENOMEM;
    // After 2000 rounds a stuck request comes back as QE_EINPROGRESS, so a test fails instead of
    // hanging.
    for (int i = 0; i < 2000 && request->status() == QE_EINPROGRESS; ++i) {
        loader.runPass(nullptr, 0);
        section->update();
    }
    return request->status();
}

void BundleBench::settle(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        loader.runPass(nullptr, 0);
        section->update();
    }
}

uint32_t BundleBench::bundleId(const char* path)
{
    char normal[QE_BUNDLE_PATH_SIZE];
    return qeNormaliseBundlePath(path, normal);
}

} // namespace qetest
