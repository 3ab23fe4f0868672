// The built Windows programs' version resource and application manifest, read
// back from the program files as Windows reads them: the version numbers and
// texts, and the manifest parsed as XML (XmlLite), with its settings by
// namespace. Usage: program_resources_test <program file>... (Windows paths).
#include <windows.h>

#include <gtest/gtest.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> programs;

// The settings of one manifest: "namespace|path" (or "namespace|path@attribute")
// to its text, where the path is the local names from the root down and the
// namespace is the element's.
using ManifestValues = std::multimap<std::wstring, std::wstring>;

struct Manifest {
  bool parsed = false;
  std::wstring error;
  ManifestValues values;
};

Manifest read_manifest(HMODULE module) {
  Manifest manifest;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  if (found == nullptr) {
    manifest.error = L"no manifest resource 1";
    return manifest;
  }
  auto const* bytes = static_cast<BYTE const*>(LockResource(LoadResource(module, found)));
  DWORD const size = SizeofResource(module, found);
  // XmlLite has no import library here; the system's DLL has it.
  HMODULE xmllite = LoadLibraryW(L"xmllite.dll");
  using Create = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);
  auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(xmllite, "CreateXmlReader")));
  if (create == nullptr) {
    manifest.error = L"no XmlLite";
    return manifest;
  }
  IStream* stream = SHCreateMemStream(bytes, size);
  IXmlReader* reader = nullptr;
  if (FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void**>(&reader), nullptr)) ||
      FAILED(reader->SetInput(stream))) {
    manifest.error = L"XmlLite refused the input";
    return manifest;
  }
  std::vector<std::wstring> open;  // the local names of the open elements
  std::vector<std::wstring> keys;  // and their keys
  XmlNodeType node{};
  HRESULT result = S_OK;
  while ((result = reader->Read(&node)) == S_OK) {
    wchar_t const* name = nullptr;
    wchar_t const* space = nullptr;
    wchar_t const* value = nullptr;
    if (node == XmlNodeType_Element) {
      reader->GetLocalName(&name, nullptr);
      reader->GetNamespaceUri(&space, nullptr);
      std::wstring path;
      for (std::wstring const& outer : open) path += outer + L"/";
      std::wstring const local = name;
      std::wstring const element = std::wstring(space) + L"|" + path + local;
      bool const empty = reader->IsEmptyElement() != FALSE;
      for (HRESULT more = reader->MoveToFirstAttribute(); more == S_OK; more = reader->MoveToNextAttribute()) {
        reader->GetLocalName(&name, nullptr);
        reader->GetValue(&value, nullptr);
        manifest.values.emplace(element + L"@" + name, value);
      }
      reader->MoveToElement();
      if (!empty) {
        open.push_back(local);
        keys.push_back(element);
      }
    } else if (node == XmlNodeType_Text && !open.empty()) {
      reader->GetValue(&value, nullptr);
      manifest.values.emplace(keys.back(), value);
    } else if (node == XmlNodeType_EndElement && !open.empty()) {
      open.pop_back();
      keys.pop_back();
    }
  }
  manifest.parsed = result == S_FALSE && open.empty();
  if (!manifest.parsed) manifest.error = L"not well formed: " + std::to_wstring(static_cast<unsigned long>(result));
  reader->Release();
  stream->Release();
  return manifest;
}

std::wstring version_text(std::vector<BYTE>& block, wchar_t const* name) {
  std::wstring const query = std::wstring(L"\\StringFileInfo\\041604B0\\") + name;
  void* text = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), query.c_str(), &text, &length) || length == 0) return L"(none)";
  return static_cast<wchar_t const*>(text);
}

std::wstring wide(char const* text) { return std::wstring(text, text + std::strlen(text)); }

TEST(ProgramResources, EachProgramCarriesTheProductVersion) {
  ASSERT_FALSE(programs.empty());
  std::wstring const version = wide(PLUMORA_VERSION);
  for (std::wstring const& program : programs) {
    SCOPED_TRACE(std::filesystem::path(program).filename().string());
    DWORD const size = GetFileVersionInfoSizeW(program.c_str(), nullptr);
    ASSERT_NE(size, 0u) << "no version resource";
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    std::wstring const numbers = std::to_wstring(HIWORD(fixed->dwProductVersionMS)) + L"." +
                                 std::to_wstring(LOWORD(fixed->dwProductVersionMS)) + L"." +
                                 std::to_wstring(HIWORD(fixed->dwProductVersionLS));
    EXPECT_EQ(numbers, version);
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
    EXPECT_EQ(fixed->dwFileType, DWORD{VFT_APP});
    EXPECT_EQ(version_text(block, L"ProductVersion"), version);
    EXPECT_EQ(version_text(block, L"FileVersion"), version);
    EXPECT_EQ(version_text(block, L"ProductName"), L"Plumora");
    EXPECT_EQ(version_text(block, L"CompanyName"), L"Velkaro");
    EXPECT_EQ(version_text(block, L"OriginalFilename"), std::filesystem::path(program).filename().wstring());
  }
}

TEST(ProgramResources, EachProgramCarriesAWellFormedManifestWithItsSettings) {
  ASSERT_FALSE(programs.empty());
  std::wstring const asm_v3 = L"urn:schemas-microsoft-com:asm.v3";
  std::wstring const settings_2005 = L"http://schemas.microsoft.com/SMI/2005/WindowsSettings";
  std::wstring const settings_2016 = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";
  std::wstring const settings_2019 = L"http://schemas.microsoft.com/SMI/2019/WindowsSettings";
  std::wstring const windows_settings = L"assembly/application/windowsSettings/";
  std::vector<std::pair<std::wstring, std::wstring>> const expected{
      {L"urn:schemas-microsoft-com:asm.v1|assembly/assemblyIdentity@version", wide(PLUMORA_VERSION) + L".0"},
      {asm_v3 + L"|assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel@level", L"asInvoker"},
      // Windows 10 and 11 share this entry.
      {L"urn:schemas-microsoft-com:compatibility.v1|assembly/compatibility/application/supportedOS@Id",
       L"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"},
      {settings_2005 + L"|" + windows_settings + L"dpiAware", L"true/pm"},
      {settings_2016 + L"|" + windows_settings + L"dpiAwareness", L"PerMonitorV2"},
      {settings_2019 + L"|" + windows_settings + L"activeCodePage", L"UTF-8"},
      {settings_2016 + L"|" + windows_settings + L"longPathAware", L"true"},
  };
  for (std::wstring const& program : programs) {
    SCOPED_TRACE(std::filesystem::path(program).filename().string());
    HMODULE module =
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    Manifest const manifest = read_manifest(module);
    FreeLibrary(module);
    ASSERT_TRUE(manifest.parsed) << std::filesystem::path(manifest.error).string();
    for (auto const& [key, value] : expected) {
      auto const [first, last] = manifest.values.equal_range(key);
      ASSERT_EQ(std::distance(first, last), 1) << std::filesystem::path(key).string();
      EXPECT_EQ(first->second, value) << std::filesystem::path(key).string();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int at = 1; at < count; ++at) programs.emplace_back(arguments[at]);
  LocalFree(arguments);
  return RUN_ALL_TESTS();
}
