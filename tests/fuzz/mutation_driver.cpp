// A fuzz target's main where libFuzzer is not at hand (or for CI): runs the target on its
// seed inputs, then on N mutations of them drawn from a fixed seed, so that every run is the
// same and a finding is found again by the same command. Before a crash is reported, the
// input is written to crash-<run>.bin (with a sanitizer) for --replay.
//
//   fuzz_X [--runs N] [--seed S] [--max-len BYTES] [--dict FILE] [--only .EXT] SEED-FILE-OR-DIR...
//   fuzz_X --replay FILE...
// Status 0 when nothing was found, 77 when there were no seeds (their images not built).
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz_target.h"

#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_HAVE_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_HAVE_SANITIZER 1
#endif
#endif
#ifdef FUZZ_HAVE_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

bool read_file(const std::filesystem::path &path, Bytes &out)
{
  std::ifstream f(path, std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad() && f.is_open();
}

// libFuzzer's dictionary format: one "token" a line, with \" \\ and \xHH; # comments.
bool read_dictionary(const std::string &path, std::vector<Bytes> &tokens)
{
  std::ifstream f(path);
  if (!f)
    return false;
  std::string line;
  while (std::getline(f, line)) {
    const std::size_t open = line.find('"'), close = line.rfind('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open)
      continue;
    Bytes token;
    for (std::size_t i = open + 1; i < close; ++i) {
      if (line[i] == '\\' && i + 1 < close && line[i + 1] == 'x' && i + 3 < close) {
        token.push_back(std::uint8_t(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
        i += 3;
      } else if (line[i] == '\\' && i + 1 < close) {
        token.push_back(std::uint8_t(line[++i]));
      } else {
        token.push_back(std::uint8_t(line[i]));
      }
    }
    tokens.push_back(std::move(token));
  }
  return true;
}

class Mutator
{
public:
  Mutator(std::uint64_t seed, const std::vector<Bytes> &seeds, const std::vector<Bytes> &tokens,
          std::size_t max_len)
      : random_(seed), seeds_(seeds), tokens_(tokens), max_len_(max_len)
  {
  }

  Bytes next()
  {
    Bytes b = seeds_[below(seeds_.size())];
    const std::size_t steps = 1 + below(below(8) + 1);
    for (std::size_t i = 0; i < steps; ++i)
      mutate(b);
    if (b.size() > max_len_)
      b.resize(max_len_);
    return b;
  }

private:
  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::size_t(random_() % n); }
  std::uint8_t byte() { return std::uint8_t(random_()); }

  void mutate(Bytes &b)
  {
    static constexpr std::uint32_t kWords[] = {0,          1,          0x7F,       0x80,       0xFF,
                                               0x7FFF,     0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000,
                                               0xFFFFFFFF, 0xFFFFFFFE, 0x20000000, 0x08000000};
    const std::size_t at = below(b.size() + 1);
    switch (below(10)) {
    case 0: // a bit
      if (!b.empty())
        b[below(b.size())] ^= std::uint8_t(1U << below(8));
      break;
    case 1: // a byte
      if (!b.empty())
        b[below(b.size())] = byte();
      break;
    case 2: { // a word that matters to a size or an address, either byte order
      if (b.size() < 4)
        break;
      std::uint32_t w = kWords[below(std::size(kWords))] + std::uint32_t(below(3)) - 1U;
      if (below(2))
        w = __builtin_bswap32(w);
      std::memcpy(&b[below(b.size() - 3)], &w, 4);
      break;
    }
    case 3: // a piece removed
      if (!b.empty()) {
        const std::size_t from = below(b.size());
        b.erase(b.begin() + std::ptrdiff_t(from),
                b.begin() + std::ptrdiff_t(from + 1 + below(std::min<std::size_t>(b.size() - from, 64))));
      }
      break;
    case 4: { // a piece of the input again, elsewhere
      if (b.empty())
        break;
      const std::size_t from = below(b.size()), n = 1 + below(std::min<std::size_t>(b.size() - from, 64));
      const Bytes piece(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + n));
      b.insert(b.begin() + std::ptrdiff_t(at), piece.begin(), piece.end());
      break;
    }
    case 5: // random bytes
      for (std::size_t n = 1 + below(8); n > 0; --n)
        b.insert(b.begin() + std::ptrdiff_t(below(b.size() + 1)), byte());
      break;
    case 6: // cut short
      b.resize(below(b.size() + 1));
      break;
    case 7: { // the tail of another seed
      const Bytes &other = seeds_[below(seeds_.size())];
      const std::size_t from = below(other.size() + 1);
      b.resize(at);
      b.insert(b.end(), other.begin() + std::ptrdiff_t(from), other.end());
      break;
    }
    default: // a token of the format
      if (!tokens_.empty()) {
        const Bytes &t = tokens_[below(tokens_.size())];
        b.insert(b.begin() + std::ptrdiff_t(at), t.begin(), t.end());
      } else if (!b.empty()) {
        b[below(b.size())] = byte();
      }
      break;
    }
  }

  std::mt19937_64 random_;
  const std::vector<Bytes> &seeds_;
  const std::vector<Bytes> &tokens_;
  std::size_t max_len_;
};

const Bytes *g_current = nullptr;
unsigned long g_run = 0;

void save_current()
{
  if (!g_current)
    return;
  const std::string name = "crash-" + std::to_string(g_run) + ".bin";
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char *>(g_current->data()), std::streamsize(g_current->size()));
  std::fprintf(stderr, "fuzz: run %lu's input written to %s\n", g_run, name.c_str());
}

extern "C" void on_abort(int sig)
{
  save_current();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void run_one(const Bytes &input)
{
  g_current = &input;
  LLVMFuzzerTestOneInput(input.data(), input.size());
  g_current = nullptr;
}

int usage()
{
  std::fprintf(stderr, "usage: fuzz [--runs N] [--seed S] [--max-len BYTES] [--dict FILE] [--only .EXT] "
                       "SEED-FILE-OR-DIR...\n"
                       "       fuzz --replay FILE...\n");
  return 2;
}

} // namespace

int main(int argc, char **argv)
{
  unsigned long runs = 1000;
  std::uint64_t seed = 1;
  std::size_t max_len = 1 << 20;
  bool replay = false;
  std::string seed_suffix; // --only .elf: the files of a directory with that extension
  std::vector<Bytes> seeds, tokens;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--runs" && has_value) {
      runs = std::stoul(argv[++i]);
    } else if (a == "--seed" && has_value) {
      seed = std::stoull(argv[++i]);
    } else if (a == "--max-len" && has_value) {
      max_len = std::stoul(argv[++i]);
    } else if (a == "--dict" && has_value) {
      if (!read_dictionary(argv[++i], tokens)) {
        std::fprintf(stderr, "fuzz: cannot read the dictionary %s\n", argv[i]);
        return 2;
      }
    } else if (a == "--only" && has_value) {
      seed_suffix = argv[++i];
    } else if (a == "--replay") {
      replay = true;
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      std::error_code ec;
      std::vector<std::filesystem::path> files;
      if (!std::filesystem::exists(a, ec)) {
        std::printf("fuzz: no seeds at %s (not built?)\n", a.c_str());
      } else if (std::filesystem::is_directory(a, ec)) {
        for (const auto &e : std::filesystem::directory_iterator(a))
          if (e.is_regular_file() && (seed_suffix.empty() || e.path().extension() == seed_suffix))
            files.push_back(e.path());
        std::sort(files.begin(), files.end()); // the same order on every machine
      } else {
        files.emplace_back(a);
      }
      for (const auto &f : files) {
        Bytes b;
        if (!read_file(f, b)) {
          std::fprintf(stderr, "fuzz: cannot read %s\n", f.c_str());
          return 2;
        }
        seeds.push_back(std::move(b));
      }
    }
  }
  if (seeds.empty()) {
    std::printf("SKIP: no seed inputs\n");
    return 77;
  }
#ifdef FUZZ_HAVE_SANITIZER
  __sanitizer_set_death_callback(save_current);
#endif
  std::signal(SIGABRT, on_abort);
  for (const Bytes &s : seeds)
    run_one(s);
  if (replay) {
    std::printf("fuzz: %zu inputs replayed\n", seeds.size());
    return 0;
  }
  Mutator mutator(seed, seeds, tokens, max_len);
  for (g_run = 1; g_run <= runs; ++g_run)
    run_one(mutator.next());
  std::printf("fuzz: %zu seeds and %lu mutations of them (seed %llu), no finding\n", seeds.size(), runs,
              static_cast<unsigned long long>(seed));
  return 0;
}
