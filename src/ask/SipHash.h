#pragma once
// SipHash-2-4: a keyed 64-bit hash, well mixed and cheap, for values that must be equal for
// equal inputs within one run and unpredictable across runs. Pure, any thread.

#include <array>
#include <cstdint>
#include <string_view>

namespace tavrin::ask {

using SipHashKey = std::array<std::uint64_t, 2>;

std::uint64_t sipHash24(const SipHashKey& key, std::string_view bytes);

}  // namespace tavrin::ask
