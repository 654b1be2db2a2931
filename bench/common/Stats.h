// Order statistics of a sample, and the machine-readable result lines that
// bench/report reads: "@ key=value key=value ...".
#ifndef ZAZ_BENCH_COMMON_STATS_H_
#define ZAZ_BENCH_COMMON_STATS_H_

#include <string>
#include <utility>
#include <vector>

namespace zazbench {

// The q-quantile (0..1) by nearest rank; 0 for an empty sample.
double Quantile(std::vector<double> sample, double q);
inline double Median(std::vector<double> sample) { return Quantile(std::move(sample), 0.5); }

class ResultLine {
 public:
  explicit ResultLine(const std::string& measure);
  ResultLine& Add(const std::string& key, const std::string& value);
  ResultLine& Add(const std::string& key, double value);
  // Prints the line on standard output and flushes it.
  void Print() const;

 private:
  std::string m_text;
};

}  // namespace zazbench

#endif  // ZAZ_BENCH_COMMON_STATS_H_
