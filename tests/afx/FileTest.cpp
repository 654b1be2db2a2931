/*
 * Tests CFile on real files: reading, writing, seeking, open modes, errors, renaming and, by
 * platform, sharing or permissions. Each test gets its own directory from the fixture and asks
 * Path for names, which also registers them for removal. WriteFile and ReadFile use separate
 * short-lived CFile objects, so contents are checked through a new open. FileErrorCause turns a
 * thrown CFileException into a number that can be compared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "afx.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
const char kSep = '\\';
#else
const char kSep = '/';
#endif

// A fresh directory per test, removed with the files the test named.
class CFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static counter separates the tests of one run, and the process id separates runs that go
    // on at the same time.
    static int counter = 0;
#ifdef _WIN32
    char tmp[MAX_PATH];
    ASSERT_NE(::GetTempPathA(sizeof tmp, tmp), 0u);
    m_dir.Format("%safx-file-%lu-%d", tmp, ::GetCurrentProcessId(), ++counter);
    ASSERT_TRUE(::CreateDirectoryA(m_dir, NULL));
#else
    m_dir.Format("/tmp/afx-file-%d-%d", static_cast<int>(::getpid()), ++counter);
    ASSERT_EQ(::mkdir(m_dir, 0700), 0);
#endif
  }
  void TearDown() override {
    // The directory can only be removed when empty, so a file created without Path would leave it
    // behind. Names that were never created, or are already gone, fail to delete without effect.
    for (const CString& name : m_names) {
#ifdef _WIN32
      ::DeleteFileA(name);
#else
      ::unlink(name);
#endif
    }
#ifdef _WIN32
    ::RemoveDirectoryA(m_dir);
#else
    ::rmdir(m_dir);
#endif
  }

  CString Path(const char* name) {
    CString path = m_dir + kSep + name;
    // Registered before the file exists, so cleanup also covers a test that stops halfway.
    m_names.push_back(path);
    return path;
  }

  void WriteFile(const CString& path, const std::string& bytes) {
    CFile f(path, CFile::modeCreate | CFile::modeWrite);
    f.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    f.Close();
  }

  std::string ReadFile(const CString& path) {
    // Denies nothing to others, so the file can be read while another handle allows it.
    CFile f(path, CFile::modeRead | CFile::shareDenyNone);
    std::string out(static_cast<size_t>(f.GetLength()), '\0');
    // Skips the read for an empty file, where there is no byte to fill.
    if (!out.empty()) {
      EXPECT_EQ(f.Read(&out[0], static_cast<UINT>(out.size())), out.size());
    }
    return out;
  }

  // The cause of the CFileException that f throws, or -1 when none.
  template <class F>
  static int FileErrorCause(F f) {
    try {
      f();
    } catch (CFileException* e) {
      // The cause is copied out first, because Delete ends the life of the object.
      int cause = e->m_cause;
      e->Delete();
      return cause;
    }
    return -1;
  }

  CString m_dir;
  std::vector<CString> m_names;
};

TEST_F(CFileTest, WriteThenReadBackWithSeeks) {
  const CString path = Path("data.bin");
  // The length is given because the text contains a zero byte: 4 for "head", 4 special bytes and 4
  // for "body" make 12.
  const std::string bytes("head\0\xFF\r\nbody", 12);
  {
    CFile f;
    ASSERT_TRUE(f.Open(path, CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive));
    f.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    EXPECT_EQ(f.GetPosition(), 12u);
    EXPECT_EQ(f.GetLength(), 12u);
    // Four back from the end at 12 is offset 8, where "body" starts.
    EXPECT_EQ(f.Seek(-4, CFile::end), 8u);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, sizeof buf), 4u);  // short: the end of the file
    EXPECT_EQ(std::string(buf, 4), "body");
    EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
    f.SeekToBegin();
    EXPECT_EQ(f.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "head");
    // The read above ended at 4, and two further on is 6.
    EXPECT_EQ(f.Seek(2, CFile::current), 6u);
    EXPECT_EQ(f.SeekToEnd(), 12u);
    // The position was 12, past the new end, and must come back to 4 with it.
    f.SetLength(4);
    EXPECT_EQ(f.GetLength(), 4u);
    EXPECT_EQ(f.GetPosition(), 4u);
    f.SetLength(6);  // extends with zero bytes
    f.Flush();
    EXPECT_EQ(f.GetFilePath(), path);
    EXPECT_EQ(f.GetFileName(), "data.bin");
  }  // the destructor closes the file
  EXPECT_EQ(ReadFile(path), std::string("head\0\0", 6));
}

TEST_F(CFileTest, CreateTruncatesUnlessNoTruncate) {
  const CString path = Path("keep.txt");
  WriteFile(path, "old contents");
  {
    // With modeNoTruncate an existing file keeps its contents, so three bytes replace only "old".
    // WriteFile leaves the flag out, which is why "new" later becomes the whole file.
    CFile f(path, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
    f.Write("OLD", 3);
  }
  EXPECT_EQ(ReadFile(path), "OLD contents");
  WriteFile(path, "new");
  EXPECT_EQ(ReadFile(path), "new");
}

TEST_F(CFileTest, MissingFileIsReportedNotThrownByOpen) {
  const CString path = Path("missing.bin");
  CFile f;
  CFileException error;
  EXPECT_FALSE(f.Open(path, CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_NE(error.m_lOsError, -1);
  EXPECT_EQ(error.m_strFileName, path);
  // A failed open must leave the object closed, as if it had not been used.
  EXPECT_EQ(f.m_hFile, CFile::hFileNull);
  char text[256];
  EXPECT_TRUE(error.GetErrorMessage(text, sizeof text));
  EXPECT_NE(std::strstr(text, "missing.bin"), nullptr);

  // The constructor has no return value for a failure, so it throws where Open returns FALSE.
  EXPECT_EQ(FileErrorCause([&] { CFile g(path, CFile::modeRead); }), CFileException::fileNotFound);
  EXPECT_EQ(FileErrorCause([&] { CFile::Remove(path); }), CFileException::fileNotFound);
  EXPECT_FALSE(f.Open("", CFile::modeRead));
}

TEST_F(CFileTest, ErrorsOfAnOpenFileThrow) {
  const CString path = Path("ro.bin");
  WriteFile(path, "abc");
  CFile f(path, CFile::modeRead);
  // Only the fact that it throws is checked, since -1 stands for no exception.
  EXPECT_NE(FileErrorCause([&] { f.Write("x", 1); }), -1);
  EXPECT_EQ(FileErrorCause([&] { f.Seek(-1, CFile::begin); }), CFileException::badSeek);
  // A second Open on an open object fails and keeps the first file.
  EXPECT_FALSE(f.Open(path, CFile::modeRead));
  // Reading a byte proves that the refused Open left the first handle usable.
  char c;
  EXPECT_EQ(f.Read(&c, 1), 1u);
  f.Close();
  f.Close();  // closing a closed file is harmless
  f.Abort();
  EXPECT_EQ(f.m_hFile, CFile::hFileNull);
}

TEST_F(CFileTest, RenameRefusesToReplace) {
  const CString from = Path("from.bin");
  const CString to = Path("to.bin");
  const CString other = Path("other.bin");
  WriteFile(from, "payload");
  CFile::Rename(from, to);
  EXPECT_EQ(ReadFile(to), "payload");
  EXPECT_EQ(FileErrorCause([&] { CFile g(from, CFile::modeRead); }), CFileException::fileNotFound);

  WriteFile(other, "other");
  // The target exists, so the rename must fail and leave both files with their own contents.
  EXPECT_NE(FileErrorCause([&] { CFile::Rename(other, to); }), -1);
  EXPECT_EQ(ReadFile(to), "payload");
  EXPECT_EQ(ReadFile(other), "other");
  // The source was renamed away above and the target exists, so this fails on either ground.
  EXPECT_NE(FileErrorCause([&] { CFile::Rename(from, other); }), -1);

  CFile::Remove(other);
  EXPECT_EQ(FileErrorCause([&] { CFile g(other, CFile::modeRead); }), CFileException::fileNotFound);
}

#ifdef _WIN32
TEST_F(CFileTest, SharingModesReachTheSystem) {
  const CString path = Path("shared.bin");
  WriteFile(path, "x");
  // Denies writing but not reading: the second reader opens, while the writer is refused even
  // though it denies nothing itself.
  CFile first(path, CFile::modeRead | CFile::shareDenyWrite);
  CFile reader;
  EXPECT_TRUE(reader.Open(path, CFile::modeRead | CFile::shareDenyNone));
  CFile writer;
  CFileException error;
  EXPECT_FALSE(writer.Open(path, CFile::modeWrite | CFile::shareDenyNone, &error));
  EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
}
#else
TEST_F(CFileTest, NewFilesAreOwnerOnly) {
  const CString path = Path("private.bin");
  WriteFile(path, "secret");
  struct stat st;
  ASSERT_EQ(::stat(path, &st), 0);
  // The mask keeps the permission bits and drops the file type; 0600 is read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}
#endif

}  // namespace
