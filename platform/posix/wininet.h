// The WinInet subset that the library uses, for Linux, over libcurl.
//
// Names, values, structure layouts and the asynchronous protocol are
// WinInet's, so that one source runs against this header on Linux and
// against the real one on Windows. Only the ANSI entry points exist.
//
// Handles: InternetOpenA makes an internet handle, InternetConnectA a
// connection handle under it (no network work), HttpOpenRequestA a request
// handle under that. A closed handle fails every call with
// ERROR_INVALID_HANDLE until its HANDLE_CLOSING has been made; after that
// its value may name a new handle (the lowest free value is taken), as on
// Windows. Closing a handle closes its children.
//
// Asynchronous mode (INTERNET_FLAG_ASYNC on the internet handle):
//   HttpSendRequestA returns FALSE with ERROR_IO_PENDING and completes with
//   INTERNET_STATUS_REQUEST_COMPLETE (INTERNET_ASYNC_RESULT {TRUE, 0}) once
//   the status line and the headers are in, or {FALSE, ERROR_INTERNET_*}.
//   Redirects are followed unless INTERNET_FLAG_NO_AUTO_REDIRECT: a 301,
//   302 or 303 turns a POST into a GET, a 307 or 308 keeps the method and
//   the body; the added headers go along, to another host too.
//   InternetReadFileExA (flags 0) returns TRUE at once when dwBufferLength
//   bytes are buffered or the body has ended (with what is left, 0 at the
//   end). Otherwise it returns FALSE with ERROR_IO_PENDING and keeps the
//   INTERNET_BUFFERSA: bytes are written into its buffer as they come, and
//   once it is full or the body has ended dwBufferLength is set and
//   REQUEST_COMPLETE {TRUE, 0} follows. IRF_NO_WAIT returns what is
//   buffered now, possibly nothing, and never pends (as Wine does).
//   InternetQueryDataAvailable pends the same way until a byte is there or
//   the body has ended.
//   A body cut short (the server closes early, a broken chunk) ends like a
//   whole one: the bytes that came, then 0 bytes. A transfer that fails
//   after the headers (a receive time-out, say) hands out the bytes that
//   arrived, then fails: a pending read completes with {FALSE, code}, and
//   every later read returns FALSE with that code.
//   The receive time-out (INTERNET_OPTION_RECEIVE_TIMEOUT) bounds how long a
//   send waits for the head and a read or query waits for a byte; it ends
//   them with ERROR_INTERNET_TIMEOUT.
// Without INTERNET_FLAG_ASYNC the same calls block until they are done and
// no REQUEST_COMPLETE is sent.
//
// Cookies that servers set are kept for the process and sent back, unless
// the request has INTERNET_FLAG_NO_COOKIES.
//
// Status callbacks (inherited by a child from its parent when the child is
// made; only for a nonzero context):
//   INTERNET_STATUS_HANDLE_CREATED, on the parent handle with the new
//     handle's context, inside InternetConnectA/HttpOpenRequestA on the
//     caller's thread; info: INTERNET_ASYNC_RESULT {new handle, 0}.
//   INTERNET_STATUS_CONNECTED_TO_SERVER (not on a kept connection),
//     INTERNET_STATUS_SENDING_REQUEST and INTERNET_STATUS_REQUEST_SENT,
//     once the connection is there, just before the request goes out (all
//     at once); info: none.
//   INTERNET_STATUS_RESPONSE_RECEIVED, once for what a pass over the
//     network brought of the answer (head or body), before the completion
//     it leads to, and with 0 when a read found the connection closed by
//     the server; info: DWORD byte count. Bytes of the head also restart
//     the receive time-out.
//   INTERNET_STATUS_REQUEST_COMPLETE, as above.
//   INTERNET_STATUS_CLOSING_CONNECTION, INTERNET_STATUS_CONNECTION_CLOSED,
//     when the answer is over and the server closed its connection (it
//     asked for it, or the transfer broke); info: none.
//   INTERNET_STATUS_HANDLE_CLOSING, the last one for a handle; info: the
//     HINTERNET value.
// All but HANDLE_CREATED, and HANDLE_CLOSING made inside the close, come
// on one internal thread.
//
// Closing: InternetCloseHandle does not wait. An operation still pending
// completes at once with ERROR_INTERNET_OPERATION_CANCELLED, and its
// REQUEST_COMPLETE is made; then HANDLE_CLOSING, children's before their
// parent's. It is made inside InternetCloseHandle, on the caller's thread,
// when nothing of the handle is pending or still to be made, as WinInet
// does; otherwise later, from the internal thread, once the notifications
// already under way for the handle have been made. So what a callback and
// a pending operation use must stay valid until HANDLE_CLOSING, and a
// lock the callback takes must not be held across InternetCloseHandle.
// What the closed request had not read is dropped with its connection.
//
// The internal thread starts with the first internet handle and ends when
// no handle is left, or at process exit; after exit every call fails
// with ERROR_INTERNET_SHUTDOWN. Keep-alive connections are shared by all
// handles. Unread body bytes are bounded: the transfer pauses while the
// reader is behind and resumes when it has read.
#ifndef ZAZ_POSIX_WININET_H_
#define ZAZ_POSIX_WININET_H_

