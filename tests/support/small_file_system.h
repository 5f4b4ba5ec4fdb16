#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace chromaloom::testing {

// A tiny tmpfs mounted on a fresh directory for the life of the object, to
// make a disk full or read-only on purpose. Mounting needs privileges: check
// Mounted() and skip the test where they are missing.
class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& at, const std::string& size = "4k") : at_(at) {
        std::filesystem::create_directories(at_);
        mounted_ = mount("chromaloom-test", at_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_)
            umount(at_.c_str());
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    const std::filesystem::path& Path() const { return at_; }
    bool MakeReadOnly() { return mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

} // namespace chromaloom::testing
