#include "foundation/Sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cassert>
#include <cctype>

#include "foundation/FileChunks.h"

namespace tavrin::foundation {
namespace {

// The digest's implementation, looked up once: naming it on every use makes OpenSSL search
// its providers each time.
const EVP_MD* sha256Method() {
  static const EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  assert(method != nullptr && "SHA-256 unavailable");
  return method;
}

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

}  // namespace

struct Sha256::State {
  DigestContext context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // Failure here means OpenSSL could not allocate or lacks SHA-256: not a state to run on.
  const int ok =
      state_->context != nullptr && EVP_DigestInit_ex(state_->context.get(), sha256Method(), nullptr) == 1;
  assert(ok && "SHA-256 unavailable");
  (void)ok;
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) {
  update(std::span{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length);
  assert(length == digest.size());
  return digest;
}

std::string toHex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  appendHex(out, bytes);
  return out;
}

void appendHex(std::string& out, std::span<const std::uint8_t> bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (const std::uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
}

bool isHexDigits(std::string_view text, std::size_t count) {
  return text.size() == count &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

Sha256Digest sha256(std::string_view bytes) {
  thread_local const DigestContext context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  Sha256Digest digest{};
  unsigned int length = 0;
  const bool ok = context != nullptr && EVP_DigestInit_ex2(context.get(), sha256Method(), nullptr) == 1 &&
                  EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) == 1 &&
                  EVP_DigestFinal_ex(context.get(), digest.data(), &length) == 1;
  assert(ok && length == digest.size() && "SHA-256 unavailable");
  (void)ok;
  return digest;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  Sha256 digest;
  digest.update(bytes);
  return toHex(digest.finish());
}

std::string sha256Hex(std::string_view bytes) { return toHex(sha256(bytes)); }

std::string sha256HexOfFile(const std::filesystem::path& path) {
  Sha256 digest;
  forEachChunkOfFile(path, [&digest](std::span<const std::uint8_t> chunk) { digest.update(chunk); });
  return toHex(digest.finish());
}

}  // namespace tavrin::foundation