#include <windows.h>

// ---------------------------------------------------------------- types

typedef LPVOID HINTERNET;
typedef HINTERNET* LPHINTERNET;
typedef WORD INTERNET_PORT;
typedef INTERNET_PORT* LPINTERNET_PORT;

typedef void(CALLBACK* INTERNET_STATUS_CALLBACK)(HINTERNET hInternet, DWORD_PTR dwContext,
                                                 DWORD dwInternetStatus,
                                                 LPVOID lpvStatusInformation,
                                                 DWORD dwStatusInformationLength);
typedef INTERNET_STATUS_CALLBACK* LPINTERNET_STATUS_CALLBACK;
#define INTERNET_INVALID_STATUS_CALLBACK ((INTERNET_STATUS_CALLBACK)(LONG_PTR)-1)

typedef struct {
  DWORD_PTR dwResult;
  DWORD dwError;
} INTERNET_ASYNC_RESULT, *LPINTERNET_ASYNC_RESULT;

typedef struct _INTERNET_BUFFERSA {
  DWORD dwStructSize;
  struct _INTERNET_BUFFERSA* Next;
  LPCSTR lpcszHeader;
  DWORD dwHeadersLength;
  DWORD dwHeadersTotal;
  LPVOID lpvBuffer;
  DWORD dwBufferLength;
  DWORD dwBufferTotal;
  DWORD dwOffsetLow;
  DWORD dwOffsetHigh;
} INTERNET_BUFFERSA, *LPINTERNET_BUFFERSA;

typedef enum {
  INTERNET_SCHEME_PARTIAL = -2,
  INTERNET_SCHEME_UNKNOWN = -1,
  INTERNET_SCHEME_DEFAULT = 0,
  INTERNET_SCHEME_FTP = 1,
  INTERNET_SCHEME_GOPHER = 2,
  INTERNET_SCHEME_HTTP = 3,
  INTERNET_SCHEME_HTTPS = 4,
  INTERNET_SCHEME_FILE = 5,
  INTERNET_SCHEME_NEWS = 6,
  INTERNET_SCHEME_MAILTO = 7,
  INTERNET_SCHEME_SOCKS = 8,
  INTERNET_SCHEME_JAVASCRIPT = 9,
  INTERNET_SCHEME_VBSCRIPT = 10,
  INTERNET_SCHEME_RES = 11,
} INTERNET_SCHEME,
    *LPINTERNET_SCHEME;

