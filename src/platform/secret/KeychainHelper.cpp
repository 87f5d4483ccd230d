// The keychain layer on the Secret Service (libsecret). Searches never carry the unlock
// flag, and every write first checks that its item or collection is unlocked, because
// libsecret would otherwise carry out whatever prompt the service asks for.

#include <libsecret/secret.h>

#include <memory>

#include "foundation/SystemCredentialStore.h"

namespace tavrin::foundation {
namespace {

namespace status = credential_status;

// A generic-password-like item: service and account. The schema name is not matched, so
// items written by other clients with the same two attributes are found alike.
const SecretSchema* credentialSchema() {
  static const SecretSchema schema = {"com.quorral.tavrin.GenericPassword",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// One fixed status per cause of a Secret Service failure.
std::int32_t secretServiceStatus(const GError* error) {
  if (error == nullptr) return status::kInternalError;
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
    return status::kInteractionNotAllowed;
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) {
    return status::kTimedOut;
  }
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_FILE_NOT_FOUND:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return status::kNotAvailable;
      default:
        return status::kInternalError;
    }
  }
  // Connecting to the bus failed (no bus address, socket gone, connection refused).
  if (error->domain == G_IO_ERROR) return status::kNotAvailable;
  return status::kInternalError;
}

// The outcome of a search: an item (maybe locked), none, or a failure status.
struct Lookup {
  ObjectPtr<SecretService> service;
  ObjectPtr<SecretItem> item;
  std::int32_t failure = 0;
};

Lookup findItem(const std::string& service, std::string_view account, bool loadSecret) {
  Lookup lookup;
  GError* rawError = nullptr;
  lookup.service.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &rawError));
  ErrorPtr error(rawError);
  if (!lookup.service) {
    lookup.failure = secretServiceStatus(error.get());
    return lookup;
  }
  std::unique_ptr<GHashTable, TableUnref> attributes(g_hash_table_new(g_str_hash, g_str_equal));
  const std::string accountText(account);
  g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(accountText.c_str()));
  const auto flags = loadSecret ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE;
  GList* items = secret_service_search_sync(lookup.service.get(), credentialSchema(), attributes.get(), flags,
                                            nullptr, &rawError);
  error.reset(rawError);
  if (error) {
    lookup.failure = secretServiceStatus(error.get());
    return lookup;
  }
  if (items != nullptr) lookup.item.reset(SECRET_ITEM(g_object_ref(items->data)));
  g_list_free_full(items, g_object_unref);
  return lookup;
}

std::string statusText(std::int32_t code) { return std::to_string(code); }

}  // namespace

CredentialState KeychainHelper::load(std::string_view account) const {
  const std::string name(account);
  const auto lookup = findItem(service_, account, true);
  if (lookup.failure != 0) {
    logger_.error("Keychain load failed for " + name + ": status " + statusText(lookup.failure));
    return CredentialState::unavailable(lookup.failure);
  }
  if (!lookup.item) {
    logger_.info("Keychain load for " + name + ": not found");
    return CredentialState::missing();
  }
  if (secret_item_get_locked(lookup.item.get())) {
    logger_.error("Keychain load failed for " + name + ": status " +
                  statusText(status::kInteractionNotAllowed));
    return CredentialState::unavailable(status::kInteractionNotAllowed);
  }
  ValuePtr value(secret_item_get_secret(lookup.item.get()));
  gsize length = 0;
  const gchar* bytes = value ? secret_value_get(value.get(), &length) : nullptr;
  if (bytes == nullptr || !g_utf8_validate_len(bytes, length, nullptr)) {
    logger_.error("Keychain load for " + name + ": found but data decode failed");
    return CredentialState::unavailable(status::kDecodeFailed);
  }
  logger_.info("Keychain load succeeded for " + name);
  return CredentialState::saved(std::string(bytes, length));
}

void KeychainHelper::save(std::string_view secret, std::string_view account) const {
  if (!g_utf8_validate_len(secret.data(), secret.size(), nullptr)) throw KeychainError::encodingFailed();
  const std::string name(account);
  auto fail = [&](const char* call, std::int32_t code) {
    logger_.error("Keychain save failed for " + name + ": " + call + " returned " + statusText(code));
    throw KeychainError::unexpectedStatus(code);
  };
  const auto lookup = findItem(service_, account, false);
  if (lookup.failure != 0) fail("SecItemUpdate", lookup.failure);
  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  GError* rawError = nullptr;
  if (lookup.item) {
    if (secret_item_get_locked(lookup.item.get())) fail("SecItemUpdate", status::kInteractionNotAllowed);
    const bool updated = secret_item_set_secret_sync(lookup.item.get(), value.get(), nullptr, &rawError);
    ErrorPtr error(rawError);
    if (!updated) fail("SecItemUpdate", secretServiceStatus(error.get()));
    logger_.info("Keychain save succeeded for " + name + " (updated)");
    return;
  }
  ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      lookup.service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &rawError));
  ErrorPtr error(rawError);
  rawError = nullptr;
  // Without a default collection the service would have to ask the user to create one.
  if (!collection)
    fail("SecItemAdd", error ? secretServiceStatus(error.get()) : status::kInteractionNotAllowed);
  if (secret_collection_get_locked(collection.get())) fail("SecItemAdd", status::kInteractionNotAllowed);
  std::unique_ptr<GHashTable, TableUnref> attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service_.c_str()));
  g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(name.c_str()));
  const std::string label = service_ + " " + name;
  ObjectPtr<SecretItem> created(secret_item_create_sync(collection.get(), credentialSchema(),
                                                        attributes.get(), label.c_str(), value.get(),
                                                        SECRET_ITEM_CREATE_NONE, nullptr, &rawError));
  error.reset(rawError);
  if (!created) fail("SecItemAdd", secretServiceStatus(error.get()));
  logger_.info("Keychain save succeeded for " + name + " (new item)");
}

std::int32_t KeychainHelper::remove(std::string_view account) const {
  const std::string name(account);
  const auto lookup = findItem(service_, account, false);
  std::int32_t failure = lookup.failure;
  if (failure == 0 && lookup.item) {
    if (secret_item_get_locked(lookup.item.get())) {
      failure = status::kInteractionNotAllowed;
    } else {
      GError* rawError = nullptr;
      const bool deleted = secret_item_delete_sync(lookup.item.get(), nullptr, &rawError);
      ErrorPtr error(rawError);
      if (!deleted) failure = secretServiceStatus(error.get());
    }
  }
  if (failure != 0) logger_.error("Keychain delete failed for " + name + ": status " + statusText(failure));
  return failure;
}

SystemCredentialStore& SystemCredentialStore::shared() {
  static SystemCredentialStore store;
  return store;
}

}  // namespace tavrin::foundation
