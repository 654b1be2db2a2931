#include "tools/qkcmd-server/RequestLog.h"

namespace qkserver {

void RequestLog::Add(RequestRecord record) {
  if (record.rawBody.size() > kKeepBody) record.rawBody.resize(kKeepBody);
  if (record.body.size() > kKeepBody) record.body.resize(kKeepBody);
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++counts_[record.module + "/" + record.command];
    ++total_;
    records_.push_back(std::move(record));
    if (records_.size() > kKeep) records_.pop_front();
  }
  added_.notify_all();
}

std::vector<RequestRecord> RequestLog::Records() const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::vector<RequestRecord>(records_.begin(), records_.end());
}

size_t RequestLog::Count(const std::string& module, const std::string& command) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = counts_.find(module + "/" + command);
  return it == counts_.end() ? 0 : it->second;
}

size_t RequestLog::Total() const {
  std::lock_guard<std::mutex> lock(mu_);
  return total_;
}

bool RequestLog::WaitForTotal(size_t total, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return added_.wait_for(lock, timeout, [&] { return total_ >= total; });
}

}  // namespace qkserver
