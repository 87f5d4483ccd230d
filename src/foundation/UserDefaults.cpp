#include "foundation/UserDefaults.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace tavrin::foundation {

struct UserDefaults::Observation::Registry {
  std::mutex mutex;
  std::uint64_t nextId = 1;                                            // guarded by mutex
  std::map<std::uint64_t, std::shared_ptr<const Observer>> observers;  // guarded by mutex
};

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// A JSON scalar stored through setJson reads like the same value stored directly.
UserDefaultsValue unwrapJsonScalar(const UserDefaultsValue& value) {
  const auto* json = std::get_if<Json>(&value);
  if (json == nullptr) return value;
  switch (json->type()) {
    case Json::value_t::boolean:
      return json->get<bool>();
    case Json::value_t::number_integer:
      return json->get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto unsignedValue = json->get<std::uint64_t>();
      if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(unsignedValue);
      }
      return static_cast<double>(unsignedValue);
    }
    case Json::value_t::number_float:
      return json->get<double>();
    case Json::value_t::string:
      return json->get<std::string>();
    default:
      return value;
  }
}

std::string_view skipLeadingSpace(std::string_view text) {
  const auto start = text.find_first_not_of(" \t\n\r\f\v");
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

bool textAsBool(std::string_view text) {
  text = skipLeadingSpace(text);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  while (!text.empty() && text.front() == '0') text.remove_prefix(1);
  return !text.empty() && std::string_view{"YyTt123456789"}.find(text.front()) != std::string_view::npos;
}

template <class Number>
Number leadingNumber(std::string_view text) {
  text = skipLeadingSpace(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  Number value{};
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if constexpr (std::is_integral_v<Number>) {
      return negative ? std::numeric_limits<Number>::min() : std::numeric_limits<Number>::max();
    } else {
      return negative ? -HUGE_VAL : HUGE_VAL;
    }
  }
  if (result.ec != std::errc{}) return Number{};
  return negative ? -value : value;
}

std::int64_t clampToInteger(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLimit = 9.2233720368547758e18;
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::string numberText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string{buffer, result.ptr};
}

}  // namespace

UserDefaults::Observation& UserDefaults::Observation::operator=(Observation&& other) noexcept {
  if (this != &other) {
    cancel();
    registry_ = std::move(other.registry_);
    id_ = other.id_;
  }
  return *this;
}

UserDefaults::Observation::~Observation() { cancel(); }

void UserDefaults::Observation::cancel() {
  if (const auto registry = registry_.lock()) {
    std::lock_guard lock(registry->mutex);
    registry->observers.erase(id_);
  }
  registry_.reset();
}

UserDefaults::UserDefaults() : observers_(std::make_shared<Observation::Registry>()) {}

UserDefaults::~UserDefaults() = default;

