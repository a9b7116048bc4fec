#pragma once
// Request parameters: text keys to values of mixed kind, kept in ascending key order so every
// encoding writes them in the same order.
#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace requests {

struct ParameterValue;
using Parameters = std::map<std::string, ParameterValue>;
using ParameterList = std::vector<ParameterValue>;

struct ParameterValue {
  using Storage = std::variant<std::string, std::int64_t, double, bool, ParameterList, Parameters>;
  Storage value;

  ParameterValue() = default;
  ParameterValue(std::string text) : value(std::move(text)) {}
  ParameterValue(std::string_view text) : value(std::string(text)) {}
  // A literal would otherwise be ambiguous between the two text forms.
  ParameterValue(const char* text) : value(std::string(text)) {}
  // Each number and flag constructor takes its own kind only, so nothing converts into a Boolean
  // (a real, a pointer) and a char is no number.
  template <std::same_as<bool> B>
  ParameterValue(B flag) : value(std::in_place_type<bool>, flag) {}
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) ParameterValue(I number)
      : value(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(number)) {}
  template <class F>
  requires(std::same_as<F, double> || std::same_as<F, float>) ParameterValue(F number)
      : value(std::in_place_type<double>, number) {}
  ParameterValue(ParameterList list) : value(std::move(list)) {}
  ParameterValue(Parameters dictionary) : value(std::move(dictionary)) {}
  ParameterValue(const std::vector<std::string>& texts) : value(ParameterList(texts.begin(), texts.end())) {}

  const std::string* text() const { return std::get_if<std::string>(&value); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value); }
  const double* real() const { return std::get_if<double>(&value); }
  const bool* boolean() const { return std::get_if<bool>(&value); }
  const ParameterList* list() const { return std::get_if<ParameterList>(&value); }
  const Parameters* dictionary() const { return std::get_if<Parameters>(&value); }

  bool operator==(const ParameterValue&) const = default;
};

}  // namespace requests
