// Classification and wording of failed sign-ins and backend calls, and the matching of
// callback URLs handed to the app.
#include <algorithm>
#include <cctype>

#include "app/account/Account.h"
#include "backend/TavrinAPIError.h"
#include "backend/TavrinAuthCoordinator.h"
#include "backend/TavrinSessionStoring.h"
#include "backend/WebAuthSession.h"
#include "foundation/ExceptionText.h"
#include "foundation/UrlComponents.h"
#include "runtime/Cancellation.h"

namespace tavrin::app {

namespace {

using backend::TavrinAuthCoordinatorError;

// What the user reads when a failure carries no description of its own.
constexpr std::string_view kUnexplainedFailure = "The operation couldn\u2019t be completed.";

std::optional<TavrinSignInInterruption> interruptionFor(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const runtime::CancellationError&) {
    return std::nullopt;
  } catch (const backend::TavrinAuthCoordinatorException& e) {
    switch (e.error()) {
      case TavrinAuthCoordinatorError::timeout:
        return TavrinSignInInterruption::timedOut;
      case TavrinAuthCoordinatorError::cancelled:
        return TavrinSignInInterruption::cancelled;
      default:
        return TavrinSignInInterruption::failed;
    }
  } catch (...) {
    return TavrinSignInInterruption::failed;
  }
}

bool isSessionStoreError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const backend::TavrinSessionStoreError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// A sign-in window that could not be shown says why itself (the web engine refused to start).
std::optional<std::string> windowFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const backend::WebAuthSessionError& failure) {
    if (failure.code() == backend::WebAuthSessionError::Code::failed) return failure.what();
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

std::string asciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::optional<std::string> lowered(const std::optional<std::string>& part) {
  if (!part) return std::nullopt;
  return asciiLower(*part);
}

}  // namespace

std::string Account::failureDescription(std::exception_ptr error) {
  return foundation::exceptionText(error, kUnexplainedFailure);
}

std::optional<TavrinSignInInterruption> Account::classifySignInError(std::exception_ptr error) {
  return interruptionFor(error);
}

std::string Account::signInErrorMessage(std::exception_ptr error) {
  if (isSessionStoreError(error)) return "Tavrin could not save your account session. Try signing in again.";
  if (auto why = windowFailure(error)) return *why;
  const auto interruption = interruptionFor(error);
  if (!interruption) return foundation::exceptionText(error, kUnexplainedFailure);
  switch (*interruption) {
    case TavrinSignInInterruption::timedOut:
      return "Tavrin closed the sign-in window after a while. Your emailed verification code still works. "
             "Reopen "
             "the window and enter it there.";
    case TavrinSignInInterruption::cancelled:
      return "The sign-in window closed before Tavrin got an account. You can pick up where you left off.";
    case TavrinSignInInterruption::failed:
      break;
  }
  return "Tavrin couldn\u2019t finish signing you in. Check your connection and try again.";
}

bool Account::isUnauthorizedAPIError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const backend::TavrinAPIException& e) {
    const auto& apiError = e.error();
    if (apiError.kind() == backend::TavrinAPIError::Case::unauthorized) return true;
    const auto status = apiError.statusCode();
    return apiError.kind() == backend::TavrinAPIError::Case::api && status &&
           (*status == 401 || *status == 403);
  } catch (...) {
    return false;
  }
}

// Scheme and host compare without regard to case (RFC 3986): URL parsers on the way
// from the browser or the window lower-case them. The path compares exactly.
bool Account::callbackURLMatches(std::string_view url, std::string_view expected) {
  const auto a = foundation::UrlComponents::parse(url);
  const auto b = foundation::UrlComponents::parse(expected);
  if (!a || !b) return false;
  return lowered(a->scheme) == lowered(b->scheme) && lowered(a->host) == lowered(b->host) &&
         a->path == b->path;
}

}  // namespace tavrin::app
