// The keychain layer on the Secret Service (libsecret). Searches never carry the unlock
// flag, and every write first checks that its item or collection is unlocked, because
// libsecret would otherwise carry out whatever prompt the service asks for. Every
// operation is bounded in time and sees every item of its account, so duplicates left by
// racing writers never outlive the next save, load or delete.

#include <libsecret/secret.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/SystemCredentialStore.h"
#include "foundation/Utf16Text.h"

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
  // Only the call deadline cancels a keyring call.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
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

// Cancels the calls of one keyring operation when they outlast its time limit, so a
// stalled Secret Service costs its caller that limit rather than D-Bus's 25 s.
class CallDeadline {
 public:
  explicit CallDeadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!finished_.wait_for(lock, limit, [this] { return done_; }))
        g_cancellable_cancel(cancellable_.get());
    });
  }
  ~CallDeadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    finished_.notify_one();
    watcher_.join();
  }
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }

 private:
  ObjectPtr<GCancellable> cancellable_;
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;  // guarded by mutex_
  std::thread watcher_;
};

// One writer at a time per item within the process: two saves that both find no item would
// otherwise both create one.
std::mutex& accountLock(const std::string& service, const std::string& account) {
  static std::mutex registryLock;
  static std::map<std::string, std::mutex> locks;
  std::lock_guard lock(registryLock);
  return locks[service + '\n' + account];
}

using ItemList = std::vector<ObjectPtr<SecretItem>>;

// The outcome of a search: every matching item (maybe locked), or a failure status.
struct Lookup {
  ObjectPtr<SecretService> service;
  ItemList items;
  std::int32_t failure = 0;
};

Lookup findItems(const std::string& service, const std::string& account, bool loadSecrets,
                 GCancellable* cancellable) {
  Lookup lookup;
  GError* rawError = nullptr;
  lookup.service.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &rawError));
  ErrorPtr error(rawError);
  if (!lookup.service) {
    lookup.failure = secretServiceStatus(error.get());
    return lookup;
  }
  std::unique_ptr<GHashTable, TableUnref> attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  const auto flags =
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
  GList* items = secret_service_search_sync(lookup.service.get(), credentialSchema(), attributes.get(), flags,
                                            cancellable, &rawError);
  error.reset(rawError);
  if (error) {
    lookup.failure = secretServiceStatus(error.get());
    return lookup;
  }
  for (GList* node = items; node != nullptr; node = node->next) {
    lookup.items.emplace_back(SECRET_ITEM(g_object_ref(node->data)));
  }
  g_list_free_full(items, g_object_unref);
  return lookup;
}

// Newest first: last changed, then last created.
void sortNewestFirst(ItemList& items) {
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    const auto key = [](SecretItem* item) {
      return std::pair{secret_item_get_modified(item), secret_item_get_created(item)};
    };
    return key(a.get()) > key(b.get());
  });
}

bool isLocked(const ItemList& items) {
  return std::any_of(items.begin(), items.end(),
                     [](const auto& item) { return secret_item_get_locked(item.get()); });
}

// Deletes every item but `kept` (compared by object path); 0 or the status of the first failure.
std::int32_t deleteItems(const ItemList& items, SecretItem* kept, GCancellable* cancellable) {
  const char* keptPath = kept != nullptr ? g_dbus_proxy_get_object_path(G_DBUS_PROXY(kept)) : nullptr;
  for (const auto& item : items) {
    const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get()));
    if (keptPath != nullptr && g_strcmp0(path, keptPath) == 0) continue;
    if (secret_item_get_locked(item.get())) return status::kInteractionNotAllowed;
    GError* rawError = nullptr;
    const bool deleted = secret_item_delete_sync(item.get(), cancellable, &rawError);
    ErrorPtr error(rawError);
    if (!deleted) return secretServiceStatus(error.get());
  }
  return 0;
}

std::string statusText(std::int32_t code) { return std::to_string(code); }

}  // namespace

