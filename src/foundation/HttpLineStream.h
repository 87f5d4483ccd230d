#pragma once
// A response body read as lines while it arrives (newline-delimited JSON streams): LF,
// CR LF and CR end a line, also across network chunks; separators are dropped and a last
// line without one is kept. Lines are the bytes as received (UTF-8 is not checked, and
// U+2028 or U+0085 end no line). Made by HttpClient::streamLines; consumed by one task at
// a time. A consumer that falls behind holds the transfer back (at most about 1,024 lines or
// 8 MiB wait), and the request's total time-out, when set, ends the stream for the consumer
// too, whatever is still queued. Destroying the stream aborts the transfer.

#include "foundation/HttpError.h"
#include "foundation/HttpRequest.h"
#include "runtime/Task.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace tavrin::foundation {

class HttpTransferEngine;

class HttpLineStream {
 public:
  struct State;

  HttpLineStream(HttpTransferEngine& engine, HttpRequest request, std::size_t maxErrorBodyBytes,
                 std::size_t maxLineBytes);
  ~HttpLineStream();
  HttpLineStream(HttpLineStream&&) noexcept;
  HttpLineStream& operator=(HttpLineStream&&) noexcept;

  // The head of a successful response. Throws HttpError: an unsuccessful status (with its
  // body kept up to the client's bound), a transport failure, a time-out, a cancellation.
  runtime::Task<HttpResponseHead> head();
  // The next line, or none once the body has ended. Throws HttpError as head() does, also
  // for a line longer than the client's bound; the lines before a failure are delivered first.
  runtime::Task<std::optional<std::string>> nextLine();
  // Aborts the transfer; waiting calls then throw a cancelled HttpError.
  void cancel();

 private:
  std::shared_ptr<State> state_;
  std::stop_source stop_;
};

}  // namespace tavrin::foundation
