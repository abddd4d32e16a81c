// A library interposed on the C memory allocator for testmarlow's tests: every
// allocation fails from the start of the process, so that the C++ runtime
// has no emergency reserve for exceptions either. Nothing is ever allocated,
// so free has nothing to give back.
#include <cerrno>
#include <cstddef>

extern "C" {

void* malloc(std::size_t) {
  errno = ENOMEM;
  return nullptr;
}
void* calloc(std::size_t, std::size_t) {
  errno = ENOMEM;
  return nullptr;
}
void* realloc(void*, std::size_t) {
  errno = ENOMEM;
  return nullptr;
}
void* aligned_alloc(std::size_t, std::size_t) {
  errno = ENOMEM;
  return nullptr;
}
void* memalign(std::size_t, std::size_t) {
  errno = ENOMEM;
  return nullptr;
}
int posix_memalign(void**, std::size_t, std::size_t) {
  return ENOMEM;
}
void free(void*) {}

}  // extern "C"
