#include "platform/netlink/RoutePathSource.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace tavrin::platform::netlink {
namespace {

class Socket {
 public:
  explicit Socket(unsigned groups) : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
    if (fd_ < 0 || groups == 0) return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Whether one dump of a family's routes holds a default route of the main table.
bool familyHasDefaultRoute(unsigned char family) {
  Socket socket(0);
  if (socket.fd() < 0) return false;
  struct {
    nlmsghdr header;
    rtmsg message;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.message.rtm_family = family;
  if (send(socket.fd(), &request, request.header.nlmsg_len, 0) < 0) return false;

  alignas(nlmsghdr) char buffer[32768];
  bool found = false;
  for (;;) {
    const ssize_t length = recv(socket.fd(), buffer, sizeof buffer, 0);
    if (length <= 0) return found;
    int remaining = static_cast<int>(length);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) return found;
      if (header->nlmsg_type != RTM_NEWROUTE) continue;
      const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
      if (route->rtm_dst_len == 0 && route->rtm_table == RT_TABLE_MAIN && route->rtm_type == RTN_UNICAST)
        found = true;
    }
  }
}

}  // namespace

struct RoutePathSource::Impl {
  int stopFd = eventfd(0, EFD_CLOEXEC);
  std::thread thread;

  ~Impl() {
    stop();
    if (stopFd >= 0) close(stopFd);
  }

  void stop() {
    if (!thread.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(stopFd, &one, sizeof one);
    thread.join();
  }

  void run(const std::function<void(app::NetworkPathStatus)>& onPath) const {
    pthread_setname_np(pthread_self(), "tavrin-routes");
    Socket changes(RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE);
    const auto report = [&onPath] {
      onPath(hasDefaultRoute() ? app::NetworkPathStatus::satisfied : app::NetworkPathStatus::unsatisfied);
    };
    report();
    if (changes.fd() < 0) return;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
      pollfd fds[2] = {{changes.fd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents & POLLIN) return;
      if (recv(changes.fd(), buffer, sizeof buffer, 0) > 0) report();
    }
  }
};

RoutePathSource::RoutePathSource() : impl_(std::make_unique<Impl>()) {}

RoutePathSource::~RoutePathSource() = default;

bool RoutePathSource::hasDefaultRoute() {
  return familyHasDefaultRoute(AF_INET) || familyHasDefaultRoute(AF_INET6);
}

void RoutePathSource::start(std::function<void(app::NetworkPathStatus)> onPath) {
  impl_->thread = std::thread([impl = impl_.get(), onPath = std::move(onPath)] { impl->run(onPath); });
}

void RoutePathSource::cancel() { impl_->stop(); }

}  // namespace tavrin::platform::netlink
