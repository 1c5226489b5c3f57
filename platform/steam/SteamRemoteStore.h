// The cloud of one user: files under one folder, written whole and atomically.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace steam {

class RemoteStore {
public:
    static constexpr size_t kMaxNameLength = 259;
    static constexpr size_t kMaxPartLength = 255; // the file system's limit on one name

    explicit RemoteStore(std::string folder) : root(std::move(folder)) {}

    // The stored (lower-case) form of a name, or empty when the name is refused.
    static std::string storedName(const char* name);

    std::vector<std::string> list() const; // every file, by stored name, in byte order
    bool exists(const char* name) const;
    int32_t read(const char* name, void* buffer, int32_t size) const;
    bool write(const char* name, const void* data, int32_t size) const;
    bool remove(const char* name) const;
    // Removes what writes cut off by a crash left behind. Only while no write runs: at start.
    void removeUnfinishedWrites() const;

private:
    std::string root;
};

} // namespace steam
