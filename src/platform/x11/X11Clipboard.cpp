#include "platform/x11/X11Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/x11/X11Support.h"

namespace tavrin::platform {

using insertion::ClipboardBytes;
using insertion::ClipboardItem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kTargetTimeout = std::chrono::milliseconds(500);
constexpr auto kChunkTimeout = std::chrono::milliseconds(1000);
constexpr auto kHandOverTimeout = std::chrono::milliseconds(2000);
constexpr size_t kChunkBytes = 256 * 1024;
constexpr auto kTransferLimit = std::chrono::seconds(30);
// Reads whose form is remembered, so that putting one of them back serves it as it was read.
constexpr size_t kRememberedReads = 16;

// One target as the selection carries it: its type, its item size in bits and its items, with
// 32-bit items as 32-bit values (Xlib hands them over as longs).
struct Target {
  std::string name;
  Atom type = None;
  int format = 8;
  ClipboardBytes data;
};

// What identifies a target read earlier without keeping a second copy of its content.
struct TargetForm {
  std::string name;
  Atom type = None;
  int format = 8;
  size_t size = 0;
  size_t digest = 0;
};

size_t digestOf(const ClipboardBytes& data) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Targets that describe the selection rather than hold its content.
bool isMetaTarget(const std::string& name) {
  static const char* const kMeta[] = {"TARGETS", "MULTIPLE",         "TIMESTAMP",       "SAVE_TARGETS",
                                      "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY", "INCR"};
  return std::any_of(std::begin(kMeta), std::end(kMeta), [&](const char* meta) { return name == meta; });
}

}  // namespace

