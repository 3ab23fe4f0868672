// The system's error texts as the service passes them on, in the user's
// language: the test runs under Wine's Brazilian Portuguese locale, whose
// messages hold letters outside ASCII. (Its file names stay ASCII: without
// that locale installed on the machine Wine maps no other name to a file.)
#include "platform/os_error.h"
#include "common/path_text.h"
#include "common/text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace plumora::platform {

namespace fs = std::filesystem;

namespace {

TEST(OsErrorText, ASharingViolationReadsInPortugueseAsUtf8) {
  TempDir const temp;
  fs::path const file = temp.path() / "compartilhado.txt";
  HANDLE const held = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  HANDLE const second = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  std::error_code const error = last_os_error();
  CloseHandle(held);
  ASSERT_EQ(second, INVALID_HANDLE_VALUE);
  ASSERT_EQ(error.value(), ERROR_SHARING_VIOLATION);

  std::string const text = os_error_text(error, file);
  EXPECT_TRUE(is_valid_utf8(text)) << hex_text(text);
  EXPECT_EQ(text, "[Errno 32] Violação de compartilhamento: '" + utf8_of(file) + "'");
}

// Errors of the C library (std::generic_category) keep their own text.
TEST(OsErrorText, ACLibraryErrorKeepsItsText) {
  EXPECT_EQ(os_error_text(std::error_code(ENOENT, std::generic_category()), "C:\\x"),
            "[Errno 2] No such file or directory: 'C:\\x'");
}

}  // namespace

}  // namespace plumora::platform
