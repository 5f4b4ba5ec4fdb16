// The run-time choice of SIMD target that Highway's dispatch tables consult,
// defined here instead of taken from Highway's shared library: that library's
// load-time initialiser calibrates a timer for about 10 ms, longer than
// decoding a PAL field, and the decoder needs nothing else of it. The CPU's
// features are read once, on the first dispatch, and each target is offered
// only where the CPU has every instruction set its code is compiled for and
// the operating system saves the registers it uses. With them, the report
// that Highway's internal checks (in debug builds) give before aborting.
#include <hwy/base.h>
#include <hwy/targets.h>

#include <cpuid.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace hwy {

namespace {

constexpr std::uint32_t Bit(int n) {
    return std::uint32_t{1} << n;
}

bool Has(std::uint32_t reg, std::uint32_t bits) {
    return (reg & bits) == bits;
}

// The extended state the operating system saves on a context switch.
std::uint64_t SavedState() {
    std::uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (std::uint64_t{high} << 32) | low;
}

std::int64_t DetectTargets() {
    std::int64_t targets = HWY_SCALAR | HWY_EMU128;
#if HWY_ARCH_X86_64
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return targets;
    const std::uint32_t ecx1 = c, edx1 = d;
    std::uint32_t ebx7 = 0, ecx7 = 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        ebx7 = b;
        ecx7 = c;
    }
    // SSE, SSE2; SSE3, SSSE3.
    if (!Has(edx1, Bit(25) | Bit(26)) || !Has(ecx1, Bit(0) | Bit(9)))
        return targets;
    targets |= HWY_SSSE3;
    // SSE4.1, SSE4.2, PCLMULQDQ, AES.
    if (!Has(ecx1, Bit(19) | Bit(20) | Bit(1) | Bit(25)))
        return targets;
    targets |= HWY_SSE4;
    // AVX, FMA, F16C with the OS saving SSE and AVX state; AVX2, BMI1, BMI2.
    if (!Has(ecx1, Bit(28) | Bit(12) | Bit(29) | Bit(27)) || (SavedState() & 0x6) != 0x6 ||
        !Has(ebx7, Bit(5) | Bit(3) | Bit(8)))
        return targets;
    targets |= HWY_AVX2;
    // AVX-512 F, DQ, BW, VL with the OS saving the mask and upper vector state.
    if (!Has(ebx7, Bit(16) | Bit(17) | Bit(30) | Bit(31)) || (SavedState() & 0xe0) != 0xe0)
        return targets;
    targets |= HWY_AVX3;
    // VBMI, VBMI2, VAES, VPCLMULQDQ, VNNI, BITALG, VPOPCNTDQ.
    if (Has(ecx7, Bit(1) | Bit(6) | Bit(9) | Bit(10) | Bit(11) | Bit(12) | Bit(14)))
        targets |= HWY_AVX3_DL;
#endif
    return targets;
}

std::atomic<std::int64_t> targetsForTest{0};

} // namespace

std::int64_t SupportedTargets() {
    static const std::int64_t detected = DetectTargets();
    const std::int64_t forTest = targetsForTest.load();
    return forTest != 0 ? forTest : detected;
}

void SetSupportedTargetsForTest(std::int64_t targets) {
    targetsForTest.store(targets);
    GetChosenTarget().DeInit();
}

ChosenTarget& GetChosenTarget() {
    static ChosenTarget chosen;
    return chosen;
}

void Abort(const char* file, int line, const char* format, ...) {
    char message[400];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "Abort at %s:%d: %s\n", file, line, message);
    std::abort();
}

} // namespace hwy
