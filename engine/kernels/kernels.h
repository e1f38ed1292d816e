// Which instruction set carries the Base64 codec. The engine picks the best kernel the processor
// and the operating system support at the first call and keeps it; tests and benchmarks force each
// supported kernel in turn. Not for the program's own code: the public operations in engine.h
// behave identically whatever kernel runs them.
#pragma once

#include <vector>

enum class Base64Kernel {
  Scalar,       // baseline x86-64 (or any processor); the reference the others are tested against
  Avx2,         // AVX2 + POPCNT
  Avx512Vbmi2,  // AVX-512 F/BW/VBMI/VBMI2 + POPCNT + BMI2 (vpermb, vpmultishiftqb, vpcompressb)
};

// A short lower-case name for test and benchmark labels, e.g. "avx2".
const char* Base64KernelName(Base64Kernel kernel);

// The kernels this machine can run, Scalar first, then in rising order of preference.
std::vector<Base64Kernel> SupportedBase64Kernels();

// The kernel the first call would choose: the last of SupportedBase64Kernels().
Base64Kernel BestBase64Kernel();

// Makes `kernel` carry every later call. False, changing nothing, when this machine cannot run it.
// Not synchronised with codec calls running on other threads at the same moment.
bool ForceBase64Kernel(Base64Kernel kernel);

// The kernel that carries the calls now (choosing it first if no call has been made yet).
Base64Kernel ActiveBase64Kernel();