class X11Clipboard::Worker {
 public:
  static std::unique_ptr<Worker> open(const std::string& displayName) {
    Display* display = openDisplay(displayName);
    if (!display) return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
      XCloseDisplay(display);
      return nullptr;
    }
    return std::unique_ptr<Worker>(new Worker(display, eventBase));
  }

  ~Worker() {
    run([this] {
      handOverToClipboardManager();
      return true;
    });
    post([this] { stopping_ = true; });
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    close(wakeFd_);
  }

  template <class F>
  auto run(F job) -> decltype(job()) {
    assert(std::this_thread::get_id() != thread_.get_id());
    std::packaged_task<decltype(job())()> task(std::move(job));
    auto result = task.get_future();
    post([&task] { task(); });
    return result.get();
  }

  std::vector<ClipboardItem> readItems() {
    std::vector<Target> targets = owning_ ? owned_ : readOwnerTargets();
    remember(targets);
    ClipboardItem item;
    for (auto& target : targets) item.emplace_back(std::move(target.name), std::move(target.data));
    if (item.empty()) return {};
    return {std::move(item)};
  }

  insertion::PasteboardWriteResult writeItems(const std::vector<ClipboardItem>& items) {
    ClipboardItem merged;
    for (const auto& item : items) {
      for (const auto& pair : item) {
        bool seen =
            std::any_of(merged.begin(), merged.end(), [&](const auto& p) { return p.first == pair.first; });
        if (!seen) merged.push_back(pair);
      }
    }
    std::vector<Target> targets;
    const bool restoring = formAsRead(merged, targets);
    if (!restoring) targets = payloadTargets(merged);
    Window owner = targets.empty() ? None : window_;
    if (targets.empty() && XGetSelectionOwner(display_, atoms_.clipboard) != window_) {
      // Nothing to offer and not ours: there is nothing to clear.
      return {changeCount(), false};
    }
    Window previous = XGetSelectionOwner(display_, atoms_.clipboard);
    XSetSelectionOwner(display_, atoms_.clipboard, owner, CurrentTime);
    XSync(display_, False);
    bool ours = XGetSelectionOwner(display_, atoms_.clipboard) == owner;
    if (!ours) {
      drainEvents();
      return {std::nullopt, previous != XGetSelectionOwner(display_, atoms_.clipboard)};
    }
    owned_ = std::move(targets);
    ownedAsRead_ = restoring;
    owning_ = owner != None;
    // Our own ownership counts at once; the notification of it is already queued.
    ignoreOwnNotifications_ = true;
    drainEvents();
    ignoreOwnNotifications_ = false;
    return {++changeCount_, false};
  }

  int64_t changeCount() {
    XSync(display_, False);
    drainEvents();
    return changeCount_;
  }

 private:
  struct Atoms {
    Atom clipboard, targets, timestamp, incr, property, utf8, text, textPlain, textPlainUtf8, atom;
  };

  Worker(Display* display, int xfixesEventBase) : display_(display), xfixesEventBase_(xfixesEventBase) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    atoms_ = {intern("CLIPBOARD"),
              intern("TARGETS"),
              intern("TIMESTAMP"),
              intern("INCR"),
              intern("TAVRIN_CLIP"),
              intern("UTF8_STRING"),
              intern("TEXT"),
              intern("text/plain"),
              intern("text/plain;charset=utf-8"),
              XA_ATOM};
    XFixesSelectSelectionInput(display_, DefaultRootWindow(display_), atoms_.clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XSync(display_, False);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { loop(); });
  }

  Atom intern(const char* name) { return XInternAtom(display_, name, False); }

  // What we own would vanish with us: a running clipboard manager takes a copy first.
  void handOverToClipboardManager() {
    if (!owning_) return;
    Atom manager = intern("CLIPBOARD_MANAGER");
    if (XGetSelectionOwner(display_, manager) == None) return;
    XConvertSelection(display_, manager, intern("SAVE_TARGETS"), None, window_, CurrentTime);
    XFlush(display_);
    waitFor([&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.selection == manager; },
            Clock::now() + kHandOverTimeout);
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard guard(lock_);
      jobs_.push_back(std::move(job));
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
  }

  void loop() {
    while (!stopping_) {
      drainEvents();
      XFlush(display_);
      pollfd fds[] = {{ConnectionNumber(display_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      poll(fds, 2, -1);
      if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t got = read(wakeFd_, &count, sizeof count);
        runJobs();
      }
    }
  }

  void runJobs() {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard guard(lock_);
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) job();
  }

  void drainEvents() {
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      handle(event);
    }
  }

  // Waits for an event the predicate accepts, serving every other event meanwhile.
  std::optional<XEvent> waitFor(const std::function<bool(const XEvent&)>& accept,
                                Clock::time_point deadline) {
    for (;;) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (accept(event)) return event;
        handle(event);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left));
    }
  }

  void handle(XEvent& event) {
    if (event.type == xfixesEventBase_ + XFixesSelectionNotify) {
      auto& notify = reinterpret_cast<XFixesSelectionNotifyEvent&>(event);
      bool own = notify.subtype == XFixesSetSelectionOwnerNotify &&
                 (notify.owner == window_ || (notify.owner == None && !owning_));
      if (!(ignoreOwnNotifications_ && own)) ++changeCount_;
      return;
    }
    switch (event.type) {
      case SelectionClear:
        if (event.xselectionclear.selection == atoms_.clipboard) owning_ = false;
        break;
      case SelectionRequest:
        answer(event.xselectionrequest);
        break;
      case PropertyNotify:
        if (event.xproperty.state == PropertyDelete)
          continueTransfer(event.xproperty.window, event.xproperty.atom);
        break;
      default:
        break;
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    Atom property = request.property == None ? request.target : request.property;
    if (owning_ && request.selection == atoms_.clipboard) {
      if (request.target == atoms_.targets) {
        // Content put back offers exactly the targets it was read with.
        std::vector<Atom> offered{atoms_.targets};
        if (!ownedAsRead_) offered.push_back(atoms_.timestamp);
        for (const auto& target : owned_) offered.push_back(intern(target.name.c_str()));
        XChangeProperty(display_, request.requestor, property, atoms_.atom, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered.data()),
                        static_cast<int>(offered.size()));
        reply.property = property;
      } else if (const Target* target = ownedTarget(request.target);
                 target && target->data.size() > kChunkBytes) {
        startTransfer(request.requestor, property, *target);
        reply.property = property;
      } else if (target) {
        changeProperty(request.requestor, property, target->type, target->format, target->data.data(),
                       target->data.size());
        reply.property = property;
      }
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  const Target* ownedTarget(Atom atom) {
    std::string name = atomName(display_, atom);
    for (const auto& target : owned_) {
      if (target.name == name) return &target;
    }
    return nullptr;
  }

  // Sets a property from items of `format` bits; Xlib takes 32-bit items as longs.
  void changeProperty(Window window, Atom property, Atom type, int format, const uint8_t* data, size_t size) {
    const size_t unit = static_cast<size_t>(format / 8);
    const int count = static_cast<int>(size / unit);
    if (format != 32) {
      XChangeProperty(display_, window, property, type, format, PropModeReplace, data, count);
      return;
    }
    std::vector<long> items(static_cast<size_t>(count));
    for (size_t i = 0; i < items.size(); ++i) {
      uint32_t value = 0;
      std::memcpy(&value, data + i * unit, unit);
      items[i] = static_cast<long>(value);
    }
    XChangeProperty(display_, window, property, type, format, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), count);
  }

  // Large content goes in chunks (INCR): each chunk once the requestor deleted the last one,
  // then an empty one to end.
  struct Transfer {
    Window requestor = None;
    Atom property = None;
    Target target;
    size_t offset = 0;
    Clock::time_point started;
  };

  void startTransfer(Window requestor, Atom property, const Target& target) {
    std::erase_if(transfers_, [](const Transfer& t) { return Clock::now() - t.started > kTransferLimit; });
    XSelectInput(display_, requestor, PropertyChangeMask);
    long size = static_cast<long>(target.data.size());
    XChangeProperty(display_, requestor, property, atoms_.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.push_back({requestor, property, target, 0, Clock::now()});
  }

  void continueTransfer(Window requestor, Atom property) {
    auto transfer = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    if (transfer == transfers_.end()) return;
    const Target& target = transfer->target;
    size_t count = std::min(kChunkBytes, target.data.size() - transfer->offset);
    changeProperty(requestor, property, target.type, target.format, target.data.data() + transfer->offset,
                   count);
    transfer->offset += count;
    if (count == 0) {
      XSelectInput(display_, requestor, NoEventMask);
      transfers_.erase(transfer);
    }
    XFlush(display_);
  }

  // Our own payload: bytes typed by their target's name; plain text is also offered under the
  // names older clients ask for.
  std::vector<Target> payloadTargets(const ClipboardItem& item) {
    std::vector<Target> targets;
    for (const auto& [name, data] : item) targets.push_back({name, intern(name.c_str()), 8, data});
    auto text = std::find_if(item.begin(), item.end(),
                             [](const auto& p) { return p.first == "text/plain;charset=utf-8"; });
    if (text == item.end()) return targets;
    for (const char* alias : {"UTF8_STRING", "text/plain", "TEXT"}) {
      if (std::none_of(item.begin(), item.end(), [&](const auto& p) { return p.first == alias; })) {
        targets.push_back({alias, intern(alias), 8, text->second});
      }
    }
    return targets;
  }

  void remember(const std::vector<Target>& targets) {
    if (targets.empty()) return;
    std::vector<TargetForm> forms;
    for (const auto& target : targets)
      forms.push_back({target.name, target.type, target.format, target.data.size(), digestOf(target.data)});
    reads_.push_front(std::move(forms));
    if (reads_.size() > kRememberedReads) reads_.pop_back();
  }

  // Whether `item` is exactly what an earlier read returned; then `targets` gets it in the form
  // it was read in.
  bool formAsRead(const ClipboardItem& item, std::vector<Target>& targets) {
    std::vector<size_t> digests;
    for (const auto& pair : item) digests.push_back(digestOf(pair.second));
    for (const auto& forms : reads_) {
      if (forms.size() != item.size()) continue;
      targets.clear();
      for (size_t i = 0; i < item.size(); ++i) {
        // Named references rather than a structured binding, which the lambda below could not
        // capture on every compiler.
        const auto& name = item[i].first;
        const auto& data = item[i].second;
        auto form = std::find_if(forms.begin(), forms.end(), [&](const TargetForm& f) {
          return f.name == name && f.size == data.size() && f.digest == digests[i];
        });
        if (form == forms.end()) break;
        targets.push_back({name, form->type, form->format, data});
      }
      if (targets.size() == item.size()) return true;
    }
    targets.clear();
    return false;
  }

  // Every content target of the current owner, in the order it lists them.
  std::vector<Target> readOwnerTargets() {
    std::vector<Target> targets;
    std::optional<Target> list = convert(atoms_.targets);
    if (!list || list->format != 32) return targets;
    const size_t count = list->data.size() / sizeof(uint32_t);
    for (size_t i = 0; i < count; ++i) {
      uint32_t atom = 0;
      std::memcpy(&atom, list->data.data() + i * sizeof atom, sizeof atom);
      std::string name = atomName(display_, atom);
      if (name.empty() || isMetaTarget(name)) continue;
      if (std::any_of(targets.begin(), targets.end(), [&](const Target& t) { return t.name == name; }))
        continue;
      if (std::optional<Target> target = convert(atom)) {
        target->name = std::move(name);
        targets.push_back(std::move(*target));
      }
    }
    return targets;
  }

  // The content of one target of the current owner, following INCR transfers.
  std::optional<Target> convert(Atom target) {
    XDeleteProperty(display_, window_, atoms_.property);
    XConvertSelection(display_, atoms_.clipboard, target, atoms_.property, window_, CurrentTime);
    XFlush(display_);
    std::optional<XEvent> notify = waitFor(
        [&](const XEvent& e) {
          return e.type == SelectionNotify && e.xselection.requestor == window_ &&
                 e.xselection.selection == atoms_.clipboard && e.xselection.target == target;
        },
        Clock::now() + kTargetTimeout);
    if (!notify || notify->xselection.property == None) return std::nullopt;
    std::optional<Target> data = takeProperty();
    if (!data || data->type != atoms_.incr) return data;
    return receiveIncrementally();
  }

  std::optional<Target> receiveIncrementally() {
    Target all;
    for (;;) {
      std::optional<XEvent> event = waitFor(
          [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window_ &&
                   e.xproperty.atom == atoms_.property && e.xproperty.state == PropertyNewValue;
          },
          Clock::now() + kChunkTimeout);
      if (!event) return std::nullopt;
      std::optional<Target> chunk = takeProperty();
      if (!chunk) return std::nullopt;
      if (chunk->data.empty()) return all;
      all.type = chunk->type;
      all.format = chunk->format;
      all.data.insert(all.data.end(), chunk->data.begin(), chunk->data.end());
    }
  }

  // Reads and deletes our property. Xlib hands 32-bit items over as longs: they are kept as
  // 32-bit values.
  std::optional<Target> takeProperty() {
    Target target;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(display_, window_, atoms_.property, 0, LONG_MAX / 4, True, AnyPropertyType,
                           &target.type, &target.format, &count, &after, &raw) != Success) {
      return std::nullopt;
    }
    if (target.format == 32) {
      const auto* items = reinterpret_cast<const long*>(raw);
      target.data.resize(count * sizeof(uint32_t));
      for (unsigned long i = 0; i < count; ++i) {
        const auto value = static_cast<uint32_t>(items[i]);
        std::memcpy(target.data.data() + i * sizeof value, &value, sizeof value);
      }
    } else if (raw) {
      target.data.assign(raw, raw + count * static_cast<unsigned long>(target.format / 8));
    }
    if (target.format == 0) target.format = 8;
    if (raw) XFree(raw);
    return target;
  }

  Display* display_;
  int xfixesEventBase_;
  Window window_ = None;
  Atoms atoms_{};
  std::vector<Target> owned_;  // worker thread only, as is every member below but the job queue
  // Whether owned_ is content put back as it was read (no aliases, no targets of our own).
  bool ownedAsRead_ = false;
  std::deque<std::vector<TargetForm>> reads_;
  std::vector<Transfer> transfers_;
  bool owning_ = false;
  int64_t changeCount_ = 0;
  bool ignoreOwnNotifications_ = false;
  bool stopping_ = false;
  int wakeFd_ = -1;
  std::mutex lock_;
  std::deque<std::function<void()>> jobs_;  // guarded by lock_
  std::thread thread_;
};

std::unique_ptr<X11Clipboard> X11Clipboard::open(const std::string& displayName) {
  auto worker = Worker::open(displayName);
  if (!worker) return nullptr;
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(worker)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<Worker> worker) : worker_(std::move(worker)) {}
X11Clipboard::~X11Clipboard() = default;

std::vector<ClipboardItem> X11Clipboard::readItems() {
  return worker_->run([this] { return worker_->readItems(); });
}

insertion::PasteboardWriteResult X11Clipboard::writeItems(const std::vector<ClipboardItem>& items) {
  return worker_->run([this, &items] { return worker_->writeItems(items); });
}

int64_t X11Clipboard::changeCount() {
  return worker_->run([this] { return worker_->changeCount(); });
}

}  // namespace tavrin::platform
