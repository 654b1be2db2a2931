// Writes a cache file through one buffer: a file of many small parts costs a
// few large system writes, not three small ones per part.
#ifndef ZAZ_TASK_CACHEFILEWRITER_H_
#define ZAZ_TASK_CACHEFILEWRITER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "afx.h"

namespace DORevEdo {

// What every writer of this process has handed to the system so far.
struct CacheWriteTotals {
  uint64_t nBytes;
  uint64_t nWrites;  // calls of CFile::Write
};

class CCacheFileWriter {
 public:
  static const size_t kBufferSize = 64 * 1024;

  // file is open for writing and outlives the writer.
  explicit CCacheFileWriter(CFile& file);
  CCacheFileWriter(const CCacheFileWriter&) = delete;
  CCacheFileWriter& operator=(const CCacheFileWriter&) = delete;

  // Both throw what CFile::Write throws; after a throw the file is to be
  // abandoned.
  void Append(const void* pData, size_t nLength);
  // Hands the buffered rest to the file.
  void Finish();

  static CacheWriteTotals Totals();

 private:
  void WriteThrough(const BYTE* pData, size_t nLength);

  CFile& m_file;
  std::vector<BYTE> m_buffer;
};

}  // namespace DORevEdo

#endif  // ZAZ_TASK_CACHEFILEWRITER_H_
