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
    if (owning_) return {owned_};
    std::vector<ClipboardItem> items;
    std::optional<ClipboardBytes> targets = convert(atoms_.targets);
    if (!targets) return items;
    ClipboardItem item;
    const auto* atoms = reinterpret_cast<const Atom*>(targets->data());
    for (size_t i = 0; i < targets->size() / sizeof(Atom); ++i) {
      std::string name = atomName(display_, atoms[i]);
      if (name.empty() || isMetaTarget(name)) continue;
      if (std::any_of(item.begin(), item.end(), [&](const auto& pair) { return pair.first == name; }))
        continue;
      if (std::optional<ClipboardBytes> data = convert(atoms[i])) item.emplace_back(name, std::move(*data));
    }
    if (!item.empty()) items.push_back(std::move(item));
    return items;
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
    addTextAliases(merged);
    Window owner = merged.empty() ? None : window_;
    if (merged.empty() && XGetSelectionOwner(display_, atoms_.clipboard) != window_) {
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
    owned_ = std::move(merged);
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
        std::vector<Atom> offered{atoms_.targets, atoms_.timestamp};
        for (const auto& [type, data] : owned_) offered.push_back(intern(type.c_str()));
        XChangeProperty(display_, request.requestor, property, atoms_.atom, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered.data()),
                        static_cast<int>(offered.size()));
        reply.property = property;
      } else if (const ClipboardBytes* data = ownedData(request.target); data && data->size() > kChunkBytes) {
        startTransfer(request.requestor, property, request.target, *data);
        reply.property = property;
      } else if (data) {
        XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                        data->data(), static_cast<int>(data->size()));
        reply.property = property;
      }
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  const ClipboardBytes* ownedData(Atom target) {
    std::string name = atomName(display_, target);
    for (const auto& [type, data] : owned_) {
      if (type == name) return &data;
    }
    return nullptr;
  }

  // Large content goes in chunks (INCR): each chunk once the requestor deleted the last one,
  // then an empty one to end.
  struct Transfer {
    Window requestor = None;
    Atom property = None;
    Atom type = None;
    ClipboardBytes data;
    size_t offset = 0;
    Clock::time_point started;
  };

  void startTransfer(Window requestor, Atom property, Atom type, const ClipboardBytes& data) {
    std::erase_if(transfers_, [](const Transfer& t) { return Clock::now() - t.started > kTransferLimit; });
    XSelectInput(display_, requestor, PropertyChangeMask);
    long size = static_cast<long>(data.size());
    XChangeProperty(display_, requestor, property, atoms_.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.push_back({requestor, property, type, data, 0, Clock::now()});
  }

  void continueTransfer(Window requestor, Atom property) {
    auto transfer = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    if (transfer == transfers_.end()) return;
    size_t count = std::min(kChunkBytes, transfer->data.size() - transfer->offset);
    XChangeProperty(display_, requestor, property, transfer->type, 8, PropModeReplace,
                    transfer->data.data() + transfer->offset, static_cast<int>(count));
    transfer->offset += count;
    if (count == 0) {
      XSelectInput(display_, requestor, NoEventMask);
      transfers_.erase(transfer);
    }
    XFlush(display_);
  }

  // Plain text is also offered under the names older clients ask for.
  void addTextAliases(ClipboardItem& item) {
    auto text = std::find_if(item.begin(), item.end(),
                             [](const auto& p) { return p.first == "text/plain;charset=utf-8"; });
    if (text == item.end()) return;
    ClipboardBytes bytes = text->second;
    for (const char* alias : {"UTF8_STRING", "text/plain", "TEXT"}) {
      if (std::none_of(item.begin(), item.end(), [&](const auto& p) { return p.first == alias; })) {
        item.emplace_back(alias, bytes);
      }
    }
  }

  // The content of one target of the current owner, following INCR transfers.
  std::optional<ClipboardBytes> convert(Atom target) {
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
    Atom type = None;
    std::optional<ClipboardBytes> data = takeProperty(&type);
    if (!data || type != atoms_.incr) return data;
    return receiveIncrementally();
  }

  std::optional<ClipboardBytes> receiveIncrementally() {
    ClipboardBytes all;
    for (;;) {
      std::optional<XEvent> event = waitFor(
          [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window_ &&
                   e.xproperty.atom == atoms_.property && e.xproperty.state == PropertyNewValue;
          },
          Clock::now() + kChunkTimeout);
      if (!event) return std::nullopt;
      Atom type = None;
      std::optional<ClipboardBytes> chunk = takeProperty(&type);
      if (!chunk) return std::nullopt;
      if (chunk->empty()) return all;
      all.insert(all.end(), chunk->begin(), chunk->end());
    }
  }

  // Reads and deletes our property; 32-bit items arrive as longs and are kept as such.
  std::optional<ClipboardBytes> takeProperty(Atom* type) {
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(display_, window_, atoms_.property, 0, LONG_MAX / 4, True, AnyPropertyType, type,
                           &format, &count, &after, &raw) != Success) {
      return std::nullopt;
    }
    size_t unit = format == 32 ? sizeof(long) : format / 8;
    ClipboardBytes bytes(raw, raw + count * unit);
    if (raw) XFree(raw);
    return bytes;
  }

  Display* display_;
  int xfixesEventBase_;
  Window window_ = None;
  Atoms atoms_{};
  ClipboardItem owned_;  // worker thread only, as is every member below but the job queue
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
