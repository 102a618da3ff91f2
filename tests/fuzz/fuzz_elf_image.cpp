// The image loader on any file: an image or one ImageError naming the file, never a crash
// or another exception (a bare std::bad_alloc, an out_of_range); the test's sanitizer
// options make an allocation of more than 256 MB a finding too.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "fuzz_target.h"
#include "sim/engine/elf_image.h"

namespace {

// The input as a file, as the simulator reads images: one file in memory for the process
// (a file on disk rewritten for every input waits for the disk).
int scratch_file()
{
  static const int fd = ::memfd_create("fuzz-elf", 0);
  fuzz_check(fd >= 0, "no scratch file");
  return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  const int fd = scratch_file();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  fuzz_check(::ftruncate(fd, 0) == 0 && ::pwrite(fd, data, size, 0) == ssize_t(size),
             "cannot write the scratch file");
  try {
    const sim::ElfImage image = sim::ElfImage::load(path);
    for (const sim::LoadSegment &s : image.segments())
      (void)image.symbolize(s.address);
  } catch (const sim::ImageError &e) {
    fuzz_check(std::string(e.what()).rfind(path + ": ", 0) == 0, "a refusal that does not name the file");
  }
  return 0;
}