typedef struct {
  DWORD dwStructSize;
  LPSTR lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  LPSTR lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  LPSTR lpszUserName;
  DWORD dwUserNameLength;
  LPSTR lpszPassword;
  DWORD dwPasswordLength;
  LPSTR lpszUrlPath;
  DWORD dwUrlPathLength;
  LPSTR lpszExtraInfo;
  DWORD dwExtraInfoLength;
} URL_COMPONENTSA, *LPURL_COMPONENTSA;

// The sizes that 32-bit callers write into dwStructSize; accepted besides
// this build's own sizeof.
#define ZAZ_INTERNET_BUFFERSA_SIZE32 40
#define ZAZ_URL_COMPONENTSA_SIZE32 60

// ---------------------------------------------------------------- values

#define INTERNET_INVALID_PORT_NUMBER 0
#define INTERNET_DEFAULT_FTP_PORT 21
#define INTERNET_DEFAULT_GOPHER_PORT 70
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443

#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3
#define INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY 4

#define INTERNET_SERVICE_FTP 1
#define INTERNET_SERVICE_GOPHER 2
#define INTERNET_SERVICE_HTTP 3

#define INTERNET_FLAG_RELOAD 0x80000000u
#define INTERNET_FLAG_RAW_DATA 0x40000000u
#define INTERNET_FLAG_EXISTING_CONNECT 0x20000000u
#define INTERNET_FLAG_ASYNC 0x10000000u
#define INTERNET_FLAG_PASSIVE 0x08000000u
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000u
#define INTERNET_FLAG_DONT_CACHE INTERNET_FLAG_NO_CACHE_WRITE
#define INTERNET_FLAG_MAKE_PERSISTENT 0x02000000u
#define INTERNET_FLAG_FROM_CACHE 0x01000000u
#define INTERNET_FLAG_OFFLINE INTERNET_FLAG_FROM_CACHE
#define INTERNET_FLAG_SECURE 0x00800000u
#define INTERNET_FLAG_KEEP_CONNECTION 0x00400000u
#define INTERNET_FLAG_NO_AUTO_REDIRECT 0x00200000u
#define INTERNET_FLAG_READ_PREFETCH 0x00100000u
#define INTERNET_FLAG_NO_COOKIES 0x00080000u
#define INTERNET_FLAG_NO_AUTH 0x00040000u
#define INTERNET_FLAG_IGNORE_CERT_DATE_INVALID 0x00002000u
#define INTERNET_FLAG_IGNORE_CERT_CN_INVALID 0x00001000u
#define INTERNET_FLAG_RESYNCHRONIZE 0x00000800u
#define INTERNET_FLAG_HYPERLINK 0x00000400u
#define INTERNET_FLAG_NO_UI 0x00000200u
#define INTERNET_FLAG_PRAGMA_NOCACHE 0x00000100u

#define INTERNET_OPTION_CONNECT_TIMEOUT 2
#define INTERNET_OPTION_SEND_TIMEOUT 5
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6
#define INTERNET_OPTION_PROXY_USERNAME 43
#define INTERNET_OPTION_PROXY_PASSWORD 44
#define INTERNET_OPTION_HTTP_DECODING 65
#define INTERNET_OPTION_MAX_CONNS_PER_SERVER 73

#define IRF_ASYNC 0x00000001u
#define IRF_SYNC 0x00000004u
#define IRF_USE_CONTEXT 0x00000008u
#define IRF_NO_WAIT 0x00000008u

#define HTTP_ADDREQ_INDEX_MASK 0x0000FFFFu
#define HTTP_ADDREQ_FLAGS_MASK 0xFFFF0000u
#define HTTP_ADDREQ_FLAG_ADD_IF_NEW 0x10000000u
#define HTTP_ADDREQ_FLAG_ADD 0x20000000u
#define HTTP_ADDREQ_FLAG_REPLACE 0x80000000u

