// The web interface's files carried inside the executable, brotli-compressed, and the lookup
// that turns a page path of our scheme into a file's bytes and content type.
//
// The tables are generated at build time (tools/embed_assets.cpp); the interface's own build
// output is one table, test pages are another.
//
// Thread safety: tables are immutable; lookup may run on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pindor::shell {

struct EmbeddedAsset {
  const char* path;  // "/index.html", "/assets/index-1a2b.js"
  const unsigned char* data;
  size_t size;
};

struct ServedAsset {
  std::string path;  // the entry that answered
  std::string bytes;
  std::string content_type;
};

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const EmbeddedAsset> entries) : entries_(entries) {}

  // Serves a request path: one trailing "/" dropped, percent-decoded, "" meaning
  // "index.html"; then the first of "/{path}", "/{path}.html", "/{path}/index.html" and
  // "/index.html" that exists. Every request is decompressed afresh; none when nothing
  // matches or the entry does not decompress.
  std::optional<ServedAsset> lookup(std::string_view request_path) const;

  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  const EmbeddedAsset* find(std::string_view key) const;
  std::span<const EmbeddedAsset> entries_;
};

// The web interface built into this executable.
AssetTable interface_assets();

// The content type for a file name by its extension.
std::string content_type_for(std::string_view path);

// Percent-decoding of a URL path; invalid escapes are kept as they are.
std::string percent_decode(std::string_view text);

}  // namespace pindor::shell
