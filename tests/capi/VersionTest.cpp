// The one project version, as the library reports it and, on Windows, as
// the version resources of the DLL and the programs show it to Explorer and
// to installers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ZAZadIve_c.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

TEST(Version, TheLibraryReportsTheProjectVersion) {
  const char* version = zaz_version();
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version, ZAZ_PROJECT_VERSION);
  // Static: the same text on every call.
  EXPECT_EQ(zaz_version(), version);
}

#if defined(_WIN32)

std::string Beside(const std::string& file) {
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  std::string path(self, n);
  return path.substr(0, path.find_last_of("\\/") + 1) + file;
}

// The version resource of one file, read the way Explorer reads it.
class VersionInfo {
 public:
  explicit VersionInfo(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return;
    block_.resize(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block_.data())) block_.clear();
  }

  bool Present() const { return !block_.empty(); }

  const VS_FIXEDFILEINFO* Fixed() const {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block_.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
      return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  // A string of the language and code page the resource lists first.
  std::string String(const char* name) const {
    struct Translation {
      WORD language;
      WORD codePage;
    };
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block_.data(), "\\VarFileInfo\\Translation", &value, &length) ||
        length < sizeof(Translation))
      return "(no translation)";
    const auto* first = static_cast<const Translation*>(value);
    char query[80];
    wsprintfA(query, "\\StringFileInfo\\%04x%04x\\%s", first->language, first->codePage, name);
    if (!VerQueryValueA(block_.data(), query, &value, &length) || length == 0) return "(missing)";
    return std::string(static_cast<const char*>(value));
  }

 private:
  std::vector<unsigned char> block_;
};

struct VersionedFile {
  const char* file;
  DWORD type;
  const char* description;
};

const VersionedFile kFiles[] = {
    {"ZAZadIve.dll", VFT_DLL, "ZAZadIve command service library"},
#if defined(ZAZ_WITH_QKCMD)
    {"qkcmd.exe", VFT_APP, "ZAZadIve command-line host"},
#endif
    {"gui-host.exe", VFT_APP, "ZAZadIve sample host with a window"},
};

TEST(Version, EveryFileCarriesTheProjectVersionInItsResource) {
  const DWORD wantMS = (ZAZ_PROJECT_VERSION_MAJOR << 16) | ZAZ_PROJECT_VERSION_MINOR;
  const DWORD wantLS = static_cast<DWORD>(ZAZ_PROJECT_VERSION_PATCH) << 16;
  for (const VersionedFile& f : kFiles) {
    SCOPED_TRACE(f.file);
    const VersionInfo info(Beside(f.file));
    ASSERT_TRUE(info.Present()) << "no version resource, error " << GetLastError();
    const VS_FIXEDFILEINFO* fixed = info.Fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, wantMS);
    EXPECT_EQ(fixed->dwFileVersionLS, wantLS);
    EXPECT_EQ(fixed->dwProductVersionMS, wantMS);
    EXPECT_EQ(fixed->dwProductVersionLS, wantLS);
    EXPECT_EQ(fixed->dwFileType, f.type);
    EXPECT_EQ(info.String("FileVersion"), ZAZ_PROJECT_VERSION);
    EXPECT_EQ(info.String("ProductVersion"), ZAZ_PROJECT_VERSION);
    EXPECT_EQ(info.String("ProductName"), "ZAZadIve");
    EXPECT_EQ(info.String("FileDescription"), f.description);
    EXPECT_EQ(info.String("OriginalFilename"), f.file);
  }
}

TEST(Version, TheLoadedDllIsTheOneChecked) {
  // The resource read above is that of the library this process runs.
  HMODULE module = GetModuleHandleA("ZAZadIve.dll");
  ASSERT_NE(module, nullptr);
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(module, path, sizeof path);
  EXPECT_EQ(VersionInfo(std::string(path, n)).String("FileVersion"), zaz_version());
}

#endif

}  // namespace