#define HTTP_QUERY_CONTENT_TYPE 1
#define HTTP_QUERY_CONTENT_LENGTH 5
#define HTTP_QUERY_VERSION 18
#define HTTP_QUERY_STATUS_CODE 19
#define HTTP_QUERY_STATUS_TEXT 20
#define HTTP_QUERY_RAW_HEADERS_CRLF 22
#define HTTP_QUERY_CUSTOM 65535
#define HTTP_QUERY_HEADER_MASK 0x0000FFFFu
#define HTTP_QUERY_MODIFIER_FLAGS_MASK 0xF0000000u
#define HTTP_QUERY_FLAG_REQUEST_HEADERS 0x80000000u
#define HTTP_QUERY_FLAG_SYSTEMTIME 0x40000000u
#define HTTP_QUERY_FLAG_NUMBER 0x20000000u
#define HTTP_QUERY_FLAG_COALESCE 0x10000000u

#define ICU_ESCAPE 0x80000000u
#define ICU_USERNAME 0x40000000u
#define ICU_NO_ENCODE 0x20000000u
#define ICU_DECODE 0x10000000u
#define ICU_NO_META 0x08000000u
#define ICU_ENCODE_SPACES_ONLY 0x04000000u
#define ICU_BROWSER_MODE 0x02000000u
#define ICU_ENCODE_PERCENT 0x00001000u

#define INTERNET_STATUS_RESOLVING_NAME 10
#define INTERNET_STATUS_NAME_RESOLVED 11
#define INTERNET_STATUS_CONNECTING_TO_SERVER 20
#define INTERNET_STATUS_CONNECTED_TO_SERVER 21
#define INTERNET_STATUS_SENDING_REQUEST 30
#define INTERNET_STATUS_REQUEST_SENT 31
#define INTERNET_STATUS_RECEIVING_RESPONSE 40
#define INTERNET_STATUS_RESPONSE_RECEIVED 41
#define INTERNET_STATUS_CTL_RESPONSE_RECEIVED 42
#define INTERNET_STATUS_PREFETCH 43
#define INTERNET_STATUS_CLOSING_CONNECTION 50
#define INTERNET_STATUS_CONNECTION_CLOSED 51
#define INTERNET_STATUS_HANDLE_CREATED 60
#define INTERNET_STATUS_HANDLE_CLOSING 70
#define INTERNET_STATUS_DETECTING_PROXY 80
#define INTERNET_STATUS_REQUEST_COMPLETE 100
#define INTERNET_STATUS_REDIRECT 110
#define INTERNET_STATUS_INTERMEDIATE_RESPONSE 120
#define INTERNET_STATUS_STATE_CHANGE 200

