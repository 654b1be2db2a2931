/*
 * Computes quantiles from a sorted copy of the sample, and builds a result line in one string that
 * Print writes out. Pairs are joined by spaces without quoting, so keys and values must hold none.
 */
#include "bench/common/Stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zazbench {

double Quantile(std::vector<double> sample, double q) {
  if (sample.empty()) return 0;
  std::sort(sample.begin(), sample.end());
  // For 4 values and q 0.5 the rank is 2, so index 1, the second smallest; no averaging.
  const double rank = std::ceil(q * static_cast<double>(sample.size()));
  const size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
  return sample[std::min(index, sample.size() - 1)];
}

ResultLine::ResultLine(const std::string& measure) : m_text("@ measure=" + measure) {}

ResultLine& ResultLine::Add(const std::string& key, const std::string& value) {
  m_text += " " + key + "=" + value;
  return *this;
}

ResultLine& ResultLine::Add(const std::string& key, double value) {
  char text[64];
  // Six significant digits: 1234567 is written as 1.23457e+06.
  std::snprintf(text, sizeof text, "%.6g", value);
  return Add(key, std::string(text));
}

void ResultLine::Print() const {
  std::printf("%s\n", m_text.c_str());
  std::fflush(stdout);
}

}  // namespace zazbench
