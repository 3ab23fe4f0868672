// The release check's verdicts from the real gpgv, and what it says when gpgv
// gives none: for those cases the test moves into a mount namespace of its
// own and puts stand-ins over /usr/bin/gpgv there, never outside it.
#include "extractor/constants.h"
#include "extractor/release.h"
#include "platform/digest.h"
#include "tests/extractor/copies.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plumora::extractor {

namespace fs = std::filesystem;

namespace {

constexpr char const* GPGV = "/usr/bin/gpgv";

ino_t mount_namespace() {
  struct stat named {};
  return ::stat("/proc/self/ns/mnt", &named) == 0 ? named.st_ino : 0;
}

// `stand_in` over /usr/bin/gpgv while it lives.
class GpgvReplaced {
 public:
  explicit GpgvReplaced(fs::path const& stand_in) {
    if (::mount(stand_in.c_str(), GPGV, nullptr, MS_BIND, nullptr) != 0) {
      throw std::runtime_error(std::string("cannot bind over ") + GPGV + ": " + std::strerror(errno));
    }
  }
  ~GpgvReplaced() { ::umount(GPGV); }
  GpgvReplaced(GpgvReplaced const&) = delete;
  GpgvReplaced& operator=(GpgvReplaced const&) = delete;
};

class Verifier : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    key = new SigningKey;
    other_key = new SigningKey;
  }
  static void TearDownTestSuite() {
    delete other_key;
    delete key;
  }

  SignedChecksums good() const {
    SignedChecksums files;
    files.checksums = platform::sha256_hex("the program") + "  yt-dlp\n";
    files.signature = key->sign(files.checksums);
    files.public_key = key->armored_public_key();
    return files;
  }

  // The refusal's message; empty when the checksum list passes.
  std::string refusal(SignedChecksums const& files) const {
    try {
      EXPECT_EQ(verified_digest(files, "yt-dlp", key->fingerprint()), platform::sha256_hex("the program"));
    } catch (UpdateRefusal const& refused) {
      EXPECT_FALSE(refused.technical().empty()) << refused.what();
      return refused.what();
    }
    return {};
  }

  static inline SigningKey* key = nullptr;
  static inline SigningKey* other_key = nullptr;
};

TEST_F(Verifier, GivesItsVerdictsOnSignatures) {
  SignedChecksums const passing = good();
  SignedChecksums bad_signature = passing;
  bad_signature.signature = key->sign(passing.checksums + "\n");
  SignedChecksums unknown_signer = passing;
  unknown_signer.signature = other_key->sign(passing.checksums);
  SignedChecksums garbage = passing;
  garbage.signature = "not a signature";
  struct Case {
    char const* what;
    SignedChecksums files;
    std::string_view refusal;
  } const cases[] = {
      {"a good release", passing, ""},
      {"a signature of other bytes", bad_signature, MSG_BAD_SIGNATURE},
      {"a signature by a key not given", unknown_signer, MSG_BAD_SIGNATURE},
      {"no signature at all", garbage, MSG_BAD_SIGNATURE},
  };
  for (auto const& c : cases) EXPECT_EQ(refusal(c.files), c.refusal) << c.what;
}

// A verifier that is missing, does not start, or ends without a verdict is
// reported as that, never as a bad signature; even for a good release.
TEST_F(Verifier, NoVerdictIsNeverABadSignature) {
  // A namespace of this process's own (it has one thread here), whose mounts
  // nobody else sees.
  ino_t const shared = mount_namespace();
  ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
  ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
  ASSERT_NE(mount_namespace(), shared);
  ASSERT_NE(shared, 0u);
  TempDir stand_ins;
  auto const script = [&](char const* name, std::string const& body) {
    fs::path const file = stand_ins.path() / name;
    write_file(file, "#!/bin/sh\n" + body + "\n");
    fs::permissions(file, fs::perms::owner_all);
    return file;
  };
  struct Case {
    char const* what;
    fs::path stand_in;
  } const cases[] = {
      {"a file that is no program", "/dev/null"},
      {"a program that checks nothing", script("silent", "echo 'gpgv: cannot load a library' >&2; exit 2")},
      {"a program that crashes", script("crash", "kill -SEGV $$")},
      {"a program that exits oddly", script("odd", "echo '[GNUPG:] NEWSIG'; exit 77")},
  };
  for (SignedChecksums const& files : {good(), [&] {
                                         SignedChecksums bad = good();
                                         bad.signature = "not a signature";
                                         return bad;
                                       }()}) {
    for (auto const& c : cases) {
      GpgvReplaced const replaced(c.stand_in);
      EXPECT_EQ(refusal(files), MSG_VERIFIER_UNAVAILABLE) << c.what;
    }
  }
  EXPECT_EQ(refusal(good()), "") << "the real gpgv is back";
}

}  // namespace

}  // namespace plumora::extractor
