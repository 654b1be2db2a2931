#include "tools/qkcmd-server/Journal.h"

#include <ctime>

#include "tools/common/Base64.h"

namespace qkserver {
namespace {

using nlohmann::json;

// "2024-01-31T23:59:59.123Z".
std::string UtcTime(long long ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
  return text;
}

json Params(const RequestRecord& r) {
  if (!r.paramsOk) return nullptr;
  return json{{"X-CacheKey", r.params.cacheKey},
              {"X-ETag", r.params.etag},
              {"X-Lang", r.params.lang},
              {"X-UID", r.params.uid},
              {"X-Token", r.params.token}};
}

std::string CookieState(const RequestRecord& r) {
  if (!r.cookieMatched) return "unchecked";
  return *r.cookieMatched ? "matched" : "rejected";
}

}  // namespace

json JournalEntry(const RequestRecord& r) {
  const std::string_view target = r.target;
  const size_t question = target.find('?');
  json headers = json::array();
  for (const auto& [name, value] : r.headers) headers.push_back(json::array({name, value}));
  json entry = {
      {"serial", r.serial},
      {"time", UtcTime(r.receivedMs)},
      {"time_ms", r.receivedMs},
      {"method", r.method},
      {"path", std::string(target.substr(0, question))},
      {"query", question == std::string_view::npos ? "" : std::string(target.substr(question + 1))},
      {"module", r.module},
      {"command", r.command},
      {"appid", r.appId},
      {"headers", std::move(headers)},
      {"cookie", CookieState(r)},
      {"params", Params(r)},
      {"body_bytes", r.bodyBytes},
      {"body_prefix_base64", qktools::EncodeBase64(r.rawBody)},
      {"command_body_base64", qktools::EncodeBase64(r.body)},
      {"status", r.httpStatus},
      {"qk_error", r.qkError},
      {"faults", r.faults},
      {"frames_sent_ms", r.frameSentMs},
      {"answer_bytes", r.answerBytes},
      {"whole", r.whole ? json(*r.whole) : json(nullptr)},
  };
  return entry;
}

std::string JournalLine(const RequestRecord& record) {
  return JournalEntry(record).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string JournalArray(const std::vector<RequestRecord>& records, const std::string& module,
                         const std::string& command) {
  json all = json::array();
  for (const RequestRecord& r : records) {
    if (!module.empty() && r.module != module) continue;
    if (!command.empty() && r.command != command) continue;
    all.push_back(JournalEntry(r));
  }
  // Header values and paths are the client's bytes: never let them fail
  // the dump.
  return all.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace qkserver
