// A module and a command from a hostile host, composed into the task's URL
// and split exactly as the session does before it sends. The URL is either
// refused whole (too long) or its path is /DORevEdo/MODULE/COMMAND.qksvr:
// three segments, the last two decoding back to exactly the names given,
// on the server the task was told. The user id and the cache key travel in
// the body and leave the URL alone.
//
// Input: module, command, user id and cache key, separated by zero bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "task/CmdTask.h"
#include "task/CmdTaskTestPeer.h"
#include "task/ITaskService.h"
#include "transport/AsyncHttpSession.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Settings only: nothing is queued, reported or removed.
class UrlOnlyService : public DORevEdo::ITaskService {
 public:
  virtual ~UrlOnlyService() = default;
  CString GetDataDir() override { return CString(); }
  CString GetAppName() override { return "app"; }
  CString GetLang() override { return "EN"; }
  CString GetServer() override { return "127.0.0.1:8080"; }
  CString GetCookie() override { return "cookie"; }
  CTime GetServerTime() override { return CTime(0); }
  CReqQueue* GetQueue() override { return nullptr; }
  void RemoveTask(DORevEdo::CCmdTask*) override {}
  void ReportResult(long, long, long, long) override {}
  void ReportStatus(long, long, const CString&) override {}
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// What a server makes of one segment.
std::string Decoded(const std::string& segment) {
  std::string out;
  for (size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size() && HexDigit(segment[i + 1]) >= 0 &&
        HexDigit(segment[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(segment[i + 1]) * 16 + HexDigit(segment[i + 2]));
      i += 2;
    } else {
      out += segment[i];
    }
  }
  return out;
}

std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The input's next zero-ended field.
std::string NextField(const uint8_t* data, size_t size, size_t* at) {
  std::string field;
  while (*at < size && data[*at] != 0) field += static_cast<char>(data[(*at)++]);
  if (*at < size) ++*at;
  return field;
}

// As the task keeps a name: trimmed.
std::string Trimmed(const std::string& name) {
  CString value(name.c_str());
  value.Trim();
  return std::string(value.GetString(), static_cast<size_t>(value.GetLength()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static UrlOnlyService service;
  static CAsyncHttpSession session;
  size_t at = 0;
  const std::string module = NextField(data, size, &at);
  const std::string command = NextField(data, size, &at);
  const std::string userId = NextField(data, size, &at);
  const std::string cacheKey = NextField(data, size, &at);

  DORevEdo::CCmdTask task(&service);
  task.SetModule(module.c_str());
  task.SetCommand(command.c_str());
  const CString url = DORevEdo::CCmdTaskTestPeer::GetRequestUrl(&task);
  task.SetUserId(userId.c_str());
  task.SetCacheKey(cacheKey.c_str());
  Check(DORevEdo::CCmdTaskTestPeer::GetRequestUrl(&task) == url);
  const std::string wantModule = Trimmed(module);
  const std::string wantCommand = Trimmed(command);
  // Without either name the task never starts, so no URL is sent.
  if (wantModule.empty() || wantCommand.empty()) return 0;

  // As the session takes it: refused whole when it does not fit.
  if (static_cast<size_t>(url.GetLength()) >= CAsyncHttpSession::URL_BUFFER_SIZE) return 0;
  std::vector<char> buffer(CAsyncHttpSession::URL_BUFFER_SIZE, '\0');
  std::copy(url.GetString(), url.GetString() + url.GetLength(), buffer.begin());
  std::vector<char> host(CAsyncHttpSession::HOST_BUFFER_SIZE, '\0');
  std::vector<char> pathBuffer(CAsyncHttpSession::URL_BUFFER_SIZE, '\0');
  INTERNET_PORT port = 0;
  if (session.CrackUrl(buffer.data(), host.data(), pathBuffer.data(), &port) != 2) {
    // Only when canonicalisation lengthened it past the buffer.
    std::vector<char> canonical(size_t{4} * CAsyncHttpSession::URL_BUFFER_SIZE);
    DWORD length = static_cast<DWORD>(canonical.size());
    Check(InternetCanonicalizeUrlA(url.GetString(), canonical.data(), &length, ICU_BROWSER_MODE) &&
          length >= CAsyncHttpSession::URL_BUFFER_SIZE);
    return 0;
  }

  const std::string path = pathBuffer.data();
  Check(std::string(host.data()) == "127.0.0.1");
  Check(port == 8080);
  Check(path.compare(0, 10, "/DORevEdo/") == 0);
  Check(path.find_first_of("?#\\") == std::string::npos);
  for (char ch : path) {
    const unsigned char uc = static_cast<unsigned char>(ch);
    Check(uc > 0x20 && uc < 0x7F);
  }
  const std::vector<std::string> segments = Segments(path);
  Check(segments.size() == 3);
  Check(Decoded(segments[1]) == wantModule);
  Check(Decoded(segments[2]) == wantCommand + ".qksvr");
  return 0;
}
