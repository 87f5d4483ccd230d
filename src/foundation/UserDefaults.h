#pragma once
// The settings store: typed values under stable keys, in the manner of a user-
// defaults database. A key that was never written is absent, which differs from
// false, zero or empty. Readers convert between types the way the settings code
// expects (see the readers below). Every operation is safe from any thread; a
// write is visible to every reader at once. Observers hear of each change
// synchronously on the writing thread, after the value is visible.
// This base keeps values in memory only (sandboxes and tests); FileUserDefaults
// adds persistence.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/Json.h"
#include "foundation/UnsavedChanges.h"
#include "runtime/Subscription.h"

namespace tavrin::foundation {

using UserDefaultsData = std::vector<std::uint8_t>;
using UserDefaultsValue =
    std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>, UserDefaultsData, Json>;

class UserDefaults {
 public:
  using Value = UserDefaultsValue;
  using Observer = std::function<void(const std::string& key)>;

  // Keeps an observer registered while it lives. Safe to outlive the store.
  class Observation {
   public:
    Observation() = default;
    Observation(Observation&&) noexcept = default;
    Observation& operator=(Observation&&) noexcept;
    ~Observation();
    void cancel();

   private:
    friend class UserDefaults;
    struct Registry;
    Observation(std::weak_ptr<Registry> registry, std::uint64_t id)
        : registry_(std::move(registry)), id_(id) {}
    std::weak_ptr<Registry> registry_;
    std::uint64_t id_ = 0;
  };

  UserDefaults();
  virtual ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The stored value as it was written, or nothing when the key is absent.
  std::optional<Value> object(std::string_view key) const;
  bool contains(std::string_view key) const { return object(key).has_value(); }

  // false when absent. A number is true when not zero. A text is true when, after
  // leading white space, an optional sign and leading zeros, it begins with Y, y,
  // T, t or a digit 1-9 ("YES", "true", "1"). Lists, data and JSON objects are false.
  bool boolean(std::string_view key) const;
  // `whenAbsent` when the key was never written, else boolean(key).
  bool boolean(std::string_view key, bool whenAbsent) const;
  // 0 when absent. true is 1; a fraction is cut toward zero (and clamped); a text
  // reads its leading decimal number ("12px" is 12, "1.5" is 1, "abc" is 0).
  std::int64_t integer(std::string_view key) const;
  // 0 when absent; like integer() but keeps fractions ("1.5" is 1.5).
  double number(std::string_view key) const;
  // A text as is; a number as its decimal text (true is "1"); otherwise nothing.
  std::optional<std::string> string(std::string_view key) const;
  // A list of texts (also a JSON array holding only texts); otherwise nothing.
  std::optional<std::vector<std::string>> stringArray(std::string_view key) const;
  // Data only; a text does not read as data.
  std::optional<UserDefaultsData> data(std::string_view key) const;
  // Any value but data, as JSON (a list of texts as an array).
  std::optional<Json> json(std::string_view key) const;
  // Every stored value.
  std::map<std::string, Value> dictionaryRepresentation() const;

  // Setting a value equal to the stored one changes nothing and notifies no one.
  void setObject(std::string_view key, Value value);
  void setBool(std::string_view key, bool value) { setObject(key, value); }
  void setInteger(std::string_view key, std::int64_t value) { setObject(key, value); }
  void setNumber(std::string_view key, double value) { setObject(key, value); }
  void setString(std::string_view key, std::string value) { setObject(key, std::move(value)); }
  void setStringArray(std::string_view key, std::vector<std::string> value) {
    setObject(key, std::move(value));
  }
  void setData(std::string_view key, UserDefaultsData value) { setObject(key, std::move(value)); }
  void setJson(std::string_view key, Json value) { setObject(key, std::move(value)); }
  void remove(std::string_view key);
  void removeAll();

  [[nodiscard]] Observation observe(Observer observer);

  // Returns once every change made before the call is durable, telling whether it is:
  // false when any of them could not be stored. In memory: nothing to do, always true.
  virtual bool flush() { return true; }
  // Where a stored settings file that could not be read at launch was kept, the store
  // starting empty in its place; none when there was no such file (always, in memory).
  virtual std::optional<std::filesystem::path> damagedFileKeptAside() const { return std::nullopt; }

  // Changes a full or read-only disk did not take (in memory: none, ever). Why the last write
  // failed, until one works; `changed` hears each change of it, on the thread whose write
  // changed it.
  virtual std::optional<UnsavedWriteFailure> unsavedWriteFailure() const { return std::nullopt; }
  virtual runtime::Subscription subscribeToUnsavedWriteFailure(std::function<void()> changed) {
    (void)changed;
    return {};
  }
  // The keys whose changes the file does not hold yet.
  virtual std::vector<std::string> unsavedKeys() { return {}; }
  // For a quit: keeps what the file does not hold where the next launch takes it back, and says
  // on stderr where, or which keys were lost; false when some were.
  virtual bool keepUnsavedChanges() { return true; }
  // The file this launch took back changes from that an earlier run's quit kept, while the
  // settings file does not hold them yet.
  virtual std::optional<KeptChangesFile> changesTakenBack() const { return std::nullopt; }
  // A file of changes an earlier run kept that the launch left where it lies, as its folder is
  // gone or it is another folder's (the last one found); set at construction.
  virtual std::optional<UntakenKeptChanges> keptChangesNotTaken() const { return std::nullopt; }

 protected:
  // Replaces the whole content without notifying (loading a stored file).
  void replaceAll(std::map<std::string, Value, std::less<>> values);
  // A consistent copy of the content and its change count, for persistence.
  std::pair<std::map<std::string, Value, std::less<>>, std::uint64_t> snapshot() const;
  // The keys changed after change count `generation`, each with its value now (none when
  // removed), and the change count now. Forgets changes at or before `generation`.
  struct Changes {
    std::map<std::string, std::optional<Value>, std::less<>> values;
    std::uint64_t generation = 0;
  };
  Changes changesSince(std::uint64_t generation);
  // Called after each change, outside any lock, before observers hear of it.
  virtual void didChange() {}

 private:
  void notify(const std::vector<std::string>& keys);

  mutable std::mutex mutex_;
  std::map<std::string, Value, std::less<>> values_;  // guarded by mutex_
  std::uint64_t generation_ = 0;                      // guarded by mutex_
  // The change count of each key's last change not yet known to be stored.
  std::map<std::string, std::uint64_t, std::less<>> changedAt_;  // guarded by mutex_
  std::shared_ptr<Observation::Registry> observers_;
};

// Values kept only for the life of the object: sandboxes and tests.
class InMemoryUserDefaults final : public UserDefaults {};

}  // namespace tavrin::foundation
