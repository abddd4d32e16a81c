// What the 64-bit ARM context part of the Linux fault handler lends its
// single step (single_step_aarch64.cpp).
#pragma once

#include <sys/ucontext.h>

#include <cstddef>
#include <cstdint>

namespace faults_internal {

// Every instruction is 4 bytes long.
constexpr std::size_t instruction_length = 4;

// The instruction at `address`, read without faulting; false when it cannot
// be read. Async-signal-safe.
bool read_instruction(std::uintptr_t address, std::uint32_t& instruction) noexcept;

// The context's 32 SIMD and floating-point registers, 16 bytes each, where
// the signal's return takes them from; null when they come back from a
// record this layer does not write. Async-signal-safe.
unsigned char (*vector_registers(ucontext_t& context) noexcept)[16];

}  // namespace faults_internal
