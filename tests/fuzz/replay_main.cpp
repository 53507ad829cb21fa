// Runs a fuzz harness once over each input file named and a few built-in inputs, without libFuzzer, so a
// harness that dies on its own set-up (a service it forgets to install) fails the suite, not a late fuzz run.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::string> inputs = {std::string(), std::string(64, '\0'), std::string(256, '\xFF')};
  std::string ramp;
  for (int i = 0; i < 512; ++i) ramp += static_cast<char>(i * 37 + 11);
  inputs.push_back(ramp);
  for (int i = 1; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    inputs.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  for (const std::string& in : inputs) LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(in.data()), in.size());
  std::printf("%zu inputs replayed\n", inputs.size());
  return 0;
}
