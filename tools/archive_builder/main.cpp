// archive_builder: packs a folder into an archive volume ("win_000.qfs") or a patch volume.
//
//   archive_builder [options] <folder> <output volume>
//     -patch              write a patch volume (chained over a main volume at run time)
//     -plain              leave the index unsigned (plain); the default signs it
//     -private-key <pem>  signing key; default: this build tree's TEST key (keys/ beside tools/)
//     -key <64 hex>       AES key text of the index and of enciphered blocks; default: random
//     -base <volume>      take the key text and block size of this volume (for patches)
//     -block-size <n>     bytes per block, a multiple of 32768 (default 65536)
//     -level <n>          deflate level 0..9 (default 9; 0 stores every block plain)
//     -encrypt <pattern>  files whose path matches are stored AES-enciphered (repeatable)
//     -store <pattern>    files whose path matches are stored plain (repeatable)
//     -external <pattern> files whose path matches are flagged as external (repeatable)
//
// Paths inside the volume are relative to <folder> with "/" separators; patterns use the
// engine's wildcards ('*', '?', '!'). Empty folders are left out (patches may not hold them).
// The index lists one volume file, named as the output file.
#include "QeToolFile.h"
#include "architecture/low_level/storage/archive/QeFSIndex.h"
#include "architecture/low_level/storage/archive/QeFSWriter.h"
#include "architecture/low_level/storage/crypto/QeArchiveSigner.h"
#include "architecture/low_level/storage/crypto/QePublicKey.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeWildcard.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace qevo;

namespace {

struct File {
    std::string path; // inside the volume
    std::vector<uint8_t> bytes;
    uint32_t flags;
};

// Every file of the folder, links included only where they name a file inside it: a link that
// leads out of the folder, or to a folder (which could lead back up and round), is refused.
bool collect(const std::string& root, const std::string& relative, std::vector<File>* files)
{
    std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) {
        fprintf(stderr, "archive_builder: cannot read folder %s\n", folder.c_str());
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string rel = relative.empty() ? name : relative + "/" + name;
        std::string full = root + "/" + rel;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            std::string target;
            if (stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || !qetool::resolveInside(root, rel, &target)) {
                fprintf(stderr, "archive_builder: %s is a link to a folder or out of %s\n", full.c_str(), root.c_str());
                return false;
            }
            full = target;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!collect(root, rel, files))
                return false;
        } else if (S_ISREG(st.st_mode)) {
            if (st.st_size > 0x7FFFFFFF) {
                fprintf(stderr, "archive_builder: %s is too large\n", full.c_str());
                return false;
            }
            File f;
            f.path = rel;
            f.flags = 0;
            if (!qetool::readFile(full.c_str(), &f.bytes)) {
                fprintf(stderr, "archive_builder: cannot read %s\n", full.c_str());
                return false;
            }
            files->push_back(std::move(f));
        }
    }
    return true;
}

bool randomKeyText(char* text)
{
    uint8_t bytes[32];
    FILE* f = fopen("/dev/urandom", "rb");
    bool ok = f != nullptr && fread(bytes, 1, sizeof(bytes), f) == sizeof(bytes);
    if (f != nullptr)
        fclose(f);
    for (int i = 0; ok && i < 32; ++i)
        snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return ok;
}

// Reads the key text and block size of an existing volume (signed with `signer`'s key, or plain).
bool readBase(const char* path, const QeArchiveSigner* signer, char* keyText, uint32_t* blockSize)
{
    std::vector<uint8_t> bytes;
    if (!qetool::readFile(path, &bytes) || bytes.size() > 0xFFFFFFFFu) {
        fprintf(stderr, "archive_builder: cannot read base volume %s\n", path);
        return false;
    }
    QePublicKey key;
    bool haveKey = false;
    if (signer != nullptr) {
        uint8_t blob[QE_PUBLIC_KEY_BLOB_BYTES];
        uint32_t size = 0;
        if (signer->publicKeyBlob(blob, sizeof(blob), &size) == QE_OK) {
            QeMemoryReadStream s(blob, size);
            haveKey = key.read(s) == QE_OK;
        }
    }
    QeFSIndex index(qeGetSystemPool(), haveKey ? &key : nullptr);
    uint32_t n = uint32_t(bytes.size());
    if ((!haveKey || index.loadSigned(bytes.data(), n) != QE_OK) && index.loadPlain(bytes.data(), n) != QE_OK) {
        fprintf(stderr, "archive_builder: %s is not a volume this key can read\n", path);
        return false;
    }
    memcpy(keyText, index.keyText(), QE_FS_KEY_CHARS);
    keyText[QE_FS_KEY_CHARS] = 0;
    *blockSize = index.blockSize();
    return true;
}

