/*
 * Picks the cores, starts the server, binds this process and sets up libcurl, in that order; a
 * failed server start ends it before the last two steps.
 */
#include "bench/common/BenchRig.h"

#include <curl/curl.h>

#include <cstdio>

namespace zazbench {

BenchRig::~BenchRig() {
  m_server.Stop();
  // Skipped when Start never ran, returned early or could not set libcurl up.
  if (m_bCurl) curl_global_cleanup();
}

bool BenchRig::Start(const std::vector<std::string>& serverArgs) {
  m_cpus = CpuSets::Choose();
  std::string error;
  if (!m_server.Start(m_cpus.server, serverArgs, &error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return false;
  }
  // After the fork, so that the server's cores are not this process's.
  CpuSets::Pin(m_cpus.client);
  m_bCurl = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  std::printf("client on cores %s, server %s on cores %s\n", CpuSets::Text(m_cpus.client).c_str(),
              m_server.Address().c_str(), CpuSets::Text(m_cpus.server).c_str());
  return m_bCurl;
}

}  // namespace zazbench
