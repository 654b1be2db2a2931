/*
 * Splits the cores this process may run on between client and server, and binds a thread to a
 * given set. The two environment lists replace the split only when both are set and both parse to
 * at least one core; otherwise the affinity mask decides.
 */
#include "bench/common/CpuSets.h"

#include <sched.h>

#include <cstdlib>
#include <sstream>

namespace zazbench {
namespace {

// "0,2-3" as {0, 2, 3}; empty when the text is not such a list.
std::vector<int> ParseList(const char* text) {
  std::vector<int> cpus;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const size_t dash = item.find('-');
    char* end = nullptr;
    const long first = std::strtol(item.c_str(), &end, 10);
    long last = first;
    if (dash != std::string::npos) last = std::strtol(item.c_str() + dash + 1, &end, 10);
    // One bad item empties the whole list, so Choose falls back to the split instead of using part
    // of it.
    if (end == item.c_str() || first < 0 || last < first || last >= CPU_SETSIZE) return {};
    for (long cpu = first; cpu <= last; ++cpu) cpus.push_back(static_cast<int>(cpu));
  }
  return cpus;
}

}  // namespace

CpuSets CpuSets::Choose() {
  CpuSets sets;
  const char* client = std::getenv("ZAZ_BENCH_CLIENT_CPUS");
  const char* server = std::getenv("ZAZ_BENCH_SERVER_CPUS");
  if (client != nullptr && server != nullptr) {
    sets.client = ParseList(client);
    sets.server = ParseList(server);
    if (!sets.client.empty() && !sets.server.empty()) return sets;
  }
  cpu_set_t mask;
  CPU_ZERO(&mask);
  std::vector<int> mine;
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &mask)) mine.push_back(cpu);
    }
  }
  if (mine.size() < 2) {
    // The list is empty here when the mask could not be read; Pin then returns false and Text
    // gives "any".
    sets.client = sets.server = mine;
    return sets;
  }
  // An odd core goes to the client: 5 cores give it 3 and the server 2.
  const size_t half = (mine.size() + 1) / 2;
  sets.client.assign(mine.begin(), mine.begin() + static_cast<long>(half));
  sets.server.assign(mine.begin() + static_cast<long>(half), mine.end());
  return sets;
}

bool CpuSets::Pin(const std::vector<int>& cpus) {
  if (cpus.empty()) return false;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  for (int cpu : cpus) CPU_SET(cpu, &mask);
  return sched_setaffinity(0, sizeof mask, &mask) == 0;
}

std::string CpuSets::Text(const std::vector<int>& cpus) {
  std::string text;
  for (int cpu : cpus) text += (text.empty() ? "" : ",") + std::to_string(cpu);
  return text.empty() ? "any" : text;
}

}  // namespace zazbench
