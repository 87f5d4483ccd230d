#pragma once
// The pill cards for failed Tavrin Cloud requests: one for a request that produced
// nothing to insert, one for a dictation inserted without cloud formatting. Pure
// functions; the caller presents the card.

#include "app/state/PillErrorState.h"
#include "backend/TavrinAPIError.h"

namespace tavrin::app {

PillErrorState cloudAIErrorNotice(const backend::TavrinAPIError& error);

PillErrorState cloudFormattingFallbackNotice(const backend::TavrinAPIError& error);

}  // namespace tavrin::app
