/*
 * Compresses and inflates whole strings with zlib, feeding the input in pieces that fit zlib's
 * unsigned int counters and growing the output by at most 64 KiB at a time. After each zlib call
 * the output is cut back to what was written.
 */
#include "tools/frames/Gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace qkframes {
namespace {

// Adding 16 makes zlib use a gzip header and trailer in place of its own.
constexpr int kGzipWindowBits = 16 + MAX_WBITS;
constexpr size_t kStep = 1 << 16;

Bytef* In(std::string_view s) { return reinterpret_cast<Bytef*>(const_cast<char*>(s.data())); }

}  // namespace

Bytes Gzip(std::string_view data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  Bytes out;
  std::string_view rest = data;
  int rc = Z_OK;
  do {
    size_t take = std::min<size_t>(rest.size(), UINT_MAX);
    zs.next_in = In(rest);
    zs.avail_in = static_cast<uInt>(take);
    // Only the last piece asks for the end of the stream. Empty data gets there at once, 0 == 0,
    // and still gives a complete stream.
    int flush = take == rest.size() ? Z_FINISH : Z_NO_FLUSH;
    // A full buffer may mean that more output is waiting. Once room is left over, deflate has
    // taken the whole piece.
    do {
      size_t used = out.size();
      out.resize(used + kStep);
      zs.next_out = reinterpret_cast<Bytef*>(&out[used]);
      zs.avail_out = static_cast<uInt>(kStep);
      rc = deflate(&zs, flush);
      out.resize(used + (kStep - zs.avail_out));
    } while (zs.avail_out == 0);
    rest.remove_prefix(take);
  } while (rc != Z_STREAM_END);
  deflateEnd(&zs);
  return out;
}

std::optional<Bytes> Gunzip(std::string_view gz, size_t limit) {
  z_stream zs{};
  if (inflateInit2(&zs, kGzipWindowBits) != Z_OK) return std::nullopt;
  Bytes out;
  std::string_view rest = gz;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    size_t take = std::min<size_t>(rest.size(), UINT_MAX);
    zs.next_in = In(rest);
    zs.avail_in = static_cast<uInt>(take);
    size_t used = out.size();
    // With a limit of 10 the first pass has room for 11 bytes; if it fills them and the stream
    // goes on, the next pass stops here and the result is refused below.
    if (used > limit) break;
    size_t room = std::min(kStep, limit + 1 - used);  // one over: tells "exactly limit" from more
    out.resize(used + room);
    zs.next_out = reinterpret_cast<Bytef*>(&out[used]);
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(used + (room - zs.avail_out));
    rest.remove_prefix(take - zs.avail_in);
    if (rc != Z_OK && rc != Z_STREAM_END) break;  // damaged, or no input left (Z_BUF_ERROR)
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END || out.size() > limit) return std::nullopt;
  return out;
}

}  // namespace qkframes
