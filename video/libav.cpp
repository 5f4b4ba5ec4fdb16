#include "libav.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace chromaloom {

namespace {

#define CHROMALOOM_TEXT(x) #x
#define CHROMALOOM_SONAME(library, major) "lib" library ".so." CHROMALOOM_TEXT(major)

// The libraries of the major versions the writer was compiled against, in the
// order they depend on each other.
constexpr const char* Libraries[] = {
    CHROMALOOM_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    CHROMALOOM_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    CHROMALOOM_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
};

#undef CHROMALOOM_SONAME
#undef CHROMALOOM_TEXT

std::string LoadError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

LibAv Load() {
    void* handles[std::size(Libraries)] = {};
    for (std::size_t i = 0; i < std::size(Libraries); ++i) {
        // Kept loaded for the rest of the run: the writer may be made again.
        handles[i] = dlopen(Libraries[i], RTLD_NOW | RTLD_LOCAL);
        if (handles[i] == nullptr)
            throw std::runtime_error(std::string("cannot write FFV1 in Matroska: cannot load ") + Libraries[i] + ": " +
                                     LoadError());
    }
    LibAv av;
    const auto find = [&](auto& function, const char* name) {
        for (void* handle : handles)
            if (void* found = dlsym(handle, name)) {
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(found);
                return;
            }
        throw std::runtime_error(std::string("cannot write FFV1 in Matroska: the libraries loaded lack ") + name);
    };
#define CHROMALOOM_LIBAV_FIND(name) find(av.name, #name);
    CHROMALOOM_LIBAV_FUNCTIONS(CHROMALOOM_LIBAV_FIND)
#undef CHROMALOOM_LIBAV_FIND
    return av;
}

} // namespace

const LibAv& Av() {
    // A failed load leaves the static unset, and the next call tries again.
    static const LibAv av = Load();
    return av;
}

} // namespace chromaloom
