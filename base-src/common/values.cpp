#include "common/values.h"

#include "common/failure.h"
#include "common/text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace plumora {

namespace {

// Python's repr of a float: the shortest text that reads back the same value,
// positional for exponents from -4 to 15, else d.ddde+XX.
std::string python_float_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  auto const [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string const sci(buf, end);
  auto const e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  int const exponent = std::stoi(sci.substr(e + 1));
  bool const negative = mantissa.front() == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  std::string out = negative ? "-" : "";
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
      out += digits + std::string(exponent + 1 - digits.size(), '0') + ".0";
    } else {
      out += digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  int const magnitude = std::abs(exponent);
  out += exponent < 0 ? "e-" : "e+";
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
  return out;
}

std::int64_t whole_from_real(double value) {
  if (!std::isfinite(value))
    throw Failure("cannot convert float " + python_float_text(value) + " to integer", "ValueError");
  double const cut = std::trunc(value);
  if (cut >= 9.2233720368547758e18 || cut < -9.2233720368547758e18) {
    throw Failure("integer out of range: " + python_float_text(value), "OverflowError");
  }
  return static_cast<std::int64_t>(cut);
}

std::int64_t whole_from_text(std::string const& text) {
  std::string const trimmed = strip_spaces(text);
  std::string_view digits = trimmed;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  auto const [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  bool const all_digits = !digits.empty() && end == digits.data() + digits.size() &&
                          digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (!all_digits) throw Failure("invalid literal for int() with base 10: '" + text + "'", "ValueError");
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (ec == std::errc::result_out_of_range || magnitude > max + (negative ? 1 : 0)) {
    throw Failure("integer out of range: '" + text + "'", "OverflowError");
  }
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::string_view type_name(Json const& value) {
  switch (value.type()) {
    case Json::value_t::array: return "list";
    case Json::value_t::object: return "dict";
    case Json::value_t::null: return "NoneType";
    default: return "value";
  }
}

}  // namespace

bool is_absent(Json const* value) {
  if (value == nullptr) return true;
  switch (value->type()) {
    case Json::value_t::null: return true;
    case Json::value_t::boolean: return !value->get<bool>();
    case Json::value_t::number_integer: return value->get<std::int64_t>() == 0;
    case Json::value_t::number_unsigned: return value->get<std::uint64_t>() == 0;
    case Json::value_t::number_float: return value->get<double>() == 0.0;
    case Json::value_t::string: return value->get_ref<std::string const&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return value->empty();
    default: return true;
  }
}

Json const* member(Json const& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto const it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string as_text(Json const& value) {
  switch (value.type()) {
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: return python_float_text(value.get<double>());
    case Json::value_t::boolean: return value.get<bool>() ? "True" : "False";
    case Json::value_t::null: return "None";
    default: return dump_json(value);
  }
}

std::int64_t as_whole(Json const& value) {
  switch (value.type()) {
    case Json::value_t::number_integer: return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      auto const v = value.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw Failure("integer out of range: " + std::to_string(v), "OverflowError");
      }
      return static_cast<std::int64_t>(v);
    }
    case Json::value_t::number_float: return whole_from_real(value.get<double>());
    case Json::value_t::boolean: return value.get<bool>() ? 1 : 0;
    case Json::value_t::string: return whole_from_text(value.get<std::string>());
    default:
      throw Failure("int() argument must be a string or a real number, not '" + std::string(type_name(value)) + "'",
                    "TypeError");
  }
}

double as_real(Json const& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return value.get<double>();
    case Json::value_t::boolean: return value.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::string: {
      std::string const trimmed = strip_spaces(value.get_ref<std::string const&>());
      double result = 0;
      auto const* first = trimmed.data();
      auto const* last = first + trimmed.size();
      if (first != last && *first == '+') ++first;
      auto const [end, ec] = std::from_chars(first, last, result);
      // from_chars would also take a second sign after the '+' and a NaN
      // payload, which Python's float() refuses.
      bool const second_sign = first != trimmed.data() && first != last && (*first == '-' || *first == '+');
      bool const nan_payload = trimmed.find('(') != std::string::npos;
      if (trimmed.empty() || ec != std::errc() || end != last || second_sign || nan_payload) {
        throw Failure("could not convert string to float: '" + value.get<std::string>() + "'", "ValueError");
      }
      return result;
    }
    default:
      throw Failure("float() argument must be a string or a real number, not '" + std::string(type_name(value)) + "'",
                    "TypeError");
  }
}

std::string text_or(Json const& object, std::string_view key, std::string_view fallback) {
  Json const* value = member(object, key);
  return is_absent(value) ? std::string(fallback) : as_text(*value);
}

std::int64_t whole_or(Json const& object, std::string_view key, std::int64_t fallback) {
  Json const* value = member(object, key);
  return is_absent(value) ? fallback : as_whole(*value);
}

}  // namespace plumora