#define INTERNET_ERROR_BASE 12000
#define ERROR_INTERNET_OUT_OF_HANDLES (INTERNET_ERROR_BASE + 1)
#define ERROR_INTERNET_TIMEOUT (INTERNET_ERROR_BASE + 2)
#define ERROR_INTERNET_EXTENDED_ERROR (INTERNET_ERROR_BASE + 3)
#define ERROR_INTERNET_INTERNAL_ERROR (INTERNET_ERROR_BASE + 4)
#define ERROR_INTERNET_INVALID_URL (INTERNET_ERROR_BASE + 5)
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME (INTERNET_ERROR_BASE + 6)
#define ERROR_INTERNET_NAME_NOT_RESOLVED (INTERNET_ERROR_BASE + 7)
#define ERROR_INTERNET_PROTOCOL_NOT_FOUND (INTERNET_ERROR_BASE + 8)
#define ERROR_INTERNET_INVALID_OPTION (INTERNET_ERROR_BASE + 9)
#define ERROR_INTERNET_BAD_OPTION_LENGTH (INTERNET_ERROR_BASE + 10)
#define ERROR_INTERNET_OPTION_NOT_SETTABLE (INTERNET_ERROR_BASE + 11)
#define ERROR_INTERNET_SHUTDOWN (INTERNET_ERROR_BASE + 12)
#define ERROR_INTERNET_INCORRECT_USER_NAME (INTERNET_ERROR_BASE + 13)
#define ERROR_INTERNET_INCORRECT_PASSWORD (INTERNET_ERROR_BASE + 14)
#define ERROR_INTERNET_LOGIN_FAILURE (INTERNET_ERROR_BASE + 15)
#define ERROR_INTERNET_INVALID_OPERATION (INTERNET_ERROR_BASE + 16)
#define ERROR_INTERNET_OPERATION_CANCELLED (INTERNET_ERROR_BASE + 17)
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE (INTERNET_ERROR_BASE + 18)
#define ERROR_INTERNET_INCORRECT_HANDLE_STATE (INTERNET_ERROR_BASE + 19)
#define ERROR_INTERNET_NOT_PROXY_REQUEST (INTERNET_ERROR_BASE + 20)
#define ERROR_INTERNET_CANNOT_CONNECT (INTERNET_ERROR_BASE + 29)
#define ERROR_INTERNET_CONNECTION_ABORTED (INTERNET_ERROR_BASE + 30)
#define ERROR_INTERNET_CONNECTION_RESET (INTERNET_ERROR_BASE + 31)
#define ERROR_INTERNET_SEC_CERT_DATE_INVALID (INTERNET_ERROR_BASE + 37)
#define ERROR_INTERNET_SEC_CERT_CN_INVALID (INTERNET_ERROR_BASE + 38)
#define ERROR_INTERNET_INVALID_CA (INTERNET_ERROR_BASE + 45)
#define ERROR_HTTP_HEADER_NOT_FOUND (INTERNET_ERROR_BASE + 150)
#define ERROR_HTTP_DOWNLEVEL_SERVER (INTERNET_ERROR_BASE + 151)
#define ERROR_HTTP_INVALID_SERVER_RESPONSE (INTERNET_ERROR_BASE + 152)
#define ERROR_HTTP_INVALID_HEADER (INTERNET_ERROR_BASE + 153)
#define ERROR_HTTP_INVALID_QUERY_REQUEST (INTERNET_ERROR_BASE + 154)
#define ERROR_HTTP_HEADER_ALREADY_EXISTS (INTERNET_ERROR_BASE + 155)
#define ERROR_HTTP_REDIRECT_FAILED (INTERNET_ERROR_BASE + 156)
#define ERROR_INTERNET_SECURITY_CHANNEL_ERROR (INTERNET_ERROR_BASE + 157)
#define ERROR_INTERNET_DECODING_FAILED (INTERNET_ERROR_BASE + 175)

// ---------------------------------------------------------------- functions

