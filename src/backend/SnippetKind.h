#pragma once
// What a snippet does: rewrite the selection or insert its text. Defined here, at the
// wire level, because the synchronisation records carry it and the snippet library
// (which builds on this area) uses the same enumeration. Plain value, any thread.

#include "backend/WireEnum.h"

namespace tavrin::backend {

enum class SnippetKind { rewrite, insert };

template <>
struct WireValues<SnippetKind> {
  static constexpr std::array table{
      std::pair{SnippetKind::rewrite, std::string_view{"rewrite"}},
      std::pair{SnippetKind::insert, std::string_view{"insert"}},
  };
};

}  // namespace tavrin::backend
