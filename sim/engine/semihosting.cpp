/*
 * Carries out the semihosting requests of the simulated program. call() takes the operation number
 * from R0 and its argument from R1, which for most operations is the address of a block of words
 * in the core's memory that the helpers read field by field. Console text passes through host_,
 * and the one file is a constant of five bytes whose read position, features_at_, is shared by
 * open, read and seek. Requests that let the program go on put a result in R0 and return no value;
 * the two exits return an exit code and leave R0 as it was.
 */
#include "semihosting.h"

#include <array>
#include <vector>

namespace sim {
namespace {

namespace op {
constexpr std::uint32_t kOpen = 0x01, kClose = 0x02, kWriteC = 0x03, kWrite0 = 0x04, kWrite = 0x05,
                        kRead = 0x06, kReadC = 0x07, kIsError = 0x08, kIsTty = 0x09, kSeek = 0x0A,
                        kFlen = 0x0C, kClock = 0x10, kTime = 0x11, kErrno = 0x13, kCmdline = 0x15,
                        kHeapInfo = 0x16, kExit = 0x18, kExitExtended = 0x20;
} // namespace op

constexpr std::uint32_t kApplicationExit = 0x20026; // ADP_Stopped_ApplicationExit
constexpr std::uint32_t kFailed = 0xFFFFFFFFU;

// Handles: the console for reading, for writing, for errors, and the features file.
constexpr std::uint32_t kStdin = 1, kStdout = 2, kStderr = 3, kFeatures = 4;
// "SHFB" and the feature byte: the extended exit.
constexpr std::array<std::uint8_t, 5> kFeatureBytes = {'S', 'H', 'F', 'B', 0x01};

} // namespace

std::string Semihosting::string_at(CortexM &cpu, std::uint32_t address, std::size_t max) const
{
  std::string s;
  std::uint8_t c = 0;
  // The length gathered so far is also the offset of the next byte. A NUL, `max` or a failed read
  // ends the string, and what came before is kept.
  while (s.size() < max && cpu.read_memory(address + std::uint32_t(s.size()), std::span(&c, 1)) && c != 0)
    s.push_back(char(c));
  return s;
}

std::uint32_t Semihosting::open(CortexM &cpu, std::uint32_t block)
{
  const std::string name = string_at(cpu, word(cpu, block), word(cpu, block + 8));
  const std::uint32_t mode = word(cpu, block + 4); // 0-3 read, 4-7 write, 8-11 append
  // One name serves three streams, told apart by the mode: 0 gives the input handle, 4 the output
  // and 8 the error one.
  if (name == ":tt")
    return mode < 4 ? kStdin : mode < 8 ? kStdout : kStderr;
  if (name == ":semihosting-features" && mode < 4) {
    // The position is not kept per open, so opening again rewinds earlier users too.
    features_at_ = 0;
    return kFeatures;
  }
  return kFailed;
}

// Returns the bytes not written.
std::uint32_t Semihosting::write(CortexM &cpu, std::uint32_t block)
{
  const std::uint32_t handle = word(cpu, block), buffer = word(cpu, block + 4), length = word(cpu, block + 8);
  if (handle != kStdout && handle != kStderr)
    return length;
  std::vector<std::uint8_t> bytes(length);
  // All or nothing: if the buffer cannot be read, no byte reaches the host and the whole length
  // counts as unwritten.
  if (!cpu.read_memory(buffer, bytes))
    return length;
  host_.write(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
  return 0;
}

// Returns the bytes not read. The console gives a line at most, as a terminal does.
std::uint32_t Semihosting::read(CortexM &cpu, std::uint32_t block)
{
  const std::uint32_t handle = word(cpu, block), buffer = word(cpu, block + 4), length = word(cpu, block + 8);
  std::vector<std::uint8_t> bytes;
  if (handle == kFeatures) {
    while (bytes.size() < length && features_at_ < kFeatureBytes.size())
      bytes.push_back(kFeatureBytes[features_at_++]);
  } else if (handle == kStdin) {
    // The newline is kept and counts: with a length of 80, a line of "ok" and its newline stores 3
    // bytes and returns 77. With no input at all the full length comes back.
    while (bytes.size() < length) {
      const int c = host_.read_char();
      if (c < 0)
        break;
      bytes.push_back(std::uint8_t(c));
      if (c == '\n')
        break;
    }
  } else {
    return kFailed;
  }
  if (!bytes.empty() && !cpu.write_memory(buffer, bytes))
    return kFailed;
  return length - std::uint32_t(bytes.size());
}

std::optional<int> Semihosting::call(CortexM &cpu, std::uint64_t now_ns)
{
  const std::uint32_t operation = cpu.reg(CoreReg::R0), arg = cpu.reg(CoreReg::R1);
  std::uint32_t result = 0;
  switch (operation) {
  case op::kOpen:
    result = open(cpu, arg);
    break;
  case op::kClose:
    result = arg != 0 ? 0 : kFailed;
    break;
  case op::kWriteC: {
    std::uint8_t c = 0;
    cpu.read_memory(arg, std::span(&c, 1));
    host_.write(std::string_view(reinterpret_cast<const char *>(&c), 1));
    break;
  }
  case op::kWrite0:
    host_.write(string_at(cpu, arg, 1U << 20));
    break;
  case op::kWrite:
    result = write(cpu, arg);
    break;
  case op::kRead:
    result = read(cpu, arg);
    break;
  case op::kReadC:
    // A negative character becomes a large unsigned value: -1 reads as 0xFFFFFFFF in R0.
    result = std::uint32_t(host_.read_char());
    break;
  case op::kIsError:
  case op::kErrno:
    result = 0;
    break;
  case op::kIsTty: {
    const std::uint32_t handle = word(cpu, arg);
    result = handle == kStdin || handle == kStdout || handle == kStderr ? 1 : 0;
    break;
  }
  case op::kSeek:
    if (word(cpu, arg) == kFeatures)
      features_at_ = word(cpu, arg + 4);
    result = 0;
    break;
  case op::kFlen:
    result = word(cpu, arg) == kFeatures ? std::uint32_t(kFeatureBytes.size()) : 0;
    break;
  case op::kClock:
    // 1.5 s is 1,500,000,000 ns and gives 150.
    result = std::uint32_t(now_ns / 10'000'000); // centiseconds
    break;
  case op::kTime:
    result = std::uint32_t(now_ns / 1'000'000'000);
    break;
  case op::kCmdline: { // an empty command line
    const std::uint8_t nul = 0;
    cpu.write_memory(word(cpu, arg), std::span(&nul, 1));
    cpu.write_word(arg + 4, 0);
    break;
  }
  case op::kHeapInfo: { // zeros: the image's own heap and stack
    // The argument points to a word that holds the address of the four-word result, hence the
    // extra load.
    const std::uint32_t at = word(cpu, arg);
    for (std::uint32_t i = 0; i < 4; ++i)
      cpu.write_word(at + 4 * i, 0);
    break;
  }
  case op::kExit: // on this core the reason only
    return arg == kApplicationExit ? 0 : 1;
  case op::kExitExtended: {
    const std::uint32_t reason = word(cpu, arg), code = word(cpu, arg + 4);
    if (reason == kApplicationExit)
      return int(code & 0xFF);
    // For any other reason a code of 0 becomes 1, so that an abnormal stop does not look like
    // success.
    return code != 0 ? int(code & 0xFF) : 1;
  }
  default:
    result = kFailed;
    break;
  }
  cpu.set_reg(CoreReg::R0, result);
  return std::nullopt;
}

} // namespace sim
