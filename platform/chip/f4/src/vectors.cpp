// Vector table of the STM32F407: 16 core slots, 82 peripheral slots.
#include "vector_table.h"

extern "C" {
extern const chip_vector_table<82> chip_vectors;
__attribute__((section(".isr_vector"), used)) constexpr chip_vector_table<82> chip_vectors{};
}
