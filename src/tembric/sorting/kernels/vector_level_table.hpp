// The vector levels of each architecture, least first: one row per level,
// X(name, target): the name TEMBRIC_SIMD spells, and the instruction sets its
// code is compiled for (the target attribute of its layer, and of the copies
// other units make of a loop for it, such as the distribution pass's bucket
// indices). Each row has a layer file, vector_<name>.cpp, which defines
// detail::<name>_kernels(): its kernels where the CPU runs the instructions,
// else nullptr. A level for another architecture is its layer file, its row
// here, and the file in CMake's list of tembric_core.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// avx2: AVX2, BMI2, POPCNT (x86-64-v3).
#define TEMBRIC_AVX2_TARGET "avx2,bmi2,popcnt"
// avx512: AVX-512 F, DQ, BW, VL, with BMI2 and POPCNT.
#define TEMBRIC_AVX512_TARGET "avx512f,avx512dq,avx512bw,avx512vl,bmi2,popcnt"
#define TEMBRIC_VECTOR_LEVELS(X) X(avx2, TEMBRIC_AVX2_TARGET) X(avx512, TEMBRIC_AVX512_TARGET)
#else
#define TEMBRIC_VECTOR_LEVELS(X)
#endif
