// libcurl's side of one request: its easy handle and the callbacks that
// feed the request handle. Used by the internal thread only.
#ifndef ZAZ_POSIX_WININET_TRANSFER_H_
#define ZAZ_POSIX_WININET_TRANSFER_H_

#include <curl/curl.h>
#include <wininet.h>

#include <memory>

#include "WinInetEngine.h"
#include "WinInetObjects.h"
#include "WinInetResponseHead.h"

namespace zaz_wininet {

class Transfer {
 public:
  // An easy handle set up from the request's fixed fields; null with the
  // error code when libcurl refuses.
  static std::unique_ptr<Transfer> Create(Engine& engine,
                                          const std::shared_ptr<RequestObject>& request,
                                          DWORD* error);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy() const { return easy_; }
  const std::shared_ptr<RequestObject>& request() const { return request_; }

  // Lets a paused transfer go on.
  void Resume();

  // libcurl finished the transfer with `result`.
  void Ended(CURLcode result);

 private:
  // The request's header lines for libcurl; false when memory ran out.
  bool BuildHeaders(const RequestObject& r);
  Transfer(Engine& engine, const std::shared_ptr<RequestObject>& request);

  // The connection is made and the request goes out next.
  static int OnConnected(void* self, char* remoteIp, char* localIp, int remotePort, int localPort);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  // Lock held: hands the head to the request and announces it.
  void Announce() ZAZ_REQUIRES(EngineMutex());
  // Lock held: body bytes of an answer without a status line; what is left
  // of them after its first line.
  size_t SkipFirstLine(const char* data, size_t n) ZAZ_REQUIRES(EngineMutex());
  // Whether libcurl ended the transfer over a head it would not read.
  bool RefusedHead(CURLcode result) const;

  Engine& engine_;
  std::shared_ptr<RequestObject> request_;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  bool follow_ = false;
  // The request takes part in the process's cookie store.
  bool usesCookies_ = false;
  // The answer's head as it arrives; a redirect that libcurl follows is
  // held back until the next answer replaces it (or turns out final).
  ResponseHead head_;
  bool heldRedirect_ = false;
  // libcurl found no status line and hands the answer over as body: its
  // first line is dropped, as WinInet does, until its line end.
  bool inFirstLine_ = false;
};

// The WinInet error code for a libcurl result.
DWORD ErrorFromCurl(CURLcode code);

}  // namespace zaz_wininet

#endif  // ZAZ_POSIX_WININET_TRANSFER_H_
