// GUIDs and their text form.
#include <ctype.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <rpc.h>
#include <windows.h>

#include <string>

namespace {

// The library allocates the text, so it's copied into a std::string before RpcStringFreeA()
// releases it.
std::string ToText(GUID guid) {
  RPC_CSTR text = nullptr;
  EXPECT_EQ(UuidToStringA(&guid, &text), RPC_S_OK);
  if (text == nullptr) return std::string();
  std::string result(reinterpret_cast<const char*>(text));
  EXPECT_EQ(RpcStringFreeA(&text), RPC_S_OK);
#ifndef _WIN32
  EXPECT_EQ(text, nullptr);  // Wine leaves the pointer as it was
#endif
  return result;
}

TEST(GuidTest, TextIsLowerCaseFieldsInOrder) {
  // Small values show that fields keep their leading zeros. The final eight bytes are split into a
  // group of two and a group of six.
  const GUID guid = {0x0000000a, 0x0b0c, 0x00d0, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0xfe, 0xff}};
  EXPECT_EQ(ToText(guid), "0000000a-0b0c-00d0-0001-02030405feff");
}

TEST(GuidTest, NewGuidsAreRandomVersionFour) {
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  const std::string text = ToText(a);
  ASSERT_EQ(text.size(), 36u);
  for (size_t i = 0; i < text.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(text[i], '-');
    } else {
      EXPECT_TRUE(isxdigit(static_cast<unsigned char>(text[i])) &&
                  !isupper(static_cast<unsigned char>(text[i])));
    }
  }
  // Index 14 is the first digit of the third group and holds the version. Index 19 opens the
  // fourth group, where the top two bits must be 10, which leaves 8, 9, a or b.
  EXPECT_EQ(text[14], '4');
  EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
  EXPECT_NE(text, ToText(b));
}

}  // namespace
