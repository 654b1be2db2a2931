/*
 * Checks the basic macros of afx.h and that AfxGetApp returns the application object once one is
 * constructed.
 */
#include <gtest/gtest.h>

#include "afx.h"

namespace {

class MappedApp : public CWinApp {
 public:
  afx_msg void OnNothing() {}
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MappedApp, CWinApp)
END_MESSAGE_MAP()

int Bump(int* n) { return ++*n; }

TEST(AfxDefsTest, VerifyEvaluatesTraceDoesNot) {
  int n = 0;
  VERIFY(Bump(&n) == 1);
  EXPECT_EQ(n, 1);
  // The arguments of TRACE are not evaluated, so Bump does not run and n stays 1.
  TRACE("%d %s\n", Bump(&n), "never printed");
  EXPECT_EQ(n, 1);
  ASSERT(n == 1);
  EXPECT_STREQ(_T("text"), "text");
  POSITION none = NULL;
  EXPECT_NE(none, BEFORE_START_POSITION);
  MappedApp app;
  app.OnNothing();
  EXPECT_EQ(AfxGetApp(), &app);
}

}  // namespace
