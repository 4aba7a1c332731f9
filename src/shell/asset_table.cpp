/*
 * Serves the embedded interface files. lookup turns a request path into a table key, tries a fixed
 * list of candidate keys against the entries, and returns the first hit Brotli-decompressed, with
 * a content type taken from its extension. percent_decode and content_type_for are standalone
 * helpers that lookup also uses, and a decompression failure ends the lookup.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <array>
#include <cstdint>

namespace pindor::shell {

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a '%' followed by two hex digits is decoded, so "%41b" gives "Ab", while "%zz" or a "%"
    // too near the end is copied as is.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex(text[i + 1]);
      const int lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string content_type_for(std::string_view path) {
  const auto dot = path.rfind('.');
  // The extension is the text after the last dot, matched case-sensitively, so "LOGO.PNG" or a
  // name without a dot is served as application/octet-stream.
  const std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "css") return "text/css";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "json" || ext == "map") return "application/json";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "txt") return "text/plain";
  return "application/octet-stream";
}

namespace {

// Streams the whole entry through the decoder: output buffers of 4 KiB appended to a result
// that starts at the stored size.
std::optional<std::string> decompress(const EmbeddedAsset& asset) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(asset.size);
  const uint8_t* next_in = asset.data;
  size_t available_in = asset.size;
  std::array<uint8_t, 4096> buffer;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The loop runs while the decoder wants more room. Success, an error, or input that ends too
  // early all leave it, and only success returns the bytes.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t* next_out = buffer.data();
    size_t available_out = buffer.size();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  for (const EmbeddedAsset& e : entries_) {
    if (key == e.path) return &e;
  }
  return nullptr;
}

std::optional<ServedAsset> AssetTable::lookup(std::string_view request_path) const {
  // One trailing slash is removed before decoding, so "/docs/" and "/docs" try the same keys.
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // Tried in order; for "docs" these are /docs, /docs.html and /docs/index.html, then /index.html
  // as the fallback for any unknown path.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  for (const std::string& key : candidates) {
    const EmbeddedAsset* entry = find(key);
    if (!entry) continue;
    auto bytes = decompress(*entry);
    // A found entry that fails to decompress ends the lookup; later candidates are not tried.
    if (!bytes) return std::nullopt;
    return ServedAsset{entry->path, std::move(*bytes), content_type_for(entry->path)};
  }
  return std::nullopt;
}

}  // namespace pindor::shell
