#include "foundation/Json.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavrin::foundation {
namespace {

// Builds the value in one pass over the reader's events, in time linear in the input: a
// container is assembled aside and moved into its parent once complete, an object's keys
// are appended in order and only a key met twice is looked up again, and the depth is
// counted as containers open.
class LinearBuilder {
 public:
  explicit LinearBuilder(int maxDepth) : maxDepth_(maxDepth) {}

  Json take() { return std::move(root_); }

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return add(Json(value)); }
  bool string(std::string& value) { return add(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(true); }
  bool key(std::string& name) {
    open_.back().key = std::move(name);
    return true;
  }
  bool end_object() { return add(close()); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return add(close()); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    throw JsonDecodingError(JsonDecodingErrorCode::malformedJson, "", error.what());
  }

 private:
  // Objects this small find a repeated key faster by comparing than by hashing.
  static constexpr std::size_t kFewMembers = 16;

  struct Container {
    bool isObject = false;
    std::vector<std::pair<std::string, Json>> members;
    std::string key;
    Json::array_t elements;
  };

  bool open(bool isObject) {
    if (static_cast<int>(open_.size()) >= maxDepth_) {
      throw JsonDecodingError(JsonDecodingErrorCode::nestingTooDeep, "",
                              "more than " + std::to_string(maxDepth_) + " levels");
    }
    open_.emplace_back().isObject = isObject;
    return true;
  }

  Json close() {
    Container done = std::move(open_.back());
    open_.pop_back();
    Json value = done.isObject ? Json::object() : Json::array();
    if (done.isObject) {
      value.get_ref<Json::object_t&>() = orderedObject(std::move(done.members));
    } else {
      value.get_ref<Json::array_t&>() = std::move(done.elements);
    }
    return value;
  }

  bool add(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (open_.back().isObject) {
      open_.back().members.emplace_back(std::move(open_.back().key), std::move(value));
    } else {
      open_.back().elements.push_back(std::move(value));
    }
    return true;
  }

  // The members in their first order; a key met again keeps the place of its first
  // occurrence and the last value.
  static Json::object_t orderedObject(std::vector<std::pair<std::string, Json>> members) {
    std::vector<bool> repeated(members.size(), false);
    std::size_t kept = members.size();
    const auto keepLast = [&](std::size_t first, std::size_t again) {
      members[first].second = std::move(members[again].second);
      repeated[again] = true;
      --kept;
    };
    if (members.size() <= kFewMembers) {
      for (std::size_t i = 1; i < members.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          if (!repeated[j] && members[j].first == members[i].first) {
            keepLast(j, i);
            break;
          }
        }
      }
    } else {
      std::unordered_map<std::string_view, std::size_t> firstPlace;
      firstPlace.reserve(members.size());
      for (std::size_t i = 0; i < members.size(); ++i) {
        const auto [place, isNew] = firstPlace.try_emplace(members[i].first, i);
        if (!isNew) keepLast(place->second, i);
      }
    }
    Json::object_t object;
    auto& inOrder = static_cast<Json::object_t::Container&>(object);
    inOrder.reserve(kept);
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (!repeated[i]) inOrder.emplace_back(std::move(members[i].first), std::move(members[i].second));
    }
    return object;
  }

  const int maxDepth_;
  std::vector<Container> open_;
  Json root_;
};

}  // namespace

Json parseJson(std::string_view text, JsonReadLimits limits) {
  if (text.size() > limits.maxBytes) {
    throw JsonDecodingError(
        JsonDecodingErrorCode::inputTooLarge, "",
        std::to_string(text.size()) + " bytes, at most " + std::to_string(limits.maxBytes));
  }
  LinearBuilder builder(limits.maxDepth);
  Json::sax_parse(text.begin(), text.end(), &builder);
  return builder.take();
}

}  // namespace tavrin::foundation
