#pragma once
// Internal: reads one stream event whose "type" selects the case and the one further
// key that holds its payload. The event's EventType lists the wire values in the
// order of its payload alternatives; readPayload overloads read each payload from its
// key. Keys of other cases are ignored. Pure, any thread.

#include <cstddef>
#include <utility>
#include <variant>

#include "backend/TavrinJSON.h"

namespace tavrin::backend::streamevent {

using foundation::JsonObjectReader;

template <class Payload>
struct Tag {};

template <class Event, std::size_t... I>
Event readCase(std::size_t index, const JsonObjectReader& line, std::index_sequence<I...>) {
  using Variant = decltype(Event::event);
  Event event;
  (void)((index == I &&
          (event.event.template emplace<I>(readPayload(line, Tag<std::variant_alternative_t<I, Variant>>{})),
           true)) ||
         ...);
  return event;
}

template <class Event>
Event read(const Json& json, JsonDecoder& decoder) {
  using Variant = decltype(Event::event);
  const JsonObjectReader line{decoder, json};
  const auto type = line.field<typename Event::EventType>("type");
  return readCase<Event>(static_cast<std::size_t>(type), line,
                         std::make_index_sequence<std::variant_size_v<Variant>>{});
}

}  // namespace tavrin::backend::streamevent
