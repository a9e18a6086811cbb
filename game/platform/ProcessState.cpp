// ProcessState: the registry of resets, kept in registration-independent order.
#include "ProcessState.h"

#include <algorithm>
#include <tuple>

namespace fourinarow {
namespace {
// NOTE: a function-local static, so that registrars in any translation unit may run before it is
// otherwise used (static initialisation order across files is unspecified).
std::vector<ProcessState::Entry>& Registry() {
  static std::vector<ProcessState::Entry> entries;
  return entries;
}

bool ResetsBefore(const ProcessState::Entry& a, const ProcessState::Entry& b) {
  return std::tie(b.layer, a.name) < std::tie(a.layer, b.name);  // top layer first, then by name
}

void RunResets(bool (*selected)(const ProcessState::Entry&, StateScope), StateScope scope) {
  // A copy: a reset may register further state (a template's statics on first use).
  std::vector<ProcessState::Entry> entries = ProcessState::Entries();
  for (const ProcessState::Entry& entry : entries)
    if (selected(entry, scope)) entry.reset();
}
}  // namespace

ProcessState::Registrar::Registrar(std::string name, int layer, StateScope scope, ResetFunction reset) {
  auto& entries = Registry();
  bool known = std::any_of(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.name == name && e.reset == reset; });
  if (!known) entries.push_back({std::move(name), layer, scope, reset});
}

void ProcessState::Reset(StateScope scope) {
  RunResets([](const Entry& e, StateScope s) { return e.scope == s; }, scope);
}

std::vector<ProcessState::Entry> ProcessState::Entries() {
  std::vector<Entry> entries = Registry();
  std::stable_sort(entries.begin(), entries.end(), ResetsBefore);
  return entries;
}

void ResetProcessState() {
  RunResets([](const ProcessState::Entry&, StateScope) { return true; }, StateScope::Run);
}

}  // namespace fourinarow
