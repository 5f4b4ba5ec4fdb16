#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace chromaloom {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool AddressSanitizer = true;
#else
inline constexpr bool AddressSanitizer = false;
#endif
#else
inline constexpr bool AddressSanitizer = false;
#endif

// An allocator whose containers leave new elements of a trivial type
// uninitialised instead of zeroing them: for buffers that are written whole
// before they are read, it saves a pass over memory that is then overwritten.
// Elements given a value are initialised as usual.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnfilledAllocator<U>;
    };
    UnfilledAllocator() = default;
    template <class U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}

    // Large buffers straight from the kernel with their pages mapped at once:
    // one call instead of a page fault for every 4 KiB first written. Not
    // under the address sanitizer, which guards only what the heap gives.
    static constexpr std::size_t MappedBytes = AddressSanitizer ? SIZE_MAX : std::size_t{128} << 10;

    T* allocate(std::size_t n) {
        if (n * sizeof(T) < MappedBytes)
            return std::allocator<T>::allocate(n);
        void* p = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                         -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < MappedBytes)
            std::allocator<T>::deallocate(p, n);
        else
            ::munmap(p, n * sizeof(T));
    }

    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using UnfilledBytes = std::vector<std::uint8_t, UnfilledAllocator<std::uint8_t>>;

} // namespace chromaloom
