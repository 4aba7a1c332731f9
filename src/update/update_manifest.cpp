/*
 * Parses an updater response into a manifest: its version, optional notes and publication time,
 * and either one top-level url and signature for every platform or a per-platform table kept in
 * document order. Publication times must follow a strict RFC 3339 layout and are rewritten with
 * upper-case separators. select_platform then takes the first of the preference keys from
 * target_keys that the table names.
 */
#include "update/update_manifest.h"

#include <fmt/format.h>

namespace pindor::update {
namespace {

#if defined(__x86_64__)
// The architecture part of the platform keys, fixed by the compile target.
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#elif defined(__i386__)
constexpr const char* kArch = "i686";
#elif defined(__arm__)
constexpr const char* kArch = "armv7";
#else
constexpr const char* kArch = "unknown";
#endif

// Reads exactly n decimal digits starting at `at`; false when they run past the end or a non-digit
// appears, in which case `out` holds a partial value.
bool digits_at(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 is a leap year, 1900 is not. Month must be 1 to 12, since the table is
  // indexed by month - 1.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

Error wrong_type(std::string_view key) {
  return fail(fmt::format("the `{}` field of the updater response has the wrong type", key));
}

Result<PlatformEntry> read_entry(const OrderedJson& object, std::string_view where) {
  PlatformEntry entry;
  // A missing key and a null value are reported alike; a wrong type names only the key, not the
  // platform.
  for (const char* key : {"url", "signature"}) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
      return fail(fmt::format("the `{}` field was not set on the updater response{}", key, where));
    }
    if (!it->is_string()) return wrong_type(key);
    (std::string_view(key) == "url" ? entry.url : entry.signature) = it->get<std::string>();
  }
  return entry;
}

}  // namespace

std::vector<std::string> target_keys() {
  // Ordered by preference: on x86_64, "linux-x86_64-app" comes before "linux-x86_64".
  return {fmt::format("linux-{}-app", kArch), fmt::format("linux-{}", kArch)};
}

std::optional<std::string> rewrite_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The short-circuit order matters: digits_at checks its own bounds, and the size test of at
  // least 20 guards every fixed index read after it.
  if (!digits_at(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits_at(s, 5, 2, month) ||
      s[7] != '-' || !digits_at(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
      !digits_at(s, 11, 2, hour) || s[13] != ':' || !digits_at(s, 14, 2, minute) || s[16] != ':' ||
      !digits_at(s, 17, 2, second)) {
    return std::nullopt;
  }
  // Range checks come after the layout checks, so month is within 1 to 12 before days_in_month
  // indexes its table; a second of 60 is refused.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::string out(s.substr(0, 19));
  out[10] = 'T';
  size_t at = 19;
  // s[19] exists because the size was at least 20; a point must be followed by at least one digit.
  if (s[at] == '.') {
    size_t end = at + 1;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    if (end == at + 1) return std::nullopt;
    out.append(s.substr(at, end - at));
    at = end;
  }
  const std::string_view zone = s.substr(at);
  int zh, zm;
  if (zone == "Z" || zone == "z") {
    out += 'Z';
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits_at(zone, 1, 2, zh) &&
             zone[3] == ':' && digits_at(zone, 4, 2, zm) && zh <= 23 && zm <= 59) {
    out.append(zone);
  } else {
    return std::nullopt;
  }
  return out;
}

Result<UpdateManifest> parse_update_manifest(OrderedJson document) {
  if (!document.is_object()) return fail("the updater response is not a JSON object");
  UpdateManifest m;
  m.raw = std::make_shared<const OrderedJson>(std::move(document));
  const OrderedJson& json = *m.raw;

  auto version = json.find("version");
  // "name" is tried only when "version" is absent; a null "version" fails without looking at it.
  if (version == json.end()) version = json.find("name");
  if (version == json.end() || version->is_null()) {
    return fail("the `version` field was not set on the updater response");
  }
  if (!version->is_string()) return wrong_type("version");
  const std::string version_text = version->get<std::string>();
  auto parsed = parse_semantic_version(strip_leading_v(version_text));
  if (!parsed) {
    return fail(fmt::format(
        "the `version` field of the updater response is not a semantic version: {}", version_text));
  }
  m.version = std::move(*parsed);

  if (auto notes = json.find("notes"); notes != json.end() && !notes->is_null()) {
    if (!notes->is_string()) return wrong_type("notes");
    m.notes = notes->get<std::string>();
  }
  if (auto date = json.find("pub_date"); date != json.end() && !date->is_null()) {
    if (!date->is_string()) return wrong_type("pub_date");
    m.pub_date = rewrite_rfc3339(date->get<std::string>());
    if (!m.pub_date) {
      return fail(
          fmt::format("the `pub_date` field of the updater response is not an RFC 3339 time: {}",
                      date->get<std::string>()));
    }
  }
  // On success exactly one of platforms and everywhere is set, which select_platform relies on
  // when it dereferences platforms.
  if (auto platforms = json.find("platforms"); platforms != json.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return wrong_type("platforms");
    m.platforms.emplace();
    for (const auto& [key, value] : platforms->items()) {
      if (!value.is_object()) return wrong_type("platforms");
      auto entry = read_entry(value, fmt::format(" for the platform `{}`", key));
      if (!entry) return entry.take_error();
      m.platforms->emplace_back(key, std::move(*entry));
    }
  } else {
    auto entry = read_entry(json, "");
    if (!entry) return entry.take_error();
    m.everywhere = std::move(*entry);
  }
  return m;
}

Result<PlatformEntry> select_platform(const UpdateManifest& manifest,
                                      const std::vector<std::string>& keys) {
  // A top-level entry wins over any key; otherwise the first key in preference order that the
  // table names is taken, wherever it stands in the table.
  if (manifest.everywhere) return *manifest.everywhere;
  for (const std::string& key : keys) {
    for (const auto& [name, entry] : *manifest.platforms) {
      if (name == key) return entry;
    }
  }
  std::string listed;
  for (const std::string& key : keys)
    listed += (listed.empty() ? "" : ", ") + OrderedJson(key).dump();
  return fail(fmt::format(
      "None of the fallback platforms `[{}]` were found in the response `platforms` object",
      listed));
}

}  // namespace pindor::update