int usage()
{
    fprintf(stderr, "usage: archive_builder [-patch] [-plain] [-private-key pem] [-key hex64] [-base volume]\n"
                    "       [-block-size n] [-level n] [-encrypt pattern] [-store pattern] [-external pattern]\n"
                    "       <folder> <output volume>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QeFSWriterDesc desc = qeFSWriterDefaults();
    bool plain = false;
    const char* privateKey = nullptr;
    const char* keyOption = nullptr;
    const char* base = nullptr;
    std::vector<std::pair<const char*, uint32_t>> patterns;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == "-patch") {
            desc.patch = true;
        } else if (a == "-plain") {
            plain = true;
        } else if (a == "-private-key" && hasValue) {
            privateKey = argv[++i];
        } else if (a == "-key" && hasValue) {
            keyOption = argv[++i];
        } else if (a == "-base" && hasValue) {
            base = argv[++i];
        } else if (a == "-block-size" && hasValue) {
            desc.blockSize = uint32_t(strtoul(argv[++i], nullptr, 0));
        } else if (a == "-level" && hasValue) {
            desc.deflateLevel = atoi(argv[++i]);
        } else if (a == "-encrypt" && hasValue) {
            patterns.push_back({argv[++i], QE_FS_WRITE_ENCRYPT});
        } else if (a == "-store" && hasValue) {
            patterns.push_back({argv[++i], QE_FS_WRITE_STORE});
        } else if (a == "-external" && hasValue) {
            patterns.push_back({argv[++i], QE_FS_WRITE_EXTERNAL});
        } else if (a.size() > 1 && a[0] == '-') {
            return usage();
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.size() != 2)
        return usage();

    QeArchiveSigner signer;
    bool haveSigner = false;
    char keyPath[1024];
    if (privateKey == nullptr && QeArchiveSigner::defaultKeyPath(keyPath, sizeof(keyPath)))
        privateKey = keyPath;
    if (privateKey != nullptr)
        haveSigner = signer.loadPrivateKey(privateKey) == QE_OK;
    if (!plain && !haveSigner) {
        fprintf(stderr, "archive_builder: no signing key (give -private-key, or -plain)\n");
        return 1;
    }

    char keyText[QE_FS_KEY_CHARS + 1] = {};
    if (base != nullptr) {
        if (!readBase(base, haveSigner ? &signer : nullptr, keyText, &desc.blockSize))
            return 1;
    } else if (keyOption != nullptr) {
        snprintf(keyText, sizeof(keyText), "%s", keyOption);
    } else if (!randomKeyText(keyText)) {
        fprintf(stderr, "archive_builder: no random source for the key\n");
        return 1;
    }
    desc.keyText = keyText;
    const char* output = positional[1];
    const char* slash = strrchr(output, '/');
    desc.volumeName = slash != nullptr ? slash + 1 : output;

    std::vector<File> files;
    if (!collect(positional[0], "", &files))
        return 1;
    if (files.empty()) {
        fprintf(stderr, "archive_builder: %s holds no files\n", positional[0]);
        return 1;
    }
    QeFSWriter writer(qeGetSystemPool(), desc);
    for (File& f : files) {
        for (const auto& p : patterns) {
            if (qeWildcardMatch(p.first, f.path.c_str()))
                f.flags |= p.second;
        }
        QEerrno err = writer.addFile(f.path.c_str(), f.bytes.data(), uint32_t(f.bytes.size()), f.flags);
        if (err != QE_OK) {
            fprintf(stderr, "archive_builder: cannot add %s (%d)\n", f.path.c_str(), int(err));
            return 1;
        }
    }
    QEerrno err = writer.build(plain ? nullptr : &signer);
    if (err != QE_OK) {
        fprintf(stderr, "archive_builder: building the volume failed (%d)\n", int(err));
        return 1;
    }
    if (!qetool::writeFile(output, writer.volumeData(), writer.volumeSize())) {
        fprintf(stderr, "archive_builder: cannot write %s\n", output);
        return 1;
    }
    printf("%s: %zu files, index %u bytes, volume %u bytes%s\n", output, files.size(), writer.indexSize(),
           writer.volumeSize(), plain ? " (unsigned)" : "");
    return 0;
}
