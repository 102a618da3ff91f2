// The entry point every fuzz target defines, as libFuzzer calls it: one input a call, any
// bytes; a finding is a crash, a sanitizer's report or an abort (fuzz_check).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

// A property of what the user would see that must hold for every input.
#define fuzz_check(condition, what)                                                                          \
  do {                                                                                                       \
    if (!(condition)) {                                                                                      \
      std::fprintf(stderr, "fuzz: %s:%d: %s\n", __FILE__, __LINE__, what);                                   \
      std::abort();                                                                                          \
    }                                                                                                        \
  } while (false)