#ifdef __cplusplus
extern "C" {
#endif

// accessType: PRECONFIG (and ..._WITH_NO_AUTOPROXY) takes the proxy from the
// environment (http_proxy, https_proxy, no_proxy); DIRECT uses none; PROXY
// uses lpszProxy and the bypass list. Null with GetLastError on failure.
HINTERNET WINAPI InternetOpenA(LPCSTR lpszAgent, DWORD dwAccessType, LPCSTR lpszProxy,
                               LPCSTR lpszProxyBypass, DWORD dwFlags);

// Sets the callback of this handle (children made later inherit it) and
// returns the one before, or INTERNET_INVALID_STATUS_CALLBACK for a handle
// that is not open.
INTERNET_STATUS_CALLBACK WINAPI InternetSetStatusCallbackA(HINTERNET hInternet,
                                                           INTERNET_STATUS_CALLBACK lpfnCallback);
#define InternetSetStatusCallback InternetSetStatusCallbackA

// INTERNET_OPTION_MAX_CONNS_PER_SERVER (a DWORD, process-wide, default 2;
// only on a null handle), and the time-outs INTERNET_OPTION_CONNECT_TIMEOUT
// (default 60000), _SEND_TIMEOUT and _RECEIVE_TIMEOUT (default 30000): DWORDs
// in ms, not 0, process-wide on a null handle or for one handle of any
// kind, which a handle takes from its parent (an internet handle from the
// process-wide value) when it is made. A short buffer on a query gives
// ERROR_INSUFFICIENT_BUFFER with the size.
BOOL WINAPI InternetQueryOptionA(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer,
                                 LPDWORD lpdwBufferLength);
//
// Set only: INTERNET_OPTION_HTTP_DECODING (a BOOL: a gzip or deflate
// Content-Encoding of the answer is decoded, and the encoding's own errors
// end the read with ERROR_INTERNET_DECODING_FAILED; no Accept-Encoding is
// sent for it), and INTERNET_OPTION_PROXY_USERNAME / _PROXY_PASSWORD
// (text of dwBufferLength characters at most, for a proxy that answers
// 407; they go as Basic credentials with the first request), on any handle; a request takes the
// ones of its nearest handle that has them when it is sent.
BOOL WINAPI InternetSetOptionA(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer,
                               DWORD dwBufferLength);

// Linux only: a PEM file of CA certificates trusted beside the system's
// store, for requests sent afterwards; null or "" for the system store
// alone (then $SSL_CERT_FILE, when set, is that file). FALSE with
// ERROR_FILE_NOT_FOUND for a file that cannot be read. Windows has no such
// call: there the system store alone decides.
BOOL WINAPI ZazInternetSetCaFile(LPCSTR lpszPemFile);

// Escapes blanks, controls, bytes from 0x7F up and < > " { } | ^ ` [ ] in
// the path (ICU_ENCODE_SPACES_ONLY: blanks only; ICU_NO_ENCODE: nothing),
// turns \ into / and resolves . and .. segments in it (not with
// ICU_NO_META), removes tabs and line breaks and the white space around the
// URL. ICU_BROWSER_MODE leaves the ? and # parts as they are; without it
// they are escaped too. ICU_DECODE first decodes %xx. The output may be the
// input buffer. *lpdwBufferLength: in, the buffer size; out, the length
// without the terminating zero, or with ERROR_INSUFFICIENT_BUFFER the size
// needed including it.
BOOL WINAPI InternetCanonicalizeUrlA(LPCSTR lpszUrl, LPSTR lpszBuffer, LPDWORD lpdwBufferLength,
                                     DWORD dwFlags);

// Splits scheme://user:password@host:port/path?extra#more. Components are
// returned as documented: a buffer and its size (length back without the
// terminating zero, or ERROR_INSUFFICIENT_BUFFER with the size needed), or a
// null pointer with a nonzero length (pointer into lpszUrl back). Without an
// extra-info request the path holds ? and # parts too. The port defaults by
// scheme; a port that is not a number up to 65535, or an http(s) URL without
// a host, gives ERROR_INTERNET_INVALID_URL; no scheme gives
// ERROR_INTERNET_UNRECOGNIZED_SCHEME. ICU_DECODE decodes %xx in the copied
// components; ICU_ESCAPE leaves them as they are, so that an escaped / ? #
// keeps its meaning.
BOOL WINAPI InternetCrackUrlA(LPCSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags,
                              LPURL_COMPONENTSA lpUrlComponents);

// INTERNET_SERVICE_HTTP only. Port 0 means the default (443 for a request
// with INTERNET_FLAG_SECURE, else 80). Returns the handle directly in both
// modes.
HINTERNET WINAPI InternetConnectA(HINTERNET hInternet, LPCSTR lpszServerName,
                                  INTERNET_PORT nServerPort, LPCSTR lpszUserName,
                                  LPCSTR lpszPassword, DWORD dwService, DWORD dwFlags,
                                  DWORD_PTR dwContext);

// Verb null: "GET". Object null or empty: "/"; blanks, controls and bytes
// from 0x7F up in it are escaped, a # part is not sent. INTERNET_FLAG_SECURE
// makes the request TLS, INTERNET_FLAG_NO_AUTO_REDIRECT delivers a redirect
// as the answer, INTERNET_FLAG_NO_COOKIES keeps the cookie store out; the
// cache flags are accepted (there is no cache). Returns the handle directly
// in both modes.
HINTERNET WINAPI HttpOpenRequestA(HINTERNET hConnect, LPCSTR lpszVerb, LPCSTR lpszObjectName,
                                  LPCSTR lpszVersion, LPCSTR lpszReferrer,
                                  LPCSTR* lplpszAcceptTypes, DWORD dwFlags, DWORD_PTR dwContext);

// One or more "Name: value" lines separated by CR and/or LF; dwHeadersLength
// (DWORD)-1 means up to the terminating zero. ADD (or no flag) appends;
// REPLACE changes the first header of that name (ignoring case) or, with an
// empty value, removes it, and fails with ERROR_HTTP_HEADER_NOT_FOUND when
// there is none unless ADD is given too; ADD_IF_NEW fails with
// ERROR_HTTP_HEADER_ALREADY_EXISTS. A line without a name fails the whole
// call with ERROR_HTTP_INVALID_HEADER. Only before HttpSendRequestA.
BOOL WINAPI HttpAddRequestHeadersA(HINTERNET hRequest, LPCSTR lpszHeaders, DWORD dwHeadersLength,
                                   DWORD dwModifiers);

// Once per request handle. The extra headers are added as by
// HttpAddRequestHeadersA with ADD; the body is copied. Only the headers that
// the caller added go out, besides Host and, with a body or a POST,
// Content-Length.
BOOL WINAPI HttpSendRequestA(HINTERNET hRequest, LPCSTR lpszHeaders, DWORD dwHeadersLength,
                             LPVOID lpOptional, DWORD dwOptionalLength);

// Once the answer's headers are in (else ERROR_INTERNET_INCORRECT_HANDLE_STATE):
// HTTP_QUERY_RAW_HEADERS_CRLF (status line and headers, each line ended by
// CRLF, then an empty line), HTTP_QUERY_STATUS_CODE, _STATUS_TEXT, _VERSION,
// _CONTENT_LENGTH, _CONTENT_TYPE, and HTTP_QUERY_CUSTOM (the header named in
// lpBuffer; *lpdwIndex picks the n-th one and is advanced); and, at any
// time, HTTP_QUERY_RAW_HEADERS_CRLF | HTTP_QUERY_FLAG_REQUEST_HEADERS, the
// request line and headers as they go out. With
// HTTP_QUERY_FLAG_NUMBER a DWORD. A short buffer gives
// ERROR_INSUFFICIENT_BUFFER with the size needed (including the zero); a
// missing header ERROR_HTTP_HEADER_NOT_FOUND.
BOOL WINAPI HttpQueryInfoA(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer,
                           LPDWORD lpdwBufferLength, LPDWORD lpdwIndex);

// See the top of this file. dwBufferLength must be nonzero; dwFlags 0,
// IRF_ASYNC, IRF_SYNC (the handle's mode decides) or IRF_NO_WAIT.
BOOL WINAPI InternetReadFileExA(HINTERNET hFile, LPINTERNET_BUFFERSA lpBuffersOut, DWORD dwFlags,
                                DWORD_PTR dwContext);

// Body bytes that a read can take now: TRUE with their count (at most
// 8192), or with 0 once the body has ended; FALSE with the error of a
// failed transfer. Asynchronously, with nothing there yet: FALSE with
// ERROR_IO_PENDING, and later the count is written through
// lpdwNumberOfBytesAvailable (which may be null) and REQUEST_COMPLETE {TRUE,
// 0} or {FALSE, code} follows. dwFlags must be 0.
BOOL WINAPI InternetQueryDataAvailable(HINTERNET hFile, LPDWORD lpdwNumberOfBytesAvailable,
                                       DWORD dwFlags, DWORD_PTR dwContext);

// See the top of this file.
BOOL WINAPI InternetCloseHandle(HINTERNET hInternet);

#ifdef __cplusplus
}
#endif

#endif  // ZAZ_POSIX_WININET_H_
