#include "pipeline/ModelWarmupFailure.h"

#include <gtest/gtest.h>

#include "foundation/HttpError.h"
#include "speech/asr/ASRError.h"
#include "speech/asr/AsrModels.h"
#include "speech/foundation/DownloadErrors.h"
#include "speech/foundation/ModelHubTransport.h"
#include "speech/foundation/ModelRuntime.h"

namespace tavrin::pipeline {
namespace {

using Reason = ModelWarmupFailureReason;
using vocalframe::foundation::HuggingFaceDownloadException;
using vocalframe::foundation::ModelLoadException;
using vocalframe::foundation::ModelRuntimeError;
using vocalframe::foundation::ModelRuntimeException;
using vocalframe::foundation::TransportError;
using vocalframe::foundation::TransportErrorKind;

template <class Outer, class Inner>
std::exception_ptr nested(Outer outer, Inner inner) {
  try {
    throw inner;
  } catch (...) {
    try {
      std::throw_with_nested(outer);
    } catch (...) {
      return std::current_exception();
    }
  }
}

TEST(ModelWarmupFailureTest, ClassifiesTheTypedErrorsOfLoaderDownloaderAndTransports) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    Reason expected;
  };
  const Case cases[] = {
      {"cache corrupted", std::make_exception_ptr(ModelLoadException::cacheCorrupted("/m", "bad")),
       Reason::corruptedCache},
      {"compilation failed", std::make_exception_ptr(ModelLoadException::compilationFailed("/m", "bad")),
       Reason::corruptedCache},
      {"load wrapping not-connected",
       nested(ModelLoadException::downloadFailed("offline"),
              TransportError(TransportErrorKind::notConnectedToInternet, "offline")),
       Reason::offline},
      {"load wrapping nothing", std::make_exception_ptr(ModelLoadException::downloadFailed("gone")),
       Reason::unknown},
      {"429", std::make_exception_ptr(HuggingFaceDownloadException::rateLimited(429, "slow")),
       Reason::rateLimited},
      {"503 as rate limited", std::make_exception_ptr(HuggingFaceDownloadException::rateLimited(503, "busy")),
       Reason::serviceUnavailable},
      // The downloader's last word on a transfer carries the network's failure within.
      {"download failed wrapping a lost connection",
       nested(HuggingFaceDownloadException::downloadFailed("a.onnx", "owner/name", "lost"),
              TransportError(TransportErrorKind::networkConnectionLost, "lost")),
       Reason::serviceUnavailable},
      {"download failed wrapping too many redirects",
       nested(HuggingFaceDownloadException::downloadFailed("a.onnx", "owner/name", "too many redirects"),
              TransportError(TransportErrorKind::tooManyRedirects, "loop")),
       Reason::unknown},
      {"a fresh copy that does not load either",
       std::make_exception_ptr(ModelLoadException::unloadable("/m/a.onnx", "refused")),
       Reason::modelUnloadable},
      {"model not found", std::make_exception_ptr(HuggingFaceDownloadException::modelNotFound("a.onnx")),
       Reason::unknown},
      {"hub timed out", std::make_exception_ptr(TransportError(TransportErrorKind::timedOut, "slow")),
       Reason::serviceUnavailable},
      {"hub other", std::make_exception_ptr(TransportError(TransportErrorKind::other, "odd")),
       Reason::unknown},
      {"http cannot resolve",
       std::make_exception_ptr(
           foundation::HttpError::transport(foundation::TransportFailure::cannotResolveHost, "")),
       Reason::serviceUnavailable},
      {"http secure connection",
       std::make_exception_ptr(
           foundation::HttpError::transport(foundation::TransportFailure::secureConnectionFailed, "")),
       Reason::unknown},
      {"platform error carrying a timed-out transfer",
       nested(vocalframe::foundation::PlatformError("system", 5, "failed"),
              foundation::HttpError::timedOut()),
       Reason::serviceUnavailable},
      {"runtime library missing",
       std::make_exception_ptr(ModelRuntimeException(ModelRuntimeError::runtimeUnavailable,
                                                     "libonnxruntime.so: cannot open shared object file")),
       Reason::runtimeMissing},
      {"load wrapping a missing runtime",
       nested(ModelLoadException::downloadFailed("no runtime"),
              ModelRuntimeException(ModelRuntimeError::runtimeUnavailable, "gone")),
       Reason::runtimeMissing},
      {"runtime failing on a model",
       std::make_exception_ptr(ModelRuntimeException(ModelRuntimeError::loadFailed, "x")), Reason::unknown},
      {"recogniser load error",
       std::make_exception_ptr(vocalframe::asr::AsrModelsException::loadingFailed("x")), Reason::unknown},
      {"a model output the recogniser refuses",
       std::make_exception_ptr(vocalframe::asr::ASRException::processingFailed("nemo128: output")),
       Reason::modelOutputRefused},
      {"audio the recogniser refuses",
       std::make_exception_ptr(vocalframe::asr::ASRException::invalidAudioData()), Reason::unknown},
      {"a folder filled by hand that lacks a file",
       nested(vocalframe::asr::AsrModelsException::modelNotFound("vocab.txt", "/m/vocab.txt"),
              TransportError(TransportErrorKind::cannotFindHost, "no host")),
       Reason::modelFilesMissing},
      {"hub server error", std::make_exception_ptr(HuggingFaceDownloadException::serverError(502, "listing")),
       Reason::serviceUnavailable},
      {"not an exception type", std::make_exception_ptr(42), Reason::unknown},
      {"none", std::exception_ptr(), Reason::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(classifySpeechModelWarmupError(c.error), c.expected) << c.name;
}

TEST(ModelWarmupFailureTest, EveryReasonHasItsMessage) {
  EXPECT_EQ(
      speechModelWarmupFailureMessage(Reason::offline),
      "Tavrin could not download the speech model because this computer is offline. Reconnect and retry.");
  EXPECT_EQ(speechModelWarmupFailureMessage(Reason::unknown),
            "Tavrin could not finish preparing the speech model. Retry to continue.");
  EXPECT_EQ(
      speechModelWarmupFailureMessage(Reason::runtimeMissing),
      "Tavrin could not load the speech runtime (ONNX Runtime): it is missing on this computer or cannot "
      "be used. Install it, then retry.");
  EXPECT_EQ(foundation::wireValue(Reason::serviceUnavailable), "serviceUnavailable");
  EXPECT_EQ(foundation::wireValue(Reason::runtimeMissing), "runtimeMissing");
}

// A failed download says what went wrong and where the files can be placed by hand; a
// folder filled by hand names the file it lacks; other failures keep their message alone.
TEST(ModelWarmupFailureTest, TheTextOfAFailedDownloadSaysWhyAndWhereToPlaceTheFilesByHand) {
  const std::string folder = speechModelFolder().string();
  EXPECT_TRUE(folder.ends_with("/Vocalframe/Models/parakeet-tdt-0.6b-v3-onnx")) << folder;
  struct Case {
    const char* name;
    Reason reason;
    std::exception_ptr error;
    std::string text;
  };
  const Case cases[] = {
      {"no network", Reason::serviceUnavailable,
       std::make_exception_ptr(TransportError(TransportErrorKind::cannotFindHost, "Could not resolve host")),
       "Tavrin could not reach the speech-model host. Retry in a moment. The download failed: Could not "
       "resolve host. To set the model up by hand, place its files in " +
           folder + "."},
      {"a repository the hub lacks", Reason::unknown,
       std::make_exception_ptr(HuggingFaceDownloadException::downloadFailed("owner/name", "HTTP 404")),
       "Tavrin could not finish preparing the speech model. Retry to continue. The download failed: Failed "
       "to download owner/name: HTTP 404. To set the model up by hand, place its files in " +
           folder + "."},
      {"a host that sends another version of a file at every transfer", Reason::unknown,
       std::make_exception_ptr(HuggingFaceDownloadException::downloadFailed(
           "encoder.onnx", "owner/name", "the host sends another version of the file at every transfer")),
       "Tavrin could not finish preparing the speech model. Retry to continue. The download failed: Failed "
       "to download encoder.onnx from owner/name: the host sends another version of the file at every "
       "transfer. To set the model up by hand, place its files in " +
           folder + "."},
      {"a folder filled by hand", Reason::modelFilesMissing,
       nested(vocalframe::asr::AsrModelsException::modelNotFound("vocab.txt", "/m/vocab.txt"),
              TransportError(TransportErrorKind::cannotFindHost, "no host")),
       "The speech model folder lacks a file, and Tavrin could not download it. ASR model 'vocab.txt' not "
       "found at: /m/vocab.txt. The download failed: no host. Place the file there, then retry."},
      {"no runtime", Reason::runtimeMissing,
       std::make_exception_ptr(ModelRuntimeException(ModelRuntimeError::runtimeUnavailable, "gone")),
       std::string(speechModelWarmupFailureMessage(Reason::runtimeMissing))},
      {"cancelled", Reason::cancelled, std::exception_ptr(),
       "The speech model download was cancelled. Retry to go on where it stopped."},
      {"a file that does not load", Reason::modelUnloadable,
       std::make_exception_ptr(ModelLoadException::unloadable("/m/encoder.onnx", "not a graph")),
       "A speech model file does not load, not even a fresh copy from the model hub. encoder.onnx in /m does "
       "not load, nor does a fresh copy from the model hub: not a graph."},
      {"a file that did not load while the hub could not be reached", Reason::corruptedCache,
       std::make_exception_ptr(ModelLoadException::compilationFailed("/m/encoder.onnx", "not a graph")),
       "Tavrin needs to refresh the local speech model. Retry to continue. Failed to compile model at "
       "/m/encoder.onnx: not a graph."},
  };
  for (const auto& c : cases) EXPECT_EQ(speechModelWarmupFailureText(c.reason, c.error), c.text) << c.name;
}

}  // namespace
}  // namespace tavrin::pipeline
