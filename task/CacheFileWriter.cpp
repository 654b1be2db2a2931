#include "task/CacheFileWriter.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace DORevEdo {

namespace {

std::atomic<uint64_t> g_nBytesWritten{0};
std::atomic<uint64_t> g_nWrites{0};

}  // namespace

CCacheFileWriter::CCacheFileWriter(CFile& file) : m_file(file) { m_buffer.reserve(kBufferSize); }

CacheWriteTotals CCacheFileWriter::Totals() { return {g_nBytesWritten.load(), g_nWrites.load()}; }

void CCacheFileWriter::Append(const void* pData, size_t nLength) {
  const BYTE* p = static_cast<const BYTE*>(pData);
  if (m_buffer.size() + nLength <= kBufferSize) {
    m_buffer.insert(m_buffer.end(), p, p + nLength);
    return;
  }
  // A large piece goes straight to the file once what is buffered before
  // it has gone; a small one tops the buffer up first.
  const size_t nTopUp = nLength < kBufferSize ? kBufferSize - m_buffer.size() : 0;
  m_buffer.insert(m_buffer.end(), p, p + nTopUp);
  Finish();
  p += nTopUp;
  nLength -= nTopUp;
  if (nLength >= kBufferSize) {
    WriteThrough(p, nLength);
  } else {
    m_buffer.insert(m_buffer.end(), p, p + nLength);
  }
}

void CCacheFileWriter::Finish() {
  if (m_buffer.empty()) return;
  WriteThrough(m_buffer.data(), m_buffer.size());
  m_buffer.clear();
}

void CCacheFileWriter::WriteThrough(const BYTE* pData, size_t nLength) {
  // CFile takes a UINT; a part is at most the answer's limit, but the
  // pieces stay well below any UINT either way.
  const size_t kMaxPiece = size_t{1} << 30;
  while (nLength > 0) {
    const size_t nPiece = std::min(nLength, kMaxPiece);
    m_file.Write(pData, static_cast<UINT>(nPiece));
    g_nBytesWritten += nPiece;
    ++g_nWrites;
    pData += nPiece;
    nLength -= nPiece;
  }
}

}  // namespace DORevEdo
