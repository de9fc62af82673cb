// Built without vector options: it runs before anything knows what the processor has.
#include "framework/ProcessorFeatures.h"

#if defined(_MSC_VER) && (defined(_M_IX86) || defined(_M_X64))
#include <immintrin.h>
#include <intrin.h>
#endif

namespace tovrel {
namespace framework {

namespace {

ProcessorFeatures AskProcessor()
{
    ProcessorFeatures features = {false, false, false};
#if defined(_MSC_VER) && (defined(_M_IX86) || defined(_M_X64))
    int basic[4] = {}, extended[4] = {};
    __cpuid(basic, 1);
    __cpuidex(extended, 7, 0);
    features.sse2 = (basic[3] & (1 << 26)) != 0;
    features.ssse3 = (basic[2] & (1 << 9)) != 0;
    // AVX2 also needs the system to save the wide registers (OSXSAVE, AVX state in XCR0).
    features.avx2 = features.ssse3 && (basic[2] & (1 << 27)) && (basic[2] & (1 << 28)) && (extended[1] & (1 << 5)) &&
                    (_xgetbv(0) & 6) == 6;
#elif defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    features.sse2 = __builtin_cpu_supports("sse2") != 0;
    features.ssse3 = __builtin_cpu_supports("ssse3") != 0;
    features.avx2 = __builtin_cpu_supports("avx2") != 0;
#endif
    return features;
}

}  // namespace

const ProcessorFeatures& Processor()
{
    static const ProcessorFeatures features = AskProcessor();
    return features;
}

}  // namespace framework
}  // namespace tovrel