std::optional<UserDefaults::Value> UserDefaults::object(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

bool UserDefaults::boolean(std::string_view key) const {
  const auto value = object(key);
  if (!value) return false;
  return std::visit(
      Overloaded{[](bool v) { return v; }, [](std::int64_t v) { return v != 0; },
                 [](double v) { return v != 0.0; }, [](const std::string& v) { return textAsBool(v); },
                 [](const auto&) { return false; }},
      unwrapJsonScalar(*value));
}

bool UserDefaults::boolean(std::string_view key, bool whenAbsent) const {
  return contains(key) ? boolean(key) : whenAbsent;
}

std::int64_t UserDefaults::integer(std::string_view key) const {
  const auto value = object(key);
  if (!value) return 0;
  return std::visit(Overloaded{[](bool v) -> std::int64_t { return v ? 1 : 0; },
                               [](std::int64_t v) { return v; }, [](double v) { return clampToInteger(v); },
                               [](const std::string& v) { return leadingNumber<std::int64_t>(v); },
                               [](const auto&) -> std::int64_t { return 0; }},
                    unwrapJsonScalar(*value));
}

double UserDefaults::number(std::string_view key) const {
  const auto value = object(key);
  if (!value) return 0;
  return std::visit(
      Overloaded{[](bool v) { return v ? 1.0 : 0.0; }, [](std::int64_t v) { return static_cast<double>(v); },
                 [](double v) { return v; }, [](const std::string& v) { return leadingNumber<double>(v); },
                 [](const auto&) { return 0.0; }},
      unwrapJsonScalar(*value));
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
  const auto value = object(key);
  if (!value) return std::nullopt;
  return std::visit(Overloaded{[](bool v) -> std::optional<std::string> { return v ? "1" : "0"; },
                               [](std::int64_t v) -> std::optional<std::string> { return std::to_string(v); },
                               [](double v) -> std::optional<std::string> { return numberText(v); },
                               [](const std::string& v) -> std::optional<std::string> { return v; },
                               [](const auto&) -> std::optional<std::string> { return std::nullopt; }},
                    unwrapJsonScalar(*value));
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(std::string_view key) const {
  const auto value = object(key);
  if (!value) return std::nullopt;
  if (const auto* list = std::get_if<std::vector<std::string>>(&*value)) return *list;
  const auto* json = std::get_if<Json>(&*value);
  if (json == nullptr || !json->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const Json& element : *json) {
    if (!element.is_string()) return std::nullopt;
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

std::optional<UserDefaultsData> UserDefaults::data(std::string_view key) const {
  const auto value = object(key);
  if (!value) return std::nullopt;
  if (const auto* data = std::get_if<UserDefaultsData>(&*value)) return *data;
  return std::nullopt;
}

std::optional<Json> UserDefaults::json(std::string_view key) const {
  const auto value = object(key);
  if (!value) return std::nullopt;
  return std::visit(Overloaded{[](const UserDefaultsData&) -> std::optional<Json> { return std::nullopt; },
                               [](const auto& v) -> std::optional<Json> { return Json(v); }},
                    *value);
}

std::map<std::string, UserDefaults::Value> UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return {values_.begin(), values_.end()};
}

void UserDefaults::setObject(std::string_view key, Value value) {
  {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found != values_.end() && found->second == value) return;
    values_.insert_or_assign(std::string{key}, std::move(value));
    changedAt_.insert_or_assign(std::string{key}, ++generation_);
  }
  didChange();
  notify({std::string{key}});
}

void UserDefaults::remove(std::string_view key) {
  {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return;
    values_.erase(found);
    changedAt_.insert_or_assign(std::string{key}, ++generation_);
  }
  didChange();
  notify({std::string{key}});
}

void UserDefaults::removeAll() {
  std::vector<std::string> keys;
  {
    std::lock_guard lock(mutex_);
    if (values_.empty()) return;
    for (const auto& [key, value] : values_) keys.push_back(key);
    values_.clear();
    ++generation_;
    for (const auto& key : keys) changedAt_.insert_or_assign(key, generation_);
  }
  didChange();
  notify(keys);
}

UserDefaults::Observation UserDefaults::observe(Observer observer) {
  std::lock_guard lock(observers_->mutex);
  const std::uint64_t id = observers_->nextId++;
  observers_->observers.emplace(id, std::make_shared<const Observer>(std::move(observer)));
  return Observation{observers_, id};
}

void UserDefaults::replaceAll(std::map<std::string, Value, std::less<>> values) {
  std::lock_guard lock(mutex_);
  values_ = std::move(values);
}

UserDefaults::Changes UserDefaults::changesSince(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  Changes changes{{}, generation_};
  for (auto entry = changedAt_.begin(); entry != changedAt_.end();) {
    if (entry->second <= generation) {
      entry = changedAt_.erase(entry);  // already stored
      continue;
    }
    const auto value = values_.find(entry->first);
    changes.values.emplace(entry->first,
                           value != values_.end() ? std::optional<Value>{value->second} : std::nullopt);
    ++entry;
  }
  return changes;
}

std::pair<std::map<std::string, UserDefaults::Value, std::less<>>, std::uint64_t> UserDefaults::snapshot()
    const {
  std::lock_guard lock(mutex_);
  return {values_, generation_};
}

void UserDefaults::notify(const std::vector<std::string>& keys) {
  std::vector<std::shared_ptr<const Observer>> observers;
  {
    std::lock_guard lock(observers_->mutex);
    for (const auto& [id, observer] : observers_->observers) observers.push_back(observer);
  }
  for (const auto& key : keys) {
    for (const auto& observer : observers) (*observer)(key);
  }
}

}  // namespace tavrin::foundation
