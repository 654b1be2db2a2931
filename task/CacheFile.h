// One cache file: its format, its checks, and its replacement through a
// temporary file.
//
// The file is a 20-byte CacheInfo followed by one entry per part: part
// number (4 bytes), length n (4 bytes), n bytes; little-endian. It holds
// one whole answer, parts 1 to its count, and is replaced only by another.
#ifndef ZAZ_TASK_CACHEFILE_H_
#define ZAZ_TASK_CACHEFILE_H_

#include <map>
#include <memory>
#include <vector>

#include "ZAZadIve.h"
#include "task/CacheData.h"

namespace DORevEdo {

class CCacheFile {
 public:
  using Parts = std::map<int, std::unique_ptr<CacheData>>;

  // What a read found: the answer whole, and the length of its file.
  struct Contents {
    CacheInfo info{};
    Parts parts;
    ULONGLONG nFileLength = 0;
  };

  // strPath names the file; strDir is its folder, where the temporary
  // files of writers lie.
  CCacheFile(const CString& strPath, const CString& strDir);

  // TRUE when the file holds an answer that has not expired at tmNow
  // (seconds since 1970 UTC, 64 bits on every target, as the file's), read
  // whole with its parts exactly 1 to its count; only then is *pContents
  // filled. A file that is short, damaged or lies about a length is never
  // read past its end, and nothing is allocated for what it does not hold.
  BOOL Read(__time64_t tmNow, Contents* pContents) const;
  // Writes info and the parts (1 to info.nTotalNo, in order) to a temporary
  // file, after removing the temporary files that earlier writers left in
  // the folder, and moves it over the file: a crash, a failed write or
  // another writer never leaves a torn file. *pnFileLength is the length
  // written.
  BOOL Write(const CacheInfo& info, const std::vector<const CacheData*>& parts,
             ULONGLONG* pnFileLength) const;
  // TRUE when the file is there with nLength bytes: the one that was
  // written or read is still in place.
  BOOL HasLength(ULONGLONG nLength) const;

 private:
  CString m_strPath;
  CString m_strDir;
};

}  // namespace DORevEdo

#endif  // ZAZ_TASK_CACHEFILE_H_
