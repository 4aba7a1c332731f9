/*
 * Checks minisign signatures with libsodium. The Base64 wrappers are decoded and the key and
 * signature files are read line by line. The detached Ed25519 signature over the data is verified
 * before the global signature over the trusted comment. verify_minisign returns that comment only
 * when both hold, and verify_update_signature then looks for its version field and compares it
 * with the announced version.
 */
#include "update/signature_check.h"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "update/semantic_version.h"

namespace pindor::update {
namespace {

constexpr size_t kKeyIdBytes = 8;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";

std::optional<std::string> from_base64(std::string_view text) {
  // Four Base64 characters decode to at most three bytes, so this buffer fits any input.
  // Whitespace is skipped, and a decode that stops before the end, such as on stray text, is
  // refused.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \t\r\n", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// The text's lines without their line endings ("\n" or "\r\n"), empty lines left out.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// "8A394B9A745BA722": how minisign names a key id (the bytes read as a little-endian number).
std::string key_id_text(std::string_view id) {
  uint64_t n = 0;
  // Reads the eight bytes from last to first: bytes 01 02 … 08 print as "0807060504030201".
  for (size_t i = kKeyIdBytes; i-- > 0;) n = (n << 8) | static_cast<unsigned char>(id[i]);
  return fmt::format("{:016X}", n);
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

Result<std::string> verify_minisign(std::string_view pubkey_base64,
                                    std::string_view signature_base64, std::string_view data) {
  // sodium_init returns 1, not a failure, when already initialised, so repeated calls pass.
  if (sodium_init() < 0) return fail("The signature library could not be initialised.");

  const auto key_text = from_base64(pubkey_base64);
  if (!key_text) return fail("The update public key is not valid Base64.");
  std::optional<std::string> key;
  for (std::string_view line : lines_of(*key_text)) {
    if (line.starts_with(kUntrustedPrefix)) continue;
    key = from_base64(line);
    break;
  }
  // A minisign key decodes to 42 bytes: the "Ed" tag, an 8-byte key id and the 32-byte Ed25519
  // public key.
  if (!key || key->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES ||
      key->compare(0, 2, "Ed") != 0) {
    return fail("The update public key is not a minisign public key.");
  }

  const auto signature_text = from_base64(signature_base64);
  if (!signature_text) {
    return fail(
        "The update signature is not valid Base64; it must be the contents of the release's "
        "signature file, as text.");
  }
  const auto lines = lines_of(*signature_text);
  // untrusted comment, signature, trusted comment, global signature
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return fail("The update signature is not a minisign signature file.");
  }
  const auto signature = from_base64(lines[1]);
  const auto global = from_base64(lines[3]);
  // The signature line holds a two-byte algorithm tag, the key id and a 64-byte signature, 74
  // bytes in all; the global line is a bare 64-byte signature.
  if (!signature || signature->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES) {
    return fail("The update signature is not a minisign signature file.");
  }
  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") {
    return fail("The update signature uses an algorithm other than Ed25519.");
  }
  const std::string_view key_id = std::string_view(*key).substr(2, kKeyIdBytes);
  const std::string_view signed_key_id = std::string_view(*signature).substr(2, kKeyIdBytes);
  // Comparing key ids first gives a message naming both keys, instead of a bare mismatch, when the
  // release was signed by another key.
  if (key_id != signed_key_id) {
    return fail(fmt::format("The update was signed with key {}, not with this app's key {}.",
                            key_id_text(signed_key_id), key_id_text(key_id)));
  }
  const unsigned char* public_key = bytes(*key) + 2 + kKeyIdBytes;
  const std::string_view sig = std::string_view(*signature).substr(2 + kKeyIdBytes);

  int bad = 0;
  if (algorithm == "ED") {
    // Unkeyed BLAKE2b with its 64-byte maximum output is the prehash that the "ED" kind signs.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes(data), data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(bytes(sig), hash.data(), hash.size(), public_key);
  } else {
    bad = crypto_sign_verify_detached(bytes(sig), bytes(data), data.size(), public_key);
  }
  if (bad != 0) return fail("The update signature does not match the downloaded archive.");

  const std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
  // The global signature covers the 64 raw signature bytes, without tag or key id, followed by the
  // trusted comment text after its prefix.
  std::string global_message(sig);
  global_message.append(trusted);
  if (crypto_sign_verify_detached(bytes(*global), bytes(global_message), global_message.size(),
                                  public_key) != 0) {
    return fail("The update signature's trusted comment has been altered.");
  }
  return std::string(trusted);
}

Status verify_update_signature(std::string_view pubkey_base64, std::string_view signature_base64,
                               std::string_view data, std::string_view announced_version) {
  auto trusted = verify_minisign(pubkey_base64, signature_base64, data);
  if (!trusted) return trusted.take_error();

  std::optional<std::string_view> signed_version;
  std::string_view rest = *trusted;
  // Fields of the trusted comment are tab-separated, and the scan stops at the first "version:"
  // field: "file:a.tar.gz\tversion:v1.2.0" yields "v1.2.0".
  while (!signed_version) {
    const size_t tab = rest.find('\t');
    const std::string_view field = rest.substr(0, tab);
    if (field.starts_with("version:")) signed_version = field.substr(8);
    if (tab == std::string_view::npos) break;
    rest.remove_prefix(tab + 1);
  }
  if (!signed_version) {
    return fail(
        "The update signature does not specify the version it was signed for, which "
        "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
        "`requireSignedVersion`.");
  }
  const std::string_view ours = strip_leading_v(*signed_version);
  const std::string_view theirs = strip_leading_v(announced_version);
  const auto a = parse_semantic_version(ours);
  const auto b = parse_semantic_version(theirs);
  // Parsed versions match when their precedence and build are equal, so "v1.2.0" and "1.2.0" agree
  // while "1.2.0+a" and "1.2.0+b" do not. If either fails to parse, the texts without leading v's
  // must be identical.
  const bool same =
      a && b ? compare_precedence(*a, *b) == 0 && a->build == b->build : ours == theirs;
  if (!same) {
    return fail(fmt::format(
        "The update was signed for version {} but the update endpoint announced version {}. "
        "The endpoint response may have been tampered with to force installing a different "
        "release.",
        *signed_version, announced_version));
  }
  return {};
}

}  // namespace pindor::update
