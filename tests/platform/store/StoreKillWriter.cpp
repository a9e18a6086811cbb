// Saves a store over and over until it is killed. Every save holds one consistent generation:
// "generation" = g, "k0".."k199" = "g:<padding>", "f" = g. After its first save it prints "saving"
// on standard output, so the crash test knows saves are under way.
//
//   store_kill_writer FILE
#include <cstdio>
#include <string>

#include "platform/store/KeyValueStore.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: store_kill_writer FILE\n");
    return 64;
  }
  fourinarow::KeyValueStore store = fourinarow::KeyValueStore::Open(argv[1]);
  int generation = store.GetInt("generation");
  const std::string padding(40, '.');
  for (bool first = true;; first = false) {
    ++generation;
    store.SetInt("generation", generation);
    for (int i = 0; i < 200; ++i) store.SetString("k" + std::to_string(i), std::to_string(generation) + ":" + padding);
    store.SetFloat("f", static_cast<float>(generation));
    if (!store.Save().ok()) return 2;
    if (first) {
      std::puts("saving");
      std::fflush(stdout);
    }
  }
}
