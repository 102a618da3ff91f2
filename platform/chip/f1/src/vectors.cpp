// Vector table of the STM32F103 high-density line: 16 core slots, 60 peripheral slots.
#include "vector_table.h"

extern "C" {
extern const chip_vector_table<60> chip_vectors;
__attribute__((section(".isr_vector"), used)) constexpr chip_vector_table<60> chip_vectors{};
}
