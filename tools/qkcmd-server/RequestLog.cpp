/*
 * Keeps a bounded journal of requests under one mutex, beside counts that are never trimmed.
 * Adding a request assigns it a serial, which later calls use to attach frame times and the end of
 * the answer to the same record. A record that has been dropped or cleared is simply not found.
 */
#include "tools/qkcmd-server/RequestLog.h"

namespace qkserver {

size_t RequestLog::Add(RequestRecord record) {
  // Must precede the cut: a 5000-byte body is logged as 5000 with 1024 bytes kept.
  record.bodyBytes = record.rawBody.size();
  // A fresh copy of the prefix: cutting in place would keep the whole
  // buffer of a large body alive for as long as the record.
  if (record.rawBody.size() > kKeepBody) record.rawBody = record.rawBody.substr(0, kKeepBody);
  if (record.body.size() > kKeepBody) record.body = record.body.substr(0, kKeepBody);
  size_t serial = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++counts_[record.module + "/" + record.command];
    serial = ++total_;
    record.serial = serial;
    // Serial and push share one lock, so the deque stays in serial order; the 10001st request
    // pushes out the oldest.
    records_.push_back(std::move(record));
    if (records_.size() > kKeep) records_.pop_front();
  }
  added_.notify_all();
  return serial;
}

void RequestLog::NoteFrameSent(size_t serial) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  std::lock_guard<std::mutex> lock(mu_);
  // Searched from the newest end, where a request still being answered is likely to be.
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->serial == serial) {
      it->frameSentMs.push_back(now.count());
      return;
    }
  }
}

std::optional<RequestRecord> RequestLog::NoteEnd(size_t serial, size_t answerBytes, bool whole) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->serial == serial) {
      it->answerBytes = answerBytes;
      it->whole = whole;
      // Returned as a copy, since another thread may drop the record once the lock is released.
      return *it;
    }
  }
  return std::nullopt;
}

void RequestLog::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  records_.clear();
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
  // The total is tested before any waiting, so a number already reached returns true at once.
  return added_.wait_for(lock, timeout, [&] { return total_ >= total; });
}

}  // namespace qkserver
