#include "WinInetTransfer.h"

#include <string.h>

#include <string>

#include "WinInetRequest.h"
#include "WinInetTrust.h"

namespace zaz_wininet {

DWORD ErrorFromCurl(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return 0;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_PARTIAL_FILE:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_BAD_CONTENT_ENCODING:  // only met when the answer is decoded
      return ERROR_INTERNET_DECODING_FAILED;
    case CURLE_PEER_FAILED_VERIFICATION:
      return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_LOGIN_DENIED:
      return ERROR_INTERNET_LOGIN_FAILURE;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
      return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_OUT_OF_MEMORY:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

Transfer::Transfer(Engine& engine, const std::shared_ptr<RequestObject>& request)
    : engine_(engine), request_(request) {}

Transfer::~Transfer() {
  // A reset keeps a handle's cookie store and the list of its cookie
  // files, which then grows unfreed: only a handle without cookies is used
  // again, as every request of this library is.
  if (usesCookies_) {
    curl_easy_cleanup(easy_);
  } else {
    engine_.GiveBackEasy(easy_);
  }
  curl_slist_free_all(headers_);
}

namespace {

// Sets options in turn until one fails; the first failure is kept.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}
  template <typename T>
  void operator()(CURLoption option, T value) {
    if (code_ == CURLE_OK) code_ = curl_easy_setopt(easy_, option, value);
  }
  CURLcode code() const { return code_; }

 private:
  CURL* easy_;
  CURLcode code_ = CURLE_OK;
};

// The protocol, the redirect rule, the head rules and the time-out.
void SetProtocolOptions(OptionSetter& set, const RequestObject& r, bool follow) {
  set(CURLOPT_URL, r.url.c_str());
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTP_VERSION, r.version == "HTTP/1.0" ? static_cast<long>(CURL_HTTP_VERSION_1_0)
                                                    : static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Redirects are followed unless the caller asks not to, as WinInet
  // does: 301, 302 and 303 turn a POST into a GET; 307 and 308 keep the
  // method and the body; the caller's headers go along, to any host.
  set(CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, 10L);
  // An answer without a status line is WinInet's to make a head for.
  set(CURLOPT_HTTP09_ALLOWED, 1L);
  // A proxy's answer to CONNECT is no part of the answer, as in WinInet.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeoutMs));
  set(CURLOPT_BUFFERSIZE, kReceiveSize);
  if (!r.agent.empty()) set(CURLOPT_USERAGENT, r.agent.c_str());
  if (r.decodeAnswer) set(CURLOPT_ACCEPT_ENCODING, "");
}

// The cookie store, the proxy, trust and the credentials.
void SetPeerOptions(OptionSetter& set, const RequestObject& r, bool usesCookies, CURLSH* cookies,
                    const std::string& caFile) {
  // WinInet's cookie store is the process's; NO_COOKIES neither sends nor
  // keeps any.
  if (usesCookies) {
    set(CURLOPT_SHARE, cookies);
    set(CURLOPT_COOKIEFILE, "");
  }
  if (r.accessType == INTERNET_OPEN_TYPE_DIRECT) {
    set(CURLOPT_PROXY, "");
  } else if (r.accessType == INTERNET_OPEN_TYPE_PROXY) {
    set(CURLOPT_PROXY, r.proxy.c_str());
    if (!r.proxyBypass.empty()) set(CURLOPT_NOPROXY, r.proxyBypass.c_str());
  }
  // CURLOPT_CAPATH stays libcurl's: the system's store is trusted as well.
  if (!caFile.empty()) set(CURLOPT_CAINFO, caFile.c_str());
  if (!r.proxyUserName.empty()) {
    set(CURLOPT_PROXYUSERNAME, r.proxyUserName.c_str());
    set(CURLOPT_PROXYPASSWORD, r.proxyUserPassword.c_str());
    // Basic, sent with the first request: a proxy's 407 would otherwise
    // reach the header callback as the answer before libcurl asks again.
    set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
  if (!r.user.empty()) {
    set(CURLOPT_USERNAME, r.user.c_str());
    set(CURLOPT_PASSWORD, r.password.c_str());
    set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
  }
}

// The verb and the body.
void SetMethodOptions(OptionSetter& set, const RequestObject& r) {
  if (r.verb == "GET" && r.body.empty()) {
    set(CURLOPT_HTTPGET, 1L);
  } else if (r.verb == "HEAD" && r.body.empty()) {
    set(CURLOPT_NOBODY, 1L);
  } else {
    if (r.verb == "POST" || !r.body.empty()) {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      set(CURLOPT_POSTFIELDS, r.body.data());
    }
    if (r.verb != "POST") set(CURLOPT_CUSTOMREQUEST, r.verb.c_str());
  }
}

}  // namespace

bool Transfer::BuildHeaders(const RequestObject& r) {
  // Only the caller's headers go out, besides Host and Content-Length:
  // libcurl's own Accept, Expect and form Content-Type are switched off.
  bool ok = true;
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers_, line.c_str());
    if (next == nullptr) {
      ok = false;
    } else {
      headers_ = next;
    }
  };
  for (const RequestHeaders::Header& h : r.headers.items()) {
    // "Name;" is libcurl's way of sending a header with an empty value.
    add(h.second.empty() ? h.first + ";" : h.first + ": " + h.second);
  }
  // WinInet's own cache headers, after the caller's and only where the
  // caller gave none: no-cache asked of proxies whenever the answer is to
  // stay out of the cache.
  if ((r.flags & INTERNET_FLAG_PRAGMA_NOCACHE) && !r.headers.Has("Pragma")) {
    add("Pragma: no-cache");
  }
  if ((r.flags & (INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE)) &&
      !r.headers.Has("Cache-Control")) {
    add("Cache-Control: no-cache");
  }
  // Decoding asks libcurl for any encoding, but its Accept-Encoding stays
  // home: WinInet decodes what comes without asking for it.
  for (const char* name : {"Accept", "Expect", "Content-Type", "Accept-Encoding"}) {
    if (!r.headers.Has(name)) add(std::string(name) + ":");
  }
  return ok;
}