CredentialState KeychainHelper::load(std::string_view account) const {
  const std::string name(account);
  std::lock_guard writer(accountLock(service_, name));
  const CallDeadline deadline(callTimeLimit_);
  auto lookup = findItems(service_, name, true, deadline.cancellable());
  if (lookup.failure != 0) {
    logger_.error("Keyring load failed for " + name + ": status " + statusText(lookup.failure));
    return CredentialState::unavailable(lookup.failure);
  }
  if (lookup.items.empty()) {
    logger_.info("Keyring load for " + name + ": not found");
    return CredentialState::missing();
  }
  sortNewestFirst(lookup.items);
  SecretItem* newest = lookup.items.front().get();
  if (secret_item_get_locked(newest)) {
    logger_.error("Keyring load failed for " + name + ": status " +
                  statusText(status::kInteractionNotAllowed));
    return CredentialState::unavailable(status::kInteractionNotAllowed);
  }
  // Older duplicates would come back once the newest is deleted (a sign-out undone).
  if (lookup.items.size() > 1) {
    if (const auto failure = deleteItems(lookup.items, newest, deadline.cancellable()); failure != 0) {
      logger_.error("Keyring cleanup of older items failed for " + name + ": status " + statusText(failure));
    }
  }
  ValuePtr value(secret_item_get_secret(newest));
  gsize length = 0;
  const gchar* bytes = value ? secret_value_get(value.get(), &length) : nullptr;
  if (bytes == nullptr || !isValidUtf8(std::string_view(bytes, length))) {
    logger_.error("Keyring load for " + name + ": found but data decode failed");
    return CredentialState::unavailable(status::kDecodeFailed);
  }
  logger_.info("Keyring load succeeded for " + name);
  return CredentialState::saved(std::string(bytes, length));
}

void KeychainHelper::save(std::string_view secret, std::string_view account) const {
  if (!isValidUtf8(secret)) throw KeychainError::encodingFailed();
  const std::string name(account);
  auto fail = [&](const char* call, std::int32_t code) {
    logger_.error("Keyring save failed for " + name + ": " + call + " returned " + statusText(code));
    throw KeychainError::unexpectedStatus(code);
  };
  std::lock_guard writer(accountLock(service_, name));
  const CallDeadline deadline(callTimeLimit_);
  const auto lookup = findItems(service_, name, false, deadline.cancellable());
  const char* call = lookup.items.empty() ? "SecItemAdd" : "SecItemUpdate";
  if (lookup.failure != 0) fail("SecItemUpdate", lookup.failure);
  if (isLocked(lookup.items)) fail(call, status::kInteractionNotAllowed);
  GError* rawError = nullptr;
  ObjectPtr<SecretCollection> collection(
      secret_collection_for_alias_sync(lookup.service.get(), SECRET_COLLECTION_DEFAULT,
                                       SECRET_COLLECTION_NONE, deadline.cancellable(), &rawError));
  ErrorPtr error(rawError);
  rawError = nullptr;
  // Without a default collection the service would have to ask the user to create one.
  if (!collection) fail(call, error ? secretServiceStatus(error.get()) : status::kInteractionNotAllowed);
  if (secret_collection_get_locked(collection.get())) fail(call, status::kInteractionNotAllowed);
  std::unique_ptr<GHashTable, TableUnref> attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service_.c_str()));
  g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(name.c_str()));
  const std::string label = service_ + " " + name;
  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  // Replacing makes the service overwrite an item with the same attributes, also one that
  // another process created since the search.
  ObjectPtr<SecretItem> created(
      secret_item_create_sync(collection.get(), credentialSchema(), attributes.get(), label.c_str(),
                              value.get(), SECRET_ITEM_CREATE_REPLACE, deadline.cancellable(), &rawError));
  error.reset(rawError);
  if (!created) fail(call, secretServiceStatus(error.get()));
  if (const auto failure = deleteItems(lookup.items, created.get(), deadline.cancellable()); failure != 0) {
    fail("SecItemDelete", failure);
  }
  logger_.info("Keyring save succeeded for " + name + (lookup.items.empty() ? " (new item)" : " (updated)"));
}

std::int32_t KeychainHelper::remove(std::string_view account) const {
  const std::string name(account);
  std::lock_guard writer(accountLock(service_, name));
  const CallDeadline deadline(callTimeLimit_);
  const auto lookup = findItems(service_, name, false, deadline.cancellable());
  std::int32_t failure = lookup.failure;
  if (failure == 0 && isLocked(lookup.items)) failure = status::kInteractionNotAllowed;
  if (failure == 0) failure = deleteItems(lookup.items, nullptr, deadline.cancellable());
  if (failure != 0) logger_.error("Keyring delete failed for " + name + ": status " + statusText(failure));
  return failure;
}

SystemCredentialStore& SystemCredentialStore::shared() {
  static SystemCredentialStore store;
  return store;
}

}  // namespace tavrin::foundation
