// The driver of a fuzz target outside libFuzzer, for the platforms and builds
// without it (the Windows build under Wine among them): runs the target over
// every file of its seed corpus, then over inputs made from them by seeded
// random cuts, insertions and splices of the bytes where encodings change
// their rules. The target aborts on a fault, which fails the run.
//   text_conversions_fuzz_replay fuzz/corpus/text_conversions [rounds]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"

namespace {

void Run(const std::string& input) {
  // A block of its own, so that the sanitizer builds catch a read past it,
  // and never a null pointer, as libFuzzer passes none (an empty input too).
  std::vector<std::uint8_t> copy(input.begin(), input.end());
  if (copy.empty()) copy.reserve(1);
  LLVMFuzzerTestOneInput(copy.data(), input.size());
}

// Bytes that open, continue or break sequences and escapes.
constexpr unsigned char kEdges[] = {0x00, 0x01, '\n', '\r', ' ', '%', '0', '8', 'A', 'e', 'f', 'z',
                                    0x7F, 0x80, 0x8F, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0,
                                    0xE6, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFE, 0xFF, 0x81, 0x40};

std::string Mutated(const std::vector<std::string>& seeds, std::mt19937& rng) {
  std::string s = seeds[rng() % seeds.size()];
  const int steps = 1 + static_cast<int>(rng() % 8);
  for (int k = 0; k < steps; ++k) {
    const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 5) {
      case 0:  // cut the end off: sequences and escapes end cut short
        s.resize(at);
        break;
      case 1:  // a byte at an edge of the rules
        s.insert(at, 1, static_cast<char>(kEdges[rng() % sizeof kEdges]));
        break;
      case 2: {  // an escape of any byte
        static const char kHex[] = "0123456789ABCDEFabcdef";
        const std::string escape = {'%', kHex[rng() % 22], kHex[rng() % 22]};
        s.insert(at, escape);
        break;
      }
      case 3:  // any byte in place
        if (!s.empty()) s[rng() % s.size()] = static_cast<char>(rng() & 0xFF);
        break;
      default: {  // a piece of another seed
        const std::string& other = seeds[rng() % seeds.size()];
        const std::size_t from = other.empty() ? 0 : rng() % other.size();
        s.insert(at, other.substr(from, rng() % 64));
        break;
      }
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 20000;
  std::vector<std::string> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "no seeds in %s\n", argv[1]);
    return 2;
  }
  for (const std::string& seed : seeds) Run(seed);
  std::mt19937 rng(20261213);
  for (int i = 0; i < rounds; ++i) Run(Mutated(seeds, rng));
  std::printf("%zu seeds and %d inputs made from them: no fault\n", seeds.size(), rounds);
  return 0;
}
