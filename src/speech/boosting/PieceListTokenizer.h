#pragma once
// The CTC tokenizer of a model folder that ships only its piece list ("vocab.txt",
// one "piece id" a line): the published vocabularies are SentencePiece byte-pair
// vocabularies whose pieces stand in the order they were merged, so the merges are
// read back from that order as the tokenizer.json converters do, and the result is
// read by our tokenizer.json reader. Text is NFKC-normalised, trimmed, its runs of
// spaces made one, and lower-cased when no piece has a capital letter (the model
// was trained on lower-cased text); "<unk>" stands for characters no piece covers.
// Immutable once built; any thread.

#include <map>
#include <memory>
#include <string>

#include "speech/boosting/CtcTokenizer.h"

namespace vocalframe::boosting {

// `pieces` by id; pieces written "<…>" are special and never produced, except
// that "<unk>" is the unknown token. Throws TokenizerFormatError for a list the
// reader refuses.
std::shared_ptr<const CtcTokenizer::Backend> pieceListTokenizer(const std::map<int, std::string>& pieces);

}  // namespace vocalframe::boosting
