#include "core/json.h"

#include <charconv>
#include <cmath>

namespace tovrin {

std::string write_json(const ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string format_double(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, end);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::string quote_json(const std::string& text) { return write_json(ordered_json(text)); }

}  // namespace tovrin
