#include "formatting/local/ManagedLocalLifecycle.h"

namespace tavrin::formatting {

WendleLocalInstallFailureReason installFailureReason(ManagedLocalDegradedReason reason) {
  using R = ManagedLocalDegradedReason;
  using F = WendleLocalInstallFailureReason;
  switch (reason) {
    case R::downloadFailed:
    case R::manifestUnavailable:
    case R::manifestInvalid:
      return F::downloadFailed;
    case R::verificationFailed:
      return F::verificationFailed;
    case R::missingModel:
      return F::missingModel;
    case R::helperMissing:
    case R::helperLaunchFailed:
    case R::healthTimeout:
    case R::warmupFailed:
    case R::activationFailed:
    case R::staleStateRecovered:
    case R::unknown:
      return F::runtimeUnavailable;
  }
  return F::runtimeUnavailable;
}

}  // namespace tavrin::formatting
