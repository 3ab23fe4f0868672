#include "tests/extractor/copies.h"

#include "tests/support/service_process.h"

#include <cstdio>
#include <random>
#include <stdexcept>

namespace plumora {

namespace fs = std::filesystem;

namespace {

// argv: package, target, version, "zip" or "folder", "loads", "broken" or
// "isolated".
constexpr char const* MAKE_COPY = R"PY(
import os, re, sys, zipfile
package, target, version, form, loads = sys.argv[1:6]
base = os.path.dirname(os.path.abspath(package))

def content(relative):
    with open(os.path.join(base, relative), 'rb') as file:
        data = file.read()
    if relative == os.path.join('yt_dlp', 'version.py'):
        data = re.sub(rb"^__version__\s*=.*$", f"__version__ = '{version}'".encode(), data, flags=re.M)
    if relative == os.path.join('yt_dlp', '__init__.py') and loads == 'broken':
        data = b"raise ImportError('a copy that does not load')\n" + data
    if relative == os.path.join('yt_dlp', '__init__.py') and loads == 'isolated':
        data = (b"import sys\nif not sys.flags.isolated:\n"
                b"    raise ImportError('a copy that loads only in an isolated Python')\n") + data
    return data

files = []
for root, dirs, names in os.walk(package):
    dirs[:] = [name for name in dirs if name != '__pycache__']
    files += [os.path.relpath(os.path.join(root, name), base) for name in names if not name.endswith('.pyc')]

if form == 'zip':
    with open(target, 'wb') as out:
        out.write(b'#!/usr/bin/env python3\n')
        with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
            archive.writestr('__main__.py', 'import yt_dlp\nyt_dlp.main()\n')
            for relative in files:
                archive.writestr(relative, content(relative))
else:
    for relative in files:
        path = os.path.join(target, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if relative in (os.path.join('yt_dlp', 'version.py'), os.path.join('yt_dlp', '__init__.py')):
            with open(path, 'wb') as file:
                file.write(content(relative))
        else:
            os.symlink(os.path.join(base, relative), path)
)PY";

// Single quotes keep the shell from expanding anything in the text, which the inline script needs
// for its own quotes and backslashes. A quote inside closes the string, adds an escaped quote and
// reopens it: it's becomes 'it'\''s'.
std::string quoted(std::string const& text) {
  std::string out = "'";
  for (char const c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Reads standard output to its end before pclose, so a command with much to print is not stuck on
// a full pipe.
std::string output_of(std::string const& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string text;
  // An int holds EOF apart from the byte 0xFF, which binary output may contain.
  for (int c; (c = std::fgetc(pipe)) != EOF;) text += static_cast<char>(c);
  if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command + "\n" + text);
  return text;
}

void make_copy(fs::path const& package, fs::path const& target, std::string const& version, char const* form,
               Loads loads) {
  (void)output_of(std::string(PLUMORA_PYTHON_EXECUTABLE) + " -I -c " + quoted(MAKE_COPY) + " " +
                  quoted(package.string()) + " " + quoted(target.string()) + " " + quoted(version) + " " + form + " " +
                  (loads == Loads::everywhere ? "loads"
                   : loads == Loads::nowhere  ? "broken"
                                              : "isolated"));
}

}  // namespace

void write_copy_zip(fs::path const& package, fs::path const& zip, std::string const& version, Loads loads) {
  make_copy(package, zip, version, "zip", loads);
}

void write_copy_folder(fs::path const& package, fs::path const& site, std::string const& version) {
  make_copy(package, site, version, "folder", Loads::everywhere);
}

SigningKey::SigningKey() {
  std::random_device random;
  home_ = fs::temp_directory_path() / ("plumora-gpg-" + std::to_string(random()));
  fs::create_directory(home_);
  // gpg expects its home folder to be closed to other users.
  fs::permissions(home_, fs::perms::owner_all);
  (void)gpg("--passphrase '' --quick-gen-key 'Plumora Test <teste@plumora.invalid>' ed25519 sign never");
  // The colon format is meant for programs. The leading newline in the search matches the record
  // type at the start of a line, and the first such record belongs to the primary key.
  std::string const listing = gpg("--with-colons --list-keys");
  size_t const line = listing.find("\nfpr:");
  if (line == std::string::npos) throw std::runtime_error("gpg made no key: " + listing);
  // "fpr:::::::::<fingerprint>:"
  std::string const fields = listing.substr(line + 1, listing.find('\n', line + 1) - line - 1);
  // Position 3 is the first colon after "fpr". With nine colons and the value ABCD, start is 12,
  // the next colon is at 16, and four characters are taken.
  size_t const start = fields.find_first_not_of(':', 3);
  fingerprint_ = fields.substr(start, fields.find(':', start) - start);
}

// gpg leaves an agent running for this home, so it is ended before its folder goes. The error_code
// overload keeps a failed removal from throwing out of the destructor.
SigningKey::~SigningKey() {
  (void)std::system(("GNUPGHOME=" + quoted(home_.string()) + " gpgconf --kill all >/dev/null 2>&1").c_str());
  std::error_code ec;
  fs::remove_all(home_, ec);
}

// No key is named, so gpg exports the whole keyring, which holds the one key made in the
// constructor.
std::string SigningKey::armored_public_key() const { return gpg("--armor --export"); }

std::string SigningKey::sign(std::string const& data) const {
  fs::path const file = home_ / "to-sign";
  write_file(file, data);
  (void)gpg("--passphrase '' --detach-sign --output " + quoted(file.string() + ".sig") + " " + quoted(file.string()));
  std::string signature = read_file(file.string() + ".sig");
  // With --batch gpg refuses to overwrite an existing output file, so a second sign() would fail
  // if this one stayed.
  fs::remove(file.string() + ".sig");
  return signature;
}

// `arguments` reaches the shell as it is, so callers quote their paths. Loopback mode takes the
// passphrase from the command line instead of a dialog.
std::string SigningKey::gpg(std::string const& arguments) const {
  return output_of("GNUPGHOME=" + quoted(home_.string()) + " gpg --batch --quiet --pinentry-mode loopback " +
                   arguments + " 2>/dev/null");
}

}  // namespace plumora
