/*
 * Tests the exception classes of afx.h, from the helper that throws to the handler that reads and
 * releases the object. It covers the status code each type maps to, messages cut to the caller's
 * buffer, and the translation of system and errno codes into file causes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "afx.h"

namespace {

TEST(ExceptionTest, ThrownAsPointersAndCaughtAsTheBase) {
  // Lambdas without captures convert to plain function pointers, so each row can hold its own
  // thrower.
  struct Case {
    void (*thrower)();
    SCODE sc;
  };
  const Case cases[] = {
      {[] { AfxThrowOleException(E_FAIL); }, E_FAIL},
      {[] { AfxThrowOleException(E_INVALIDARG); }, E_INVALIDARG},
      {[] { AfxThrowMemoryException(); }, E_OUTOFMEMORY},
      {[] { AfxThrowInvalidArgException(); }, E_INVALIDARG},
      {[] { AfxThrowResourceException(); }, E_UNEXPECTED},
      {[] { AfxThrowFileException(CFileException::diskFull); }, E_UNEXPECTED},
  };
  for (const Case& c : cases) {
    // Every expected code differs from S_OK, so a thrower that returns normally fails the
    // comparison after the handler.
    SCODE got = S_OK;
    try {
      c.thrower();
    } catch (CException* e) {
      // Process and GetErrorMessage read the object, so both must come before Delete.
      got = COleException::Process(e);
      char text[128];
      EXPECT_TRUE(e->GetErrorMessage(text, sizeof text));
      EXPECT_GT(std::strlen(text), 0u);
      e->Delete();
    }
    EXPECT_EQ(got, c.sc);
  }
}

TEST(ExceptionTest, MessagesFitTheBuffer) {
  COleException e(E_FAIL);
  char text[8];
  UINT help = 99;
  EXPECT_TRUE(e.GetErrorMessage(text, sizeof text, &help));
  // A longer message is cut and still terminated: 8 bytes hold 7 characters and the zero.
  EXPECT_EQ(std::strlen(text), sizeof text - 1);
  // The help context is written too, replacing the 99 set above.
  EXPECT_EQ(help, 0u);
  EXPECT_FALSE(e.GetErrorMessage(text, 0));
  EXPECT_FALSE(e.GetErrorMessage(NULL, 8));

  CFileException f(CFileException::accessDenied, 5, "C:\\data\\x.bin");
  char full[256];
  EXPECT_TRUE(f.GetErrorMessage(full, sizeof full));
  EXPECT_NE(std::string(full).find("x.bin"), std::string::npos);
  EXPECT_EQ(f.m_lOsError, 5);
}

TEST(ExceptionTest, FileCausesFromSystemErrors) {
#ifdef _WIN32
  EXPECT_EQ(CFileException::OsErrorToException(ERROR_FILE_NOT_FOUND), CFileException::fileNotFound);
  EXPECT_EQ(CFileException::OsErrorToException(ERROR_PATH_NOT_FOUND), CFileException::badPath);
  EXPECT_EQ(CFileException::OsErrorToException(ERROR_SHARING_VIOLATION),
            CFileException::sharingViolation);
  EXPECT_EQ(CFileException::OsErrorToException(ERROR_DISK_FULL), CFileException::diskFull);
#else
  EXPECT_EQ(CFileException::OsErrorToException(ENOENT), CFileException::fileNotFound);
  EXPECT_EQ(CFileException::OsErrorToException(ENOSPC), CFileException::diskFull);
#endif
  EXPECT_EQ(CFileException::ErrnoToException(EACCES), CFileException::accessDenied);
  // A number without a mapping falls back to the generic cause.
  EXPECT_EQ(CFileException::ErrnoToException(123456), CFileException::genericException);
  try {
    CFileException::ThrowErrno(ENOENT, "name");
  } catch (CFileException* e) {
    EXPECT_EQ(e->m_cause, CFileException::fileNotFound);
    EXPECT_EQ(e->m_lOsError, ENOENT);
    EXPECT_EQ(e->m_strFileName, "name");
    e->Delete();
  }
}

}  // namespace
