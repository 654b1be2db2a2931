// CFile: an unbuffered binary file.
//
// Failures throw CFileException*, except Open, which returns FALSE and fills
// the optional exception, and Abort and the destructor, which never throw.
// On Windows sharing flags map to the share modes of CreateFile; on Linux they
// are accepted with no effect, and a new file is created readable and
// writable by its owner only.
#ifndef ZAZ_AFX_AFXFILE_H_
#define ZAZ_AFX_AFXFILE_H_

#include "AfxFileException.h"
#include "AfxObject.h"
#include "AfxString.h"

class CFile : public CObject {
 public:
  enum OpenFlags {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };

  static const HANDLE hFileNull;

  CFile();
  // Throws CFileException when the file cannot be opened.
  CFile(LPCTSTR lpszFileName, UINT nOpenFlags);
  // Closes an open file, ignoring errors.
  ~CFile() override;

  // modeCreate truncates unless modeNoTruncate; without modeCreate the file
  // must exist. Returns FALSE on failure, with pError (if given) filled.
  virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL);

  // Reads up to nCount bytes; fewer only at the end of the file (0 there).
  virtual UINT Read(void* lpBuf, UINT nCount);
  // Writes all nCount bytes or throws (diskFull for a short write).
  virtual void Write(const void* lpBuf, UINT nCount);

  // Returns the new position; a position before the start throws badSeek.
  virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  virtual ULONGLONG GetLength() const;
  virtual ULONGLONG GetPosition() const;
  // Truncates or extends the file and leaves the position at the new end.
  virtual void SetLength(ULONGLONG dwNewLen);
  // Pushes written data to the device.
  virtual void Flush();

  // Throws when the operating system reports a failure; the file is closed
  // either way.
  virtual void Close();
  virtual void Abort();

  // The full path given to Open, and its last component.
  virtual CString GetFilePath() const { return m_strFileName; }
  virtual CString GetFileName() const;

  static void Remove(LPCTSTR lpszFileName);
  // Fails when lpszNewName exists.
  static void Rename(LPCTSTR lpszOldName, LPCTSTR lpszNewName);

  HANDLE m_hFile;
  BOOL m_bCloseOnDelete = TRUE;

 protected:
  // Resets pError for lpszFileName; FALSE (with pError filled) when this
  // object already holds a file or the name is empty.
  BOOL BeginOpen(LPCTSTR lpszFileName, CFileException* pError) const;

  CString m_strFileName;
};

#endif  // ZAZ_AFX_AFXFILE_H_
