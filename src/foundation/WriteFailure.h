#pragma once
// Why a file could not be written, in the terms the user is told: the disk (or the user's
// quota) is full, or the folder takes no writes (a read-only file system, or a folder the
// user may not write to). Any thread.

#include <filesystem>
#include <system_error>

namespace tavrin::foundation {

enum class WriteFailureCause { noSpace, readOnly };

// From the error the write failed with; an error that tells neither (an input/output error,
// or none at all) is judged by `folder`, the one written to: a folder that takes no writes is
// read-only, anything else counts as a full disk.
WriteFailureCause writeFailureCause(const std::error_code& error, const std::filesystem::path& folder);

}  // namespace tavrin::foundation
