// Verifying update archives: minisign signatures (Ed25519) checked with libsodium, then the
// rule that the signature names the version the update server announced.
//
// The key and the signature arrive as Base64 of the texts minisign writes (the ".pub" file
// and the ".minisig" file). Both texts are read line by line, so a key file with or without
// its comment line and either line ending reads the same. Two signature kinds are accepted:
// "ED" signs the BLAKE2b-512 hash of the data, the older "Ed" the data itself. The global
// signature, over the signature and its trusted comment, is always checked, so an edited
// trusted comment (and the version in it) is refused.
//
// Thread safety: pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace pindor::update {

// The trusted comment of a valid signature of `data` by `pubkey_base64`, else why not.
Result<std::string> verify_minisign(std::string_view pubkey_base64,
                                    std::string_view signature_base64, std::string_view data);

// verify_minisign, then the signed version: the comment's first "version:" field must name
// `announced_version` (both read without leading "v"s, compared as versions when both parse).
// Without such a field the update is refused, because a signature must name its version.
Status verify_update_signature(std::string_view pubkey_base64, std::string_view signature_base64,
                               std::string_view data, std::string_view announced_version);

}  // namespace pindor::update