std::unique_ptr<Transfer> Transfer::Create(Engine& engine,
                                           const std::shared_ptr<RequestObject>& request,
                                           DWORD* error) {
  std::unique_ptr<Transfer> t(new Transfer(engine, request));
  t->easy_ = engine.TakeEasy();
  // The fields read here were fixed before the start was posted.
  const RequestObject& r = *request;
  if (t->easy_ == nullptr || !t->BuildHeaders(r)) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  t->follow_ = (r.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
  t->usesCookies_ = (r.flags & INTERNET_FLAG_NO_COOKIES) == 0 && engine.cookies() != nullptr;

  OptionSetter set(t->easy_);
  SetProtocolOptions(set, r, t->follow_);
  SetPeerOptions(set, r, t->usesCookies_, engine.cookies(), ExtraCaFile());
  set(CURLOPT_HTTPHEADER, t->headers_);
  SetMethodOptions(set, r);
  set(CURLOPT_PREREQFUNCTION, &Transfer::OnConnected);
  set(CURLOPT_PREREQDATA, t.get());
  set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  set(CURLOPT_HEADERDATA, t.get());
  set(CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  set(CURLOPT_WRITEDATA, t.get());
  set(CURLOPT_PRIVATE, t.get());
  if (set.code() != CURLE_OK) {
    *error = ErrorFromCurl(set.code());
    return nullptr;
  }
  return t;
}

void Transfer::Resume() {
  {
    Engine::Lock lock(engine_);
    request_->resumeQueued = false;
    if (!request_->paused) return;
    request_->paused = false;
  }
  // May hand the held-back bytes to OnBody at once, which takes the lock.
  curl_easy_pause(easy_, CURLPAUSE_CONT);
}

void Transfer::Announce() {
  heldRedirect_ = false;
  request_->head = head_;
  HeadersArrived(engine_, request_);
}

int Transfer::OnConnected(void* self, char* /*remoteIp*/, char* /*localIp*/, int /*remotePort*/,
                          int /*localPort*/) {
  Transfer* t = static_cast<Transfer*>(self);
  Engine::Lock lock(t->engine_);
  if (t->request_->finished) return CURL_PREREQFUNC_OK;
  // A connection kept from an earlier answer is not connected again, and
  // WinInet says nothing of it.
  long connects = 0;
  if (curl_easy_getinfo(t->easy_, CURLINFO_NUM_CONNECTS, &connects) != CURLE_OK || connects > 0) {
    t->engine_.Queue(RequestNote(t->request_, INTERNET_STATUS_CONNECTED_TO_SERVER));
  }
  // libcurl sends the request as soon as this returns; a request this
  // library makes is small enough to go out at once.
  t->engine_.Queue(RequestNote(t->request_, INTERNET_STATUS_SENDING_REQUEST));
  t->engine_.Queue(RequestNote(t->request_, INTERNET_STATUS_REQUEST_SENT));
  t->engine_.Changed();
  return CURL_PREREQFUNC_OK;
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  Transfer* t = static_cast<Transfer*>(self);
  const size_t n = size * count;
  Engine::Lock lock(t->engine_);
  if (t->request_->finished) return 0;  // nobody waits for it: ends the transfer
  if (!t->request_->head.complete() && n != 0) {
    // Bytes of the head restart the receive time-out and are reported.
    t->request_->waitingSince = Engine::Clock::now();
    Received(t->engine_, t->request_, n);
  }
  if (!t->heldRedirect_ && t->head_.complete()) {
    // WinInet took a 1xx for the final head and reads what follows, the next
    // head included, as its body; otherwise these are trailers.
    if (t->head_.IsInterim()) BodyArrived(t->engine_, t->request_, data, n, true);
    return n;
  }
  if (t->heldRedirect_ && n >= 5 && memcmp(data, "HTTP/", 5) == 0) {
    t->head_ = ResponseHead();  // libcurl followed the redirect
    t->heldRedirect_ = false;
  }
  if (t->head_.OnLine(data, n)) {
    if (t->follow_ && t->head_.IsRedirect()) {
      t->heldRedirect_ = true;
    } else {
      t->Announce();
    }
  }
  return n;
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
  Transfer* t = static_cast<Transfer*>(self);
  const size_t n = size * count;
  Engine::Lock lock(t->engine_);
  if (t->request_->finished) return 0;  // ends the transfer
  if (n == 0) return 0;
  if (t->heldRedirect_) t->Announce();  // not followed after all
  if (!t->head_.complete() || t->inFirstLine_) {
    const size_t left = t->SkipFirstLine(data, n);
    // Taken at once: libcurl would hand the skipped line over again.
    if (left != 0) BodyArrived(t->engine_, t->request_, data + n - left, left, true);
    return n;
  }
  return BodyArrived(t->engine_, t->request_, data, n) ? n : CURL_WRITEFUNC_PAUSE;
}

bool Transfer::RefusedHead(CURLcode result) const {
  if (result == CURLE_UNSUPPORTED_PROTOCOL) return true;
#if LIBCURL_VERSION_NUM >= 0x080600
  if (result == CURLE_TOO_LARGE) return true;
#endif
  // Before 8.6 a header line past the limit ends as out of memory.
  return result == CURLE_OUT_OF_MEMORY && head_.bytes() != 0;
}

size_t Transfer::SkipFirstLine(const char* data, size_t n) {
  inFirstLine_ = true;
  const char* end = static_cast<const char*>(memchr(data, '\n', n));
  if (end == nullptr) return 0;
  inFirstLine_ = false;
  head_.MakeUp(true);
  Announce();
  return n - static_cast<size_t>(end + 1 - data);
}

void Transfer::Ended(CURLcode result) {
  Engine::Lock lock(engine_);
  if (heldRedirect_) Announce();  // the last of too many redirects, or one not followed
  if (inFirstLine_ && result == CURLE_OK) {
    // The answer ended inside the line that should have been its status line.
    inFirstLine_ = false;
    head_.MakeUp(false);
    Announce();
  }
  DWORD error =
      result == CURLE_PEER_FAILED_VERIFICATION ? VerificationError(easy_) : ErrorFromCurl(result);
  const ResponseHead& head = request_->head;
  // libcurl gives up on a status line of another version, and on a header
  // line past its own limit, where WinInet would hand the head up (its
  // scheme is always http or https here): the head could not be read.
  if (!head.complete() && RefusedHead(result)) error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
  // A body cut short (a short Content-Length, a broken chunk, a close
  // right after the head) ends like any body, as WinInet reads it: the
  // reader gets what came and then 0 bytes.
  const bool cut = head.complete() && (result == CURLE_PARTIAL_FILE || result == CURLE_RECV_ERROR);
  if (cut || (head.complete() && result == CURLE_TOO_MANY_REDIRECTS)) error = 0;
  if (head.complete()) {
    const bool endedByClose =
        result == CURLE_OK && request_->verb != "HEAD" && head.BodyEndsWithClose();
    if (cut || endedByClose || error != 0 || head.ClosesConnection()) {
      ConnectionClosed(engine_, request_, cut || endedByClose);
    }
  }
  TransferEnded(engine_, request_, error);
}

}  // namespace zaz_wininet
