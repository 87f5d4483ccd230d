#include <gtest/gtest.h>

#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/library/LibrarySync.h"
#include "backend/TavrinAPIError.h"
#include "backend/TavrinAuthCoordinator.h"
#include "backend/TavrinSessionStoring.h"
#include "backend/WebAuthSession.h"
#include "runtime/Cancellation.h"

namespace tavrin::app {
namespace {

using backend::TavrinAPIError;
using backend::TavrinAPIException;
using backend::TavrinAuthCoordinatorError;
using backend::TavrinAuthCoordinatorException;
using Interruption = TavrinSignInInterruption;

template <class E>
std::exception_ptr errorOf(E error) {
  return std::make_exception_ptr(std::move(error));
}

TEST(AccountErrorsTest, SignInFailuresAreClassifiedAndWorded) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::optional<Interruption> interruption;
    std::string message;
  };
  const std::string failed =
      "Tavrin couldn\u2019t finish signing you in. Check your connection and try again.";
  const runtime::CancellationError cancellation;
  const Case cases[] = {
      {"task cancelled", errorOf(cancellation), std::nullopt, cancellation.what()},
      {"timeout", errorOf(TavrinAuthCoordinatorException(TavrinAuthCoordinatorError::timeout)),
       Interruption::timedOut,
       "Tavrin closed the sign-in window after a while. Your emailed verification code still works. Reopen "
       "the "
       "window and enter it there."},
      {"window closed", errorOf(TavrinAuthCoordinatorException(TavrinAuthCoordinatorError::cancelled)),
       Interruption::cancelled,
       "The sign-in window closed before Tavrin got an account. You can pick up where you left off."},
      {"state mismatch", errorOf(TavrinAuthCoordinatorException(TavrinAuthCoordinatorError::invalidState)),
       Interruption::failed, failed},
      {"callback mismatch",
       errorOf(TavrinAuthCoordinatorException(TavrinAuthCoordinatorError::callbackMismatch)),
       Interruption::failed, failed},
      {"backend", errorOf(TavrinAPIException(TavrinAPIError::transport("offline"))), Interruption::failed,
       failed},
      {"session store", errorOf(backend::TavrinSessionStoreError::encodingFailed()), Interruption::failed,
       "Tavrin could not save your account session. Try signing in again."},
      {"a window that could not be shown says why",
       errorOf(backend::WebAuthSessionError(backend::WebAuthSessionError::Code::failed, "No engine here.")),
       Interruption::failed, "No engine here."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Account::classifySignInError(c.error), c.interruption);
    EXPECT_EQ(Account::signInErrorMessage(c.error), c.message);
  }
}

TEST(AccountErrorsTest, UnauthorizedMeansTheCaseOrAnApiStatusOf401Or403) {
  struct Case {
    std::exception_ptr error;
    bool expected;
  };
  const Case cases[] = {
      {errorOf(TavrinAPIException(TavrinAPIError::unauthorized("anything"))), true},
      {errorOf(TavrinAPIException(TavrinAPIError::api(401))), true},
      {errorOf(TavrinAPIException(TavrinAPIError::api(403, "no"))), true},
      {errorOf(TavrinAPIException(TavrinAPIError::api(500))), false},
      {errorOf(TavrinAPIException(TavrinAPIError::missingSession())), false},
      {errorOf(std::runtime_error("401")), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(Account::isUnauthorizedAPIError(cases[i].error), cases[i].expected) << i;
}

TEST(AccountErrorsTest, CallbackUrlsMatchBySchemeHostAndPath) {
  const std::string_view expected = "tavrin://auth/callback";
  struct Case {
    std::string_view url;
    bool expected;
  };
  const Case cases[] = {
      {"tavrin://auth/callback", true},
      {"tavrin://auth/callback?code=1&state=2", true},
      {"tavrin://auth/callback#fragment", true},
      {"tavrin://user@auth:99/callback", true},
      // Scheme and host are case-insensitive; parsers on the way lower-case them.
      {"Tavrin://AUTH/callback", true},
      {"tavrin://auth/Callback", false},
      {"tavrin://auth/logout", false},
      {"other://auth/callback", false},
      {"tavrin:/callback", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Account::callbackURLMatches(c.url, expected), c.expected) << c.url;
}

TEST(AccountErrorsTest, VocabularyDeleteIndexFindsTheFirstExactId) {
  const std::vector<backend::TavrinSyncedVocabularyDelete> deletes = {
      {"a", {}}, {"B", {}}, {"b", {}}, {"b", {}}};
  EXPECT_EQ(LibrarySync::vocabularyDeleteIndex(deletes, "b"), 2u);
  EXPECT_EQ(LibrarySync::vocabularyDeleteIndex(deletes, "a"), 0u);
  EXPECT_EQ(LibrarySync::vocabularyDeleteIndex(deletes, "c"), std::nullopt);
  EXPECT_EQ(LibrarySync::vocabularyDeleteIndex({}, "a"), std::nullopt);
}

}  // namespace
}  // namespace tavrin::app
