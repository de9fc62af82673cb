// What the processor offers the library's vector code, asked once per process.
#pragma once

namespace tovrel {
namespace framework {

struct ProcessorFeatures {
    bool sse2;
    bool ssse3;
    // AVX2 and a system that saves the wide registers.
    bool avx2;
};

// The features of the processor this process runs on (all false off x86).
const ProcessorFeatures& Processor();

}  // namespace framework
}  // namespace tovrel
