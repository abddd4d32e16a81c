// glibc's feenableexcept and fedisableexcept for the Windows build of the
// fault probe's faults, over the SSE control register that double arithmetic
// uses on x86-64. Its exception masks are the FE_ flags shifted left by 7.
#pragma once

#include <cfenv>

inline int tm_sse_masks(int excepts, bool masked) {
  unsigned int mxcsr = 0;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  const unsigned int bits = static_cast<unsigned int>(excepts & FE_ALL_EXCEPT) << 7;
  mxcsr = masked ? (mxcsr | bits) : (mxcsr & ~bits);
  asm volatile("ldmxcsr %0" : : "m"(mxcsr));
  return 0;
}

inline int feenableexcept(int excepts) {
  return tm_sse_masks(excepts, false);
}

inline int fedisableexcept(int excepts) {
  return tm_sse_masks(excepts, true);
}
