/*
 * Builds the application's start-up context and parses semantic versions. generate_context sets
 * the version, throws if parse_semver refuses it, then adds the main window, the asset table and
 * the resolved permissions. The table is only a view, so its entries must outlive the context.
 */
#include "app/config.h"

#include <charconv>
#include <stdexcept>

namespace qm {
namespace {

std::optional<std::uint64_t> number(std::string_view text) {
  // "0" is a number but "01" is not. Values beyond 64 bits are refused below through the error
  // code.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // The build part is cut off first because it may contain a dash: "1.2.3+a-b" has the build "a-b"
  // and no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
  return v;
}

AppContext generate_context(AssetTable assets) {
  AppContext context;
  AppConfiguration& c = context.config;
  c.version = "0.12.5";
  // The page is answered this version and reads it as a semantic version.
  if (!parse_semver(c.version)) throw std::runtime_error("the configured version is not a semantic version");

  WindowSettings main;
  main.label = "main";
  main.title = "Quillmere \xC2\xB7 Corvandelith Technologies Inc.";
  main.width = 1480;
  main.height = 920;
  main.min_width = 360;
  main.min_height = 560;
  c.windows.push_back(std::move(main));

  context.assets = assets;
  context.permissions = resolve_permissions();
  return context;
}

}  // namespace qm
